// The Qt implementations of the desktop services, run for real: the modal
// boxes and the save dialog are answered through the before-exec hook with a
// queued action, never by waiting or searching for windows.
#include "tests/support/FakeServices.h"
#include "ui/services/QtServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using services::Button;
using services::Buttons;
using services::MsgKind;

// The two enums travel through the data table as QVariant values, which QTest::addColumn and
// QFETCH need declared as metatypes.
Q_DECLARE_METATYPE(services::MsgKind)
Q_DECLARE_METATYPE(services::Button)

namespace {

// What the hook saw of a message box.
struct SeenBox
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons; // texts, in the order Yes, No, OK, Cancel
    QString defaultButton;
    // True only for application modality; a window-modal or non-modal box is recorded as false.
    bool modal = false;
    int shownWidth = 0; // as shown, before a button is pressed
};

// Fixes the order in which button texts are collected, so a row lists them as Yes, No, OK, Cancel
// however the box lays them out; any other standard button is not recorded.
const QMessageBox::StandardButton kOrder[] = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok,
                                              QMessageBox::Cancel};

// Installs a hook that records the box and then, once it runs, presses the
// button with text `press` ("" closes the box without a button, "Esc" types
// Escape).
class BoxAnswer
{
public:
    // setBeforeExec holds a single hook, so a second BoxAnswer replaces the first; the hook
    // captures this, so the object must outlive the dialog call it answers, as a local in the test
    // does.
    explicit BoxAnswer(const QString& press)
    {
        services::QtDialogHooks::setBeforeExec([this, press](QWidget& widget) {
            // The cast assumes the widget being executed is a message box; a BoxAnswer is only
            // alive around MessageDlg and MessageBox calls.
            auto& box = static_cast<QMessageBox&>(widget);
            seen.title = box.windowTitle();
            seen.text = box.text();
            seen.icon = box.icon();
            seen.format = box.textFormat();
            seen.modal = box.windowModality() == Qt::ApplicationModal;
            for (auto b : kOrder) {
                if (QAbstractButton* button = box.button(b)) {
                    seen.buttons << button->text();
                }
            }
            // A box with no default button leaves defaultButton empty.
            if (box.defaultButton()) {
                seen.defaultButton = box.defaultButton()->text();
            }
            // Queued so the action runs inside the box's own exec loop once it is shown; acting
            // here, before exec, would leave no loop to end. The box is captured by reference,
            // which holds because exec has not yet returned when this runs.
            QMetaObject::invokeMethod(
                &box,
                [this, &box, press] {
                    // Read here rather than in the hook because only once the box is shown does
                    // its width reflect the final layout.
                    seen.shownWidth = box.width();
                    // The box turns Escape into its escape button; in the OK/Cancel row this comes
                    // back as Cancel.
                    if (press == QLatin1String("Esc")) {
                        QTest::keyClick(&box, Qt::Key_Escape);
                        return;
                    }
                    // Buttons are matched by visible text, so rows give press as the localized
                    // text, for example "Да" or "Отмена".
                    for (QAbstractButton* button : box.buttons()) {
                        if (button->text() == press) {
                            button->click();
                            return;
                        }
                    }
                    // Reached when no button has the text, as with an empty press; the service
                    // then reports Button::None.
                    box.done(0);
                },
                Qt::QueuedConnection);
        });
    }
    // Clears the hook so a later dialog is not handed to a lambda that points at a destroyed
    // object.
    ~BoxAnswer() { services::QtDialogHooks::setBeforeExec({}); }
    SeenBox seen;
};

} // namespace

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this slot by its name "open" with the URL, so it must stay a slot
    // taking a QUrl.
    void open(const QUrl& url) { urls.append(url); }
};

