// The main window of the converter: the source and target paths, the style
// list, the file dialogs and the buttons that convert, inform and close.
#pragma once

#include <QWidget>

#include <exception>

class QApplication;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TAboutForm;

// Names the application "Quillmar", the caption of its message and error boxes.
void SetUpApplication(QApplication& application);

// The application's error box: the exception's message under the application title.
void ShowException(QWidget* parent, const std::exception& error);

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    // The about box that Informace shows; it lives as long as the window.
    void SetAboutForm(TAboutForm& aboutForm) { FAboutForm = &aboutForm; }

    // Converts the source into the target in the chosen style; file
    // failures raise EInOutError.
    void Konvertovat();
    // Runs the open dialog for buttonDialogOtevrit, the save dialog otherwise.
    void VybratSoubor(QObject* Sender);
    void Informace();

    QLabel* Label1;
    QLineEdit* editPASsoubor;
    QToolButton* buttonDialogOtevrit;
    QLabel* Label2;
    QLineEdit* editHTMLsoubor;
    QToolButton* buttonDialogUlozit;
    QLabel* Label3;
    QComboBox* comboStyl;
    QPushButton* BitBtn1;
    QPushButton* BitBtn3;
    QPushButton* BitBtn2;
    QFileDialog* OpenDialog;
    QFileDialog* SaveDialog;

protected:
    // Enter that no control takes presses the default button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A click handler's exception ends it and shows in the error box.
    template <typename Handler> void Guarded(Handler handler);

    TAboutForm* FAboutForm = nullptr;
};
