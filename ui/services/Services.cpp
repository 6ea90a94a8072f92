/*
 * Supplies the Qt versions of the dialog, save-file, clipboard and file-opening services and lets
 * tests swap them. Each service is reached through a pointer that starts at a static Qt instance,
 * and setting it to null points it back there. Message boxes map our buttons to Qt's through
 * kButtons. Then run fits the box's width to its title, shows the text plain and
 * application-modal, calls the before-exec hook and maps the pressed button back. The save dialog
 * is Qt's own, set up from the options by Configure, and Execute returns an absolute path or an
 * empty string.
 */
#include "ui/services/QtServices.h"

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeView>
#include <QUrl>

namespace services {

namespace {

QtDialogs qtDialogs;
QtSaveFileDialog qtSaveFileDialog;
QtClipboard qtClipboard;
QtFileOpener qtFileOpener;

Dialogs* currentDialogs = &qtDialogs;
SaveFileDialog* currentSaveFileDialog = &qtSaveFileDialog;
Clipboard* currentClipboard = &qtClipboard;
FileOpener* currentFileOpener = &qtFileOpener;

QtDialogHooks::Hook& beforeExecHook()
{
    // The hook is empty until setBeforeExec installs one; beforeExec calls it only when it is set.
    static QtDialogHooks::Hook hook;
    return hook;
}

template <class Service, class Default>
Service* replace(Service*& current, Service* replacement, Default& fallback)
{
    // A null replacement restores the Qt fallback; the previous pointer is returned so the caller
    // can put it back later.
    Service* previous = current;
    current = replacement ? replacement : &fallback;
    return previous;
}

struct ButtonMap
{
    Button ours;
    QMessageBox::StandardButton qt;
    const char* text;
};

// In the order the boxes list them.
constexpr ButtonMap kButtons[] = {
    {Button::Yes, QMessageBox::Yes, "Да"},
    {Button::No, QMessageBox::No, "Нет"},
    {Button::Ok, QMessageBox::Ok, "OK"},
    {Button::Cancel, QMessageBox::Cancel, "Отмена"},
};

// The parent a modal box is centred on: the active window, if any.
QWidget* boxParent()
{
    // This may be null, and the box then has no parent.
    return QApplication::activeWindow();
}

void addButtons(QMessageBox& box, Buttons buttons)
{
    // Buttons are added in kButtons order, whatever order the flags came in, and each gets its
    // Russian caption.
    for (const ButtonMap& b : kButtons) {
        if (buttons.testFlag(b.ours)) {
            box.addButton(b.qt)->setText(QString::fromUtf8(b.text));
        }
    }
    if (box.buttons().isEmpty()) { // a box must be closable by a button
        box.addButton(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    }
}

} // namespace

// --- the current instances ------------------------------------------------

Dialogs& dialogs()
{
    return *currentDialogs;
}
SaveFileDialog& saveFileDialog()
{
    return *currentSaveFileDialog;
}
Clipboard& clipboard()
{
    return *currentClipboard;
}
FileOpener& fileOpener()
{
    return *currentFileOpener;
}

Dialogs* setDialogs(Dialogs* replacement)
{
    return replace(currentDialogs, replacement, qtDialogs);
}
SaveFileDialog* setSaveFileDialog(SaveFileDialog* replacement)
{
    return replace(currentSaveFileDialog, replacement, qtSaveFileDialog);
}
Clipboard* setClipboard(Clipboard* replacement)
{
    return replace(currentClipboard, replacement, qtClipboard);
}
FileOpener* setFileOpener(FileOpener* replacement)
{
    return replace(currentFileOpener, replacement, qtFileOpener);
}

void QtDialogHooks::setBeforeExec(Hook hook)
{
    beforeExecHook() = std::move(hook);
}

void QtDialogHooks::beforeExec(QWidget& dialog)
{
    if (beforeExecHook()) {
        beforeExecHook()(dialog);
    }
}

// --- message boxes ---------------------------------------------------------

QString QtDialogs::KindTitle(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Warning:
        return QStringLiteral("Предупреждение");
    case MsgKind::Information:
        return QStringLiteral("Информация");
    case MsgKind::Error:
        return QStringLiteral("Ошибка");
    case MsgKind::Confirmation:
        return QStringLiteral("Подтверждение");
    }
    // This is reached only for a value outside the four kinds.
    return {};
}

int TitleWidth(const QString& title)
{
    // The title bar's font and the room its buttons and icon take.
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    constexpr int kTitleBarExtras = 140;
    // The text width gets a fifth more, then the fixed extras: a title 300 pixels wide needs 300 *
    // 6 / 5 + 140 = 500.
    return metrics.horizontalAdvance(title) * 6 / 5 + kTitleBarExtras;
}

void FitTitle(QMessageBox& box)
{
    // Without a grid layout the box is left as it is.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    // A message box sizes itself to its text; a spacer across its rows keeps
    // it at least as wide as its title needs.
    grid->addItem(new QSpacerItem(TitleWidth(box.windowTitle()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

Button QtDialogs::run(QMessageBox& box)
{
    FitTitle(box);
    // Plain text: a message is shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // The hook runs after modality is set and just before the box is shown, so it sees the
    // finished box.
    QtDialogHooks::beforeExec(box);
    box.exec();
    // When nothing was clicked, or the button is not in kButtons, the result is Button::None.
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const ButtonMap& b : kButtons) {
        if (b.qt == pressed) {
            return b.ours;
        }
    }
    return Button::None;
}

void showError(const QString& message)
{
    dialogs().MessageDlg(message, MsgKind::Error, Button::Ok, Button::Ok);
}

Button QtDialogs::MessageDlg(const QString& text, MsgKind kind, Buttons buttons,
                             Button defaultButton)
{
    // The icon is picked with the kind's numeric value as the index, so this array's order must
    // follow the order of MsgKind's values.
    static const QMessageBox::Icon icons[] = {QMessageBox::Warning, QMessageBox::Information,
                                              QMessageBox::Critical, QMessageBox::Question};
    QMessageBox box(icons[int(kind)], KindTitle(kind), text, QMessageBox::NoButton, boxParent());
    addButtons(box, buttons);
    for (const ButtonMap& b : kButtons) {
        // A default that is not among the added buttons is left unset.
        if (b.ours == defaultButton && box.button(b.qt)) {
            box.setDefaultButton(b.qt);
        }
    }
    return run(box);
}

Button QtDialogs::MessageBox(const QString& text, const QString& caption, Buttons buttons)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::NoButton, boxParent());
    addButtons(box, buttons);
    // Like the system's message box, the first button is the default.
    for (const ButtonMap& b : kButtons) {
        // With Yes and No, Yes becomes the default; with Ok and Cancel, Ok does.
        if (box.button(b.qt)) {
            box.setDefaultButton(b.qt);
            break;
        }
    }
    return run(box);
}

// --- save-file dialog -------------------------------------------------------

QStringList QtSaveFileDialog::NameFilters(const QString& filter)
{
    QStringList result;
    if (filter.isEmpty()) {
        return result;
    }
    // The parts alternate between a description and its patterns; a description with no patterns
    // part gets *.
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        QStringList patterns;
        const QString given = i + 1 < parts.size() ? parts[i + 1] : QStringLiteral("*");
        for (const QString& raw : given.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = raw.trimmed();
            if (pattern.isEmpty()) {
                continue;
            }
            // Each pattern goes in lower case, upper case and as written, with duplicates dropped:
            // Text|*.Txt gives Text (*.txt *.TXT *.Txt).
            for (const QString& spelling : {pattern.toLower(), pattern.toUpper(), pattern}) {
                if (!patterns.contains(spelling)) {
                    patterns.append(spelling);
                }
            }
        }
        // Patterns made only of separators or spaces fall back to *.
        if (patterns.isEmpty()) {
            patterns.append(QStringLiteral("*"));
        }
        result.append(QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' '))));
    }
    return result;
}