class TestServices : public QObject
{
    Q_OBJECT

private slots:
    void messageDlg_data()
    {
        QTest::addColumn<MsgKind>("kind");
        QTest::addColumn<Buttons>("buttons");
        QTest::addColumn<Button>("defaultButton");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("shownDefault");
        QTest::addColumn<Button>("answer");
        const Buttons yesNo = Button::Yes | Button::No;
        const Buttons okCancel = Button::Ok | Button::Cancel;
        // Each row gives what MessageDlg is asked, what the hook should see (title, icon, button
        // texts, default) and the Button it should return.
        QTest::newRow("warning, OK")
            << MsgKind::Warning << Buttons(Button::Ok) << Button::Ok << "OK"
            << "Предупреждение" << int(QMessageBox::Warning) << QStringList{"OK"} << "OK"
            << Button::Ok;
        QTest::newRow("information")
            << MsgKind::Information << Buttons(Button::Ok) << Button::Ok << "OK"
            << "Информация" << int(QMessageBox::Information) << QStringList{"OK"} << "OK"
            << Button::Ok;
        QTest::newRow("error") << MsgKind::Error << Buttons(Button::Ok) << Button::Ok << "OK"
                               << "Ошибка" << int(QMessageBox::Critical) << QStringList{"OK"}
                               << "OK" << Button::Ok;
        QTest::newRow("confirm, yes") << MsgKind::Confirmation << yesNo << Button::Yes << "Да"
                                      << "Подтверждение" << int(QMessageBox::Question)
                                      << QStringList{"Да", "Нет"} << "Да" << Button::Yes;
        // The default differs from the first button here, so the shown default must follow the
        // argument, not the button order.
        QTest::newRow("confirm, default no, answered no")
            << MsgKind::Confirmation << yesNo << Button::No << "Нет"
            << "Подтверждение" << int(QMessageBox::Question) << QStringList{"Да", "Нет"} << "Нет"
            << Button::No;
        QTest::newRow("OK and cancel, cancelled")
            << MsgKind::Warning << okCancel << Button::Ok << "Отмена"
            << "Предупреждение" << int(QMessageBox::Warning) << QStringList{"OK", "Отмена"} << "OK"
            << Button::Cancel;
        QTest::newRow("escape on OK/Cancel is Cancel")
            << MsgKind::Warning << okCancel << Button::Ok << "Esc"
            << "Предупреждение" << int(QMessageBox::Warning) << QStringList{"OK", "Отмена"} << "OK"
            << Button::Cancel;
        // The box is shown with "Да" as default yet closed by done(0), and the result is None
        // rather than the default.
        QTest::newRow("closed without a button")
            << MsgKind::Confirmation << yesNo << Button::Yes << ""
            << "Подтверждение" << int(QMessageBox::Question) << QStringList{"Да", "Нет"} << "Да"
            << Button::None;
    }
    void messageDlg()
    {
        QFETCH(MsgKind, kind);
        QFETCH(Buttons, buttons);
        QFETCH(Button, defaultButton);
        QFETCH(QString, press);
        QFETCH(QString, title);
        QFETCH(int, icon);
        QFETCH(QStringList, texts);
        QFETCH(QString, shownDefault);
        QFETCH(Button, answer);
        // Text that looks like markup is shown as written.
        const QString text = QStringLiteral("Удалить <b>раздел</b> & всё в нём?");
        // Created before the call so the hook is in place when the box runs exec; its destructor
        // removes the hook at the end of the row.
        BoxAnswer hook(press);
        QCOMPARE(services::dialogs().MessageDlg(text, kind, buttons, defaultButton), answer);
        QCOMPARE(hook.seen.title, title);
        QCOMPARE(hook.seen.text, text);
        // Plain text is what keeps the tags and the ampersand in the text from being read as
        // markup.
        QCOMPARE(hook.seen.format, Qt::PlainText);
        QCOMPARE(int(hook.seen.icon), icon);
        QCOMPARE(hook.seen.buttons, texts);
        QCOMPARE(hook.seen.defaultButton, shownDefault);
        QVERIFY(hook.seen.modal);
        // The whole title shows, however short the text.
        QVERIFY2(hook.seen.shownWidth >= services::TitleWidth(title),
                 qPrintable(QString::number(hook.seen.shownWidth)));
    }

    void plainMessageBox()
    {
        BoxAnswer hook(QStringLiteral("Отмена"));
        // Unlike MessageDlg, the caption is passed in as given, the box carries no icon, and OK,
        // the first offered button, is shown as the default.
        const Button answer = services::dialogs().MessageBox(
            QStringLiteral("unable to open database file"),
            QStringLiteral("Database communication error"), Button::Ok | Button::Cancel);
        QCOMPARE(answer, Button::Cancel);
        QCOMPARE(hook.seen.title, QStringLiteral("Database communication error"));
        QCOMPARE(hook.seen.icon, QMessageBox::NoIcon);
        QCOMPARE(hook.seen.buttons, QStringList({"OK", "Отмена"}));
        QCOMPARE(hook.seen.defaultButton, QStringLiteral("OK"));
    }

