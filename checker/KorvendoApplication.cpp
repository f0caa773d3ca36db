/*
 * Sets up the Qt application with Qt's translations for the system locale, and hands a
 * std::exception from any event to the main window.
 */
#include "KorvendoApplication.h"

#include "fmMain.h"

#include <QLibraryInfo>

#include <exception>

TKorvendoApplication::TKorvendoApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    LoadQtTranslations(QLocale::system());
}

void TKorvendoApplication::LoadQtTranslations(const QLocale& locale)
{
    // Removing first lets a later call replace the old translation; a failed load leaves none
    // installed.
    removeTranslator(&FQtTranslation);
    if (FQtTranslation.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&FQtTranslation);
}

bool TKorvendoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        // Without a main window the exception propagates.
        if (!fmain)
            throw;
        fmain->evException(error);
        return false;
    }
}
