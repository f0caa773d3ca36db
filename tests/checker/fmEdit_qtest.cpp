/*
 * Tests the account dialog Tfedit through EditAccount. Each test fills a TPOP3Rec, opens the
 * dialog with Edited, and drives the controls by object name in a handler that runs while the
 * dialog is modal. Afterwards it checks the dialog's result and what was written back into the
 * record. Only OK writes the record; Cancel, Escape, the close button and refused input must leave
 * it equal to the original, compared field by field by the local operator==. Further tests cover
 * layout, tab order, filling user and host from the address, port parsing, characters the accounts
 * file cannot hold, help and freeing.
 */
#include "fmEdit.h"

#include "ModalDriver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// Every field is non-empty and the port is not the default, so each value can be recognised when
// it comes back from the dialog.
TPOP3Rec SampleAccount()
{
    return {"jan@example.org", "pop.example.org", "jan", "tajne heslo", 995};
}

// Compares all five fields. Tests use it to prove that a cancelled or refused edit wrote nothing
// at all into the record.
bool operator==(const TPOP3Rec& left, const TPOP3Rec& right)
{
    return left.Address == right.Address && left.Host == right.Host && left.User == right.User
        && left.Password == right.Password && left.Port == right.Port;
}

// Returns null when no line edit has that name; most callers use the result directly.
QLineEdit* Edit(QDialog* dialog, const char* name)
{
    return dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
}

QPushButton* Button(QDialog* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}

// Opens the dialog for the account; handle drives it while it shows. The
// test fails when it does not show.
int Edited(TPOP3Rec& account, const std::function<void(Tfedit*)>& handle,
    const QString& caption = QString::fromUtf8("Edit e-mail účet"),
    const std::source_location where = std::source_location::current())
{
    // Stays -1 unless EditAccount's return value is assigned inside the lambda that WhenShown
    // runs. The caller's source location is passed on for failure reports.
    int result = -1;
    WhenShown<Tfedit>([&] { result = EditAccount(account, caption); }, handle, where);
    return result;
}

} // namespace

class AccountDialogTest : public QObject {
    Q_OBJECT
private slots:
    void ControlsAsDesigned();
    void TabOrderRunsThroughTheFields();
    void NewAccountShowsTheCallersPort();
    void OkCopiesEveryFieldBackAsTyped();
    void FieldsShowAsTheListAndKeepTheirBytesUnlessChanged();
    void OkWithEmptyAddressStaysOpenAndChangesNothing();
    void CancelEscapeAndCloseLeaveTheAccountUnchanged();
    void LeavingTheAddressFillsEmptyFields_data();
    void LeavingTheAddressFillsEmptyFields();
    void EnterInTheAddressDoesNotLeaveIt();
    void PortText_data();
    void PortText();
    void FieldsThatWouldBreakTheFileAreRefused_data();
    void FieldsThatWouldBreakTheFileAreRefused();
    void F1AsksForHelpContext10();
    void DialogIsFreedWhenClosed();
};