namespace {

// Names the kinds of files in the dialog's list in Russian: Qt's Russian
// translation leaves "Folder" and "... File" in English.
class RussianFileKinds : public QAbstractFileIconProvider
{
public:
    QString type(const QFileInfo& info) const override
    {
        // QFileInfo follows links, so a link to a folder is already named a folder here.
        if (info.isDir())
            return QStringLiteral("Папка");
        if (info.isSymLink())
            return QStringLiteral("Ярлык");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("Файл")
                                : QStringLiteral("Файл %1").arg(suffix.toUpper());
    }
};

} // namespace

void QtSaveFileDialog::Configure(QFileDialog& dialog, const SaveDialogOptions& options)
{
    // Qt's own dialog: the platform's may treat the patterns differently.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowTitle(options.title);
    // Files are matched without regard to letter case (no QDir::CaseSensitive).
    dialog.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);

    const QStringList filters = NameFilters(options.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // filterIndex counts from 1 and is clamped: 0 picks the first filter, and 5 with two
        // filters picks the second.
        const qsizetype index =
            qBound(qsizetype(1), qsizetype(options.filterIndex), filters.size()) - 1;
        dialog.selectNameFilter(filters[index]);
    }
    QString suffix = options.defaultExt;
    // All leading dots are removed: ..pat becomes pat.
    while (suffix.startsWith(QLatin1Char('.'))) {
        suffix.remove(0, 1);
    }
    dialog.setDefaultSuffix(suffix);
    if (!options.initialDir.isEmpty()) {
        dialog.setDirectory(options.initialDir);
    }
    // After the filter, which may rewrite the suffix of the name shown.
    if (!options.fileName.isEmpty()) {
        dialog.selectFile(options.fileName);
    }

    // It is static so that it outlives each dialog that keeps a pointer to it.
    static RussianFileKinds kinds;
    dialog.setIconProvider(&kinds);
    // The detail view's size, kind and date columns as wide as their
    // contents, the name taking the rest.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        // The stretch goes to the name column instead of the last one.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // The dialog is at least 640 by 420, and larger if its contents ask for it.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(640, 420)));
}

QString QtSaveFileDialog::Execute(const SaveDialogOptions& options)
{
    QFileDialog dialog(boxParent());
    Configure(dialog, options);
    // The dialog is application-modal like the message boxes, and the hook then sees the dialog
    // once it is set up.
    dialog.setWindowModality(Qt::ApplicationModal);
    QtDialogHooks::beforeExec(dialog);
    // Cancel, or an accepted dialog with no name, gives an empty string.
    if (dialog.exec() != QDialog::Accepted) {
        return QString();
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        return QString();
    }
    // A relative choice is made absolute against the current folder.
    return QFileInfo(chosen.first()).absoluteFilePath();
}

// --- clipboard and file opener ---------------------------------------------

void QtClipboard::SetText(const QString& text)
{
    // This is the system clipboard, not the X11 selection.
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QString QtClipboard::Text() const
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

bool QtFileOpener::Open(const QString& path)
{
    // It returns true only when the desktop reports that the file opened.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace services