    void nameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QString() << QStringList();
        // Pairs are description|pattern; each pattern adds its lower-case, upper-case and
        // as-written forms with repeats dropped, so *.TXT gives "*.txt *.TXT", while *.*,
        // unchanged by case, stays single.
        QTest::newRow("two") << "Текстовые файлы (*.txt)|*.TXT|Все файлы (*.*)|*.*"
                             << QStringList{"Текстовые файлы (*.txt) (*.txt *.TXT)",
                                            "Все файлы (*.*) (*.*)"};
        // Patterns are split on ';': *.TXT gives *.txt and *.TXT, *.Doc gives *.doc, *.DOC and
        // *.Doc, making five in that order.
        QTest::newRow("several patterns")
            << "Тексты|*.TXT;*.Doc" << QStringList{"Тексты (*.txt *.TXT *.doc *.DOC *.Doc)"};
        QTest::newRow("description without pattern") << "Все|" << QStringList{"Все (*)"};
        // A description left without a pattern, including the last of an odd count, gets "(*)".
        QTest::newRow("odd count")
            << "Тексты|*.txt|Прочее" << QStringList{"Тексты (*.txt *.TXT)", "Прочее (*)"};
    }
    void nameFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(services::QtSaveFileDialog::NameFilters(filter), expected);
    }

    // The dialog as the program sets it up: the options all arrive, the
    // filter chosen by its 1-based index, no overwrite question, and the
    // answer is an absolute path with the default extension added.
    void saveDialog_data()
    {
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("expectedName"); // "" = cancelled
        QTest::addColumn<QString>("shownFilter");  // as the user sees it
        QTest::newRow("default name") << 1 << QString() << true << "aforizm.txt"
                                      << "Текстовые файлы (*.txt)";
        QTest::newRow("typed without extension")
            << 1 << QStringLiteral("мои афоризмы") << true << "мои афоризмы.txt"
            << "Текстовые файлы (*.txt)";
        // With index 2 the second filter shows; the typed name already has an extension, so none
        // is added, and the existing file is returned without any question.
        QTest::newRow("existing file, no question")
            << 2 << QStringLiteral("есть.TXT") << true << "есть.TXT"
            << "Все файлы (*.*)";
        // An index of 9, beyond the two filters, shows the second and last one.
        QTest::newRow("index out of range") << 9 << QString() << true << "aforizm.txt"
                                            << "Все файлы (*.*)";
        QTest::newRow("cancelled") << 1 << QString() << false << ""
                                   << "Текстовые файлы (*.txt)";
    }
    void saveDialog()
    {
        QFETCH(int, filterIndex);
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        QFETCH(QString, expectedName);
        QFETCH(QString, shownFilter);
        QTemporaryDir tmp;
        // The folder name has a blank and Cyrillic letters so the directory and the returned path
        // are checked with both.
        const QString folder = tmp.filePath(QStringLiteral("Мои документы"));
        QVERIFY(QDir().mkpath(folder));
        QFile existing(QDir(folder).filePath(QStringLiteral("есть.TXT")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();

        services::SaveDialogOptions options;
        options.title = QStringLiteral("Сохранить афоризмы");
        options.fileName = QStringLiteral("aforizm.txt");
        options.initialDir = folder;
        options.filter = QStringLiteral("Текстовые файлы (*.txt)|*.TXT|Все файлы (*.*)|*.*");
        options.filterIndex = filterIndex;
        options.defaultExt = QStringLiteral("txt");

        QString title, selectedFilter, directory;
        // Starts true so that, if the hook never ran, the later check that no overwrite question
        // is set fails.
        bool confirmsOverwrite = true;
        // Capturing by reference is sound because Execute runs the dialog to completion inside
        // this scope.
        services::QtDialogHooks::setBeforeExec([&](QWidget& widget) {
            auto& dialog = static_cast<QFileDialog&>(widget);
            title = dialog.windowTitle();
            selectedFilter = dialog.selectedNameFilter();
            directory = dialog.directory().absolutePath();
            confirmsOverwrite = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
            QCOMPARE(dialog.defaultSuffix(), QStringLiteral("txt"));
            QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
            // Queued for the same reason as with message boxes: the choice must be made inside the
            // dialog's exec loop.
            QMetaObject::invokeMethod(
                &dialog,
                [&dialog, typed, accept] {
                    if (!typed.isEmpty()) {
                        // Without a typed name the dialog keeps the file name from the options.
                        dialog.selectFile(typed);
                    }
                    QDialog& box = dialog; // accept() is public there
                    accept ? box.accept() : box.reject();
                },
                Qt::QueuedConnection);
        });
        const QString chosen = services::saveFileDialog().Execute(options);
        // Cleared before any check, so a failing QCOMPARE, which returns at once, cannot leave the
        // hook installed for later tests.
        services::QtDialogHooks::setBeforeExec({});

        QCOMPARE(title, options.title);
        QCOMPARE(directory, QDir(folder).absolutePath());
        QCOMPARE(selectedFilter, shownFilter);

        QVERIFY(!confirmsOverwrite);
        // A cancelled dialog returns an empty string; an accepted one returns the folder joined
        // with the name, with txt added when the name had no extension, as in the "мои афоризмы"
        // row.
        QCOMPARE(chosen, expectedName.isEmpty() ? QString() : QDir(folder).filePath(expectedName));
    }

    void clipboardRoundTrip()
    {
        // The newline checks that multi-line text passes through the service unchanged.
        const QString text = QStringLiteral("Познай самого себя.\nСократ");
        services::clipboard().SetText(text);
        // Reading through Qt's clipboard as well as through the service shows the text really
        // reached the system clipboard.
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QCOMPARE(services::clipboard().Text(), text);
    }

    // The opener hands the desktop a file URL, blanks and Cyrillic intact.
    void fileOpenerPassesFileUrl()
    {
        UrlRecorder recorder;
        // With a handler for the file scheme the desktop is never asked; the handler is removed
        // before the checks so a failure cannot leave it in place.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        const QString path = QStringLiteral("/tmp/Мои документы/афоризмы 1.txt");
        const bool opened = services::fileOpener().Open(path);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QVERIFY(opened);
        QCOMPARE(recorder.urls.size(), 1);
        // Turning the URL back into a local path and matching it shows the URL was a file URL for
        // exactly this path.
        QCOMPARE(recorder.urls.first().toLocalFile(), path);
    }

    // Fakes replace a service for a scope and the one before comes back;
    // nullptr means the Qt implementation.
    void scopedServiceRestoresPrevious()
    {
        // Taken before any fake is installed, so it is the Qt implementation that later checks
        // expect to see again.
        services::Dialogs* qt = &services::dialogs();
        testsupport::ScriptedDialogs outer, inner;
        {
            // Scopes nest: each restores on exit whatever was current when it was created.
            services::ScopedService a(&outer);
            QCOMPARE(&services::dialogs(), &outer);
            {
                services::ScopedService b(&inner);
                QCOMPARE(&services::dialogs(), &inner);
            }
            QCOMPARE(&services::dialogs(), &outer);
        }
        QCOMPARE(&services::dialogs(), qt);
        services::setDialogs(&outer);
        // Passing nullptr drops the fake and brings back the Qt implementation.
        services::setDialogs(nullptr);
        QCOMPARE(&services::dialogs(), qt);
    }

    void scriptedDialogsAnswers()
    {
        // Answers are taken from the queue one per box, and every box is recorded in asked()
        // whether or not an answer was waiting.
        testsupport::ScriptedDialogs dialogs;
        dialogs.queue(Button::Yes);
        dialogs.queue(Button::Yes); // not offered by the second box
        const Buttons yesNo = Button::Yes | Button::No;
        QCOMPARE(dialogs.MessageDlg("a", MsgKind::Confirmation, yesNo, Button::No), Button::Yes);
        // The second box offers only OK, so the queued Yes yields None; that Yes is used up, so
        // the third box finds nothing queued.
        QCOMPARE(dialogs.MessageDlg("b", MsgKind::Warning, Buttons(Button::Ok), Button::Ok),
                 Button::None);
        QCOMPARE(dialogs.MessageBox("c", "Caption", Buttons(Button::Ok)),
                 Button::None); // none queued
        QCOMPARE(dialogs.asked().size(), 3);
        QCOMPARE(dialogs.asked()[0].defaultButton, Button::No);
        QCOMPARE(dialogs.asked()[2].caption, QStringLiteral("Caption"));
    }
};

// Real dialogs and the clipboard need a full widget application, which QTEST_MAIN provides here.
QTEST_MAIN(TestServices)
#include "tst_services.moc"