void AccountDialogTest::ControlsAsDesigned()
{
    TPOP3Rec account = SampleAccount();
    Edited(account, [](Tfedit* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("fedit"));
        QCOMPARE(dialog->windowTitle(), QString::fromUtf8("Edit e-mail účet"));
        QCOMPARE(dialog->size(), QSize(358, 398));
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        // The window must offer neither a minimize button nor a maximize button.
        QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

        auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        QVERIFY(pages);
        QCOMPARE(pages->geometry(), QRect(0, 0, 358, 361));
        QCOMPARE(pages->count(), 1);
        QCOMPARE(pages->tabText(0), QStringLiteral("General"));
        QCOMPARE(pages->widget(0)->objectName(), QStringLiteral("TabSheet1"));

        const std::pair<const char*, QString> labels[] = {
            {"Label1", QStringLiteral("e-Mail adresa:")},
            {"Label2", QString::fromUtf8("Uživatelské jméno:")},
            {"Label3", QStringLiteral("Heslo:")},
            {"Label4", QStringLiteral("POP3 server:")},
            {"Label5", QStringLiteral("Port")},
            {"Label6", QString::fromUtf8("e-Mail účet vlastnosti")},
            {"Label7", QStringLiteral("F1 - pomoc")},
        };
        for (const auto& [name, text] : labels) {
            auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
            QVERIFY2(label, name);
            QCOMPARE(label->text(), text);
            // Every caption is shown whole.
            QVERIFY2(label->fontMetrics().horizontalAdvance(text) <= label->width(), name);
        }
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("Label6"))->font().bold());
        // The envelope in the dialog's colours, on a transparent ground.
        const QImage picture = dialog->findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().toImage();
        QCOMPARE(picture.size(), QSize(32, 32));
        // A fully transparent corner, with two sample pixels in fixed colours, identifies the
        // picture without comparing it whole.
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(picture.pixelColor(2, 16), QColor(0, 0, 128));
        QCOMPARE(picture.pixelColor(16, 22), QColor(255, 255, 224));
        for (const char* bevel : {"Bevel1", "Bevel2", "Bevel3"})
            QVERIFY2(dialog->findChild<QFrame*>(QString::fromLatin1(bevel)), bevel);

        QVERIFY(Edit(dialog, "eAddress")->font().bold());
        QCOMPARE(Edit(dialog, "ePassw")->echoMode(), QLineEdit::Password);
        // One asterisk per character of the sample password: "tajne heslo" has 11 characters, the
        // space included.
        QCOMPARE(Edit(dialog, "ePassw")->displayText(), QStringLiteral("***********"));
        QCOMPARE(Button(dialog, "Button1")->text(), QStringLiteral("OK"));
        QVERIFY(Button(dialog, "Button1")->isDefault());
        QCOMPARE(Button(dialog, "Button2")->text(), QStringLiteral("Cancel"));
        // Focus starts in the address field, the first stop of the tab order.
        QCOMPARE(QApplication::focusWidget(), Edit(dialog, "eAddress"));

        QCOMPARE(Edit(dialog, "eAddress")->text(), QStringLiteral("jan@example.org"));
        QCOMPARE(Edit(dialog, "eHost")->text(), QStringLiteral("pop.example.org"));
        QCOMPARE(Edit(dialog, "eUser")->text(), QStringLiteral("jan"));
        QCOMPARE(Edit(dialog, "ePassw")->text(), QStringLiteral("tajne heslo"));
        QCOMPARE(Edit(dialog, "ePort")->text(), QStringLiteral("995"));
    });
}

void AccountDialogTest::TabOrderRunsThroughTheFields()
{
    TPOP3Rec account = SampleAccount();
    Edited(account, [](Tfedit* dialog) {
        QCOMPARE(QApplication::focusWidget(), Edit(dialog, "eAddress"));
        // Tab order: address, user, password, host, port, then OK and Cancel. The host comes after
        // the password even though its label is listed before the port's.
        for (const char* next : {"eUser", "ePassw", "eHost", "ePort"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), Edit(dialog, next));
        }
        for (const char* next : {"Button1", "Button2"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), Button(dialog, next));
        }
    });
}

void AccountDialogTest::NewAccountShowsTheCallersPort()
{
    // A default record with only the port set: the other fields must open empty while the port
    // field shows the caller's 110.
    TPOP3Rec account;
    account.Port = 110;
    Edited(
        account,
        [](Tfedit* dialog) {
            QCOMPARE(dialog->windowTitle(), QString::fromUtf8("Nový e-mail účet"));
            QCOMPARE(Edit(dialog, "ePort")->text(), QStringLiteral("110"));
            for (const char* field : {"eAddress", "eUser", "ePassw", "eHost"})
                QVERIFY2(Edit(dialog, field)->text().isEmpty(), field);
        },
        QString::fromUtf8("Nový e-mail účet"));
}

