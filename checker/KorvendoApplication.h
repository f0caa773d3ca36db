// The program's application object: what escapes an event handler goes to
// the main window's error box, and the program goes on. Qt's own texts (the
// buttons of message boxes, the save dialog) are in the user's language.
#pragma once

#include <QApplication>
#include <QLocale>
#include <QTranslator>

class TKorvendoApplication : public QApplication {
public:
    TKorvendoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Qt's own texts in the locale's language, where Qt has a translation
    // for it, else as Qt has them; the program's own texts stay as they are.
    void LoadQtTranslations(const QLocale& locale);

private:
    QTranslator FQtTranslation;
};