void AccountDialogTest::OkCopiesEveryFieldBackAsTyped()
{
    TPOP3Rec account = SampleAccount();
    const int result = Edited(account, [](Tfedit* dialog) {
        // Leading and trailing blanks and non-ASCII letters are typed on purpose. OK must store
        // the text untrimmed, as the bytes of these literals.
        Edit(dialog, "eAddress")->setText(QString::fromUtf8(" petr@pošta.example "));
        Edit(dialog, "eUser")->setText(QStringLiteral("petr "));
        Edit(dialog, "ePassw")->setText(QString::fromUtf8("héslo"));
        Edit(dialog, "eHost")->setText(QStringLiteral(" mail.example.net"));
        Edit(dialog, "ePort")->setText(QStringLiteral("1110"));
        QTest::mouseClick(Button(dialog, "Button1"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(account.Address, std::string(" petr@pošta.example "));
    QCOMPARE(account.User, std::string("petr "));
    QCOMPARE(account.Password, std::string("héslo"));
    QCOMPARE(account.Host, std::string(" mail.example.net"));
    QCOMPARE(account.Port, 1110);
}

void AccountDialogTest::FieldsShowAsTheListAndKeepTheirBytesUnlessChanged()
{
    // Windows-1250 in every field, as a file written elsewhere may hold it.
    const TPOP3Rec before{"j\xe1n@po\x9ata.cz", "po\x9ata.cz", "j\xe1n", "heslo\xe8\x9a", 110};
    TPOP3Rec account = before;
    const int result = Edited(account, [](Tfedit* dialog) {
        // Each field shows the stored bytes decoded, while the record itself still holds the
        // original bytes.
        QCOMPARE(Edit(dialog, "eAddress")->text(), QString::fromUtf8("ján@pošta.cz"));
        QCOMPARE(Edit(dialog, "eHost")->text(), QString::fromUtf8("pošta.cz"));
        QCOMPARE(Edit(dialog, "eUser")->text(), QString::fromUtf8("ján"));
        QCOMPARE(Edit(dialog, "ePassw")->text(), QString::fromUtf8("hesločš"));
        // Only the port and the user change. The fields left alone must come back byte for byte,
        // without being converted to UTF-8.
        Edit(dialog, "ePort")->setText(QStringLiteral("995"));
        Edit(dialog, "eUser")->setText(QString::fromUtf8("jána"));
        QTest::mouseClick(Button(dialog, "Button1"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(account.Address, before.Address);
    QCOMPARE(account.Host, before.Host);
    QCOMPARE(account.Password, before.Password);
    // The edited user is written back as the UTF-8 bytes of the typed text.
    QCOMPARE(account.User, std::string("j\xc3\xa1na"));
    QCOMPARE(account.Port, 995);
}

void AccountDialogTest::OkWithEmptyAddressStaysOpenAndChangesNothing()
{
    TPOP3Rec account = SampleAccount();
    const int result = Edited(account, [](Tfedit* dialog) {
        Edit(dialog, "eAddress")->clear();
        Edit(dialog, "eUser")->setText(QStringLiteral("other"));
        // With an empty address, OK must neither close the dialog nor show any modal box.
        NoModalShows([&] { QTest::mouseClick(Button(dialog, "Button1"), Qt::LeftButton); });
        // Enter in another field, which would trigger the default OK, also keeps the dialog open
        // and the typed user in place.
        QTest::keyClick(Edit(dialog, "eUser"), Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QCOMPARE(Edit(dialog, "eUser")->text(), QStringLiteral("other"));
        QTest::mouseClick(Button(dialog, "Button2"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    // Cancel after the refused OK leaves the record exactly as the sample, so the typed "other"
    // never reached it.
    QVERIFY(account == SampleAccount());
}

void AccountDialogTest::CancelEscapeAndCloseLeaveTheAccountUnchanged()
{
    const std::pair<const char*, std::function<void(Tfedit*)>> ways[] = {
        {"Cancel", [](Tfedit* dialog) { QTest::mouseClick(Button(dialog, "Button2"), Qt::LeftButton); }},
        {"Escape", [](Tfedit* dialog) { QTest::keyClick(Edit(dialog, "eHost"), Qt::Key_Escape); }},
        {"close button", [](Tfedit* dialog) { dialog->close(); }},
    };
    for (const auto& [way, closeIt] : ways) {
        TPOP3Rec account = SampleAccount();
        // Every way first changes three fields, so an unchanged record proves that nothing was
        // copied back.
        const int result = Edited(account, [&](Tfedit* dialog) {
            Edit(dialog, "eAddress")->setText(QStringLiteral("new@example.net"));
            Edit(dialog, "eHost")->setText(QStringLiteral("other.example.net"));
            Edit(dialog, "ePort")->setText(QStringLiteral("1"));
            closeIt(dialog);
            QVERIFY2(!dialog->isVisible(), way);
        });
        QVERIFY2(result == QDialog::Rejected, way);
        QVERIFY2(account == SampleAccount(), way);
    }
}

void AccountDialogTest::LeavingTheAddressFillsEmptyFields_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("userBefore");
    QTest::addColumn<QString>("hostBefore");
    QTest::addColumn<QString>("userAfter");
    QTest::addColumn<QString>("hostAfter");
    // Leaving the address fills an empty user with the text before the first '@' and an empty host
    // with the text after it. A field holding any text, blanks included, is left alone.
    QTest::newRow("both empty") << "jan@example.org" << "" << "" << "jan" << "example.org";
    QTest::newRow("typed user kept") << "jan@example.org" << "petr" << "" << "petr" << "example.org";
    QTest::newRow("typed host kept") << "jan@example.org" << "" << "pop.example.net" << "jan" << "pop.example.net";
    QTest::newRow("blanks count as text") << "jan@example.org" << " " << "  " << " " << "  ";
    // An address starting with '@' fills neither field, just like an address without '@'.
    QTest::newRow("starts with at") << "@x" << "" << "" << "" << "";
    QTest::newRow("no at") << "jan" << "" << "" << "" << "";
    // The split happens at the first '@': "a@b@c" gives the user "a" and the host "b@c". In the
    // next row, "jan@" gives a user and leaves the host empty.
    QTest::newRow("host keeps further ats") << "a@b@c" << "" << "" << "a" << "b@c";
    QTest::newRow("ends with at") << "jan@" << "" << "" << "jan" << "";
}

void AccountDialogTest::LeavingTheAddressFillsEmptyFields()
{
    QFETCH(QString, address);
    QFETCH(QString, userBefore);
    QFETCH(QString, hostBefore);
    QFETCH(QString, userAfter);
    QFETCH(QString, hostAfter);
    TPOP3Rec account;
    account.Port = 110;
    const int result = Edited(account, [&](Tfedit* dialog) {
        Edit(dialog, "eUser")->setText(userBefore);
        Edit(dialog, "eHost")->setText(hostBefore);
        QLineEdit* addressBox = Edit(dialog, "eAddress");
        // Typing alone must not fill anything; the user field is compared right after the keys.
        QTest::keyClicks(addressBox, address);
        QCOMPARE(Edit(dialog, "eUser")->text(), userBefore);
        // Leaving the address by Tab triggers the filling and moves focus to the user field, next
        // in the tab order.
        QTest::keyClick(addressBox, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Edit(dialog, "eUser"));
        QCOMPARE(Edit(dialog, "eUser")->text(), userAfter);
        QCOMPARE(Edit(dialog, "eHost")->text(), hostAfter);
        QTest::mouseClick(Button(dialog, "Button1"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // The filled values reach the record only through the OK click above.
    QCOMPARE(QString::fromStdString(account.User), userAfter);
    QCOMPARE(QString::fromStdString(account.Host), hostAfter);
}

void AccountDialogTest::EnterInTheAddressDoesNotLeaveIt()
{
    TPOP3Rec account;
    // Enter in the address accepts the dialog through the default OK button without leaving the
    // field. User and host therefore stay empty in the record.
    const int result = Edited(account, [](Tfedit* dialog) {
        QTest::keyClicks(Edit(dialog, "eAddress"), QStringLiteral("jan@example.org"));
        QTest::keyClick(Edit(dialog, "eAddress"), Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(account.Address, std::string("jan@example.org"));
    QCOMPARE(account.User, std::string());
    QCOMPARE(account.Host, std::string());
}

void AccountDialogTest::PortText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    // The port text is read as a whole decimal int. Text that is not one gives 0, and no range
    // check is made: -5 and 70000 are kept.
    QTest::newRow("usual port") << "110" << 110;
    QTest::newRow("not a number") << "pop" << 0;
    // "11O" ends in the letter O, so the text is not all digits and gives 0.
    QTest::newRow("digits then letters") << "11O" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("negative kept") << "-5" << -5;
    QTest::newRow("too large for a port kept") << "70000" << 70000;
    QTest::newRow("largest integer") << "2147483647" << 2147483647;
    // One past the int maximum gives 0, not a wrapped or clamped value.
    QTest::newRow("beyond the integer range") << "2147483648" << 0;
    QTest::newRow("hexadecimal is no decimal") << "0x6E" << 0;
}

void AccountDialogTest::PortText()
{
    QFETCH(QString, typed);
    QFETCH(int, stored);
    TPOP3Rec account = SampleAccount();
    const int result = Edited(account, [&](Tfedit* dialog) {
        QLineEdit* port = Edit(dialog, "ePort");
        port->clear();
        QTest::keyClicks(port, typed);
        // The field takes every typed character, letters and minus signs too, so the parsing
        // happens only on OK.
        QCOMPARE(port->text(), typed);
        // Enter commits through the default OK button.
        QTest::keyClick(port, Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(account.Port, stored);
}

void AccountDialogTest::FieldsThatWouldBreakTheFileAreRefused_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QChar>("character");
    // The captions are the label texts without their colons; the refusal box quotes them.
    const std::pair<const char*, QString> fields[] = {
        {"eAddress", QStringLiteral("e-Mail adresa")},
        {"eUser", QString::fromUtf8("Uživatelské jméno")},
        {"ePassw", QStringLiteral("Heslo")},
        {"eHost", QStringLiteral("POP3 server")},
        {"ePort", QStringLiteral("Port")},
    };
    // Carriage return, line feed, NUL and Ctrl+Z: the refusal text says the accounts file keeps
    // each value on its own line.
    const std::pair<const char*, QChar> characters[] = {
        {"CR", QChar(u'\r')}, {"LF", QChar(u'\n')}, {"NUL", QChar(u'\0')}, {"Ctrl+Z", QChar(u'\x1a')}};
    for (const auto& [field, caption] : fields) {
        for (const auto& [name, character] : characters)
            QTest::addRow("%s/%s", field, name) << QByteArray(field) << caption << character;
    }
}

void AccountDialogTest::FieldsThatWouldBreakTheFileAreRefused()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, caption);
    QFETCH(QChar, character);
    TPOP3Rec account = SampleAccount();
    const int result = Edited(account, [&](Tfedit* dialog) {
        QLineEdit* edit = Edit(dialog, field.constData());
        // The character sits between other characters, so refusing only at the ends of the text
        // would not pass.
        edit->setText(QStringLiteral("12") + character + QStringLiteral("3"));
        // MessageBoxText runs the click and returns the text of the box that the click shows.
        const QString box = MessageBoxText([&] { QTest::mouseClick(Button(dialog, "Button1"), Qt::LeftButton); });
        QCOMPARE(box, QStringLiteral("„") + caption
                + QStringLiteral("“ nemůže obsahovat konec řádku, znak NUL ani Ctrl+Z: soubor účtů ukládá každou "
                                 "hodnotu na samostatný řádek."));
        QVERIFY(dialog->isVisible());
        // After the box, focus must be back in the refused field, and the dialog stays open for a
        // correction.
        QCOMPARE(dialog->focusWidget(), edit);
        QTest::mouseClick(Button(dialog, "Button2"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(account == SampleAccount());
}

void AccountDialogTest::F1AsksForHelpContext10()
{
    QList<int> contexts;
    // The help hook records each context number it is asked for, so the test can see how often F1
    // asked for help and with which context.
    SetApplicationHelp([&](int context) { contexts.append(context); });
    TPOP3Rec account = SampleAccount();
    Edited(account, [](Tfedit* dialog) {
        // F1 from a line edit and F1 from the Cancel button both ask for context 10, and the
        // dialog stays open.
        QTest::keyClick(Edit(dialog, "eHost"), Qt::Key_F1);
        QTest::keyClick(Button(dialog, "Button2"), Qt::Key_F1);
        QVERIFY(dialog->isVisible());
    });
    // Reset before the comparison, because a failed QCOMPARE returns at once and would otherwise
    // leave a hook bound to the local list.
    SetApplicationHelp(nullptr);
    QCOMPARE(contexts, QList<int>({10, 10}));
}

void AccountDialogTest::DialogIsFreedWhenClosed()
{
    TPOP3Rec account = SampleAccount();
    bool shown = false;
    QPointer<Tfedit> seen;
    Edited(account, [&](Tfedit* dialog) {
        shown = true;
        seen = dialog;
        QTest::mouseClick(Button(dialog, "Button1"), Qt::LeftButton);
    });
    QVERIFY(shown);
    // Unlike the about box test, no deferred deletions are flushed here: the dialog must already
    // be gone when Edited returns.
    QVERIFY(seen.isNull());
}

QTEST_MAIN(AccountDialogTest)
#include "fmEdit_qtest.moc"
