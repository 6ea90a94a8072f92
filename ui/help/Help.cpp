/*
 * Shows the help page in a browser dialog owned by the window it helps with, scrolled to that
 * window's section. F1 reaches it through one application-wide event filter. InstallHelpKey
 * installs that filter, a HelpKey. Each plain F1 press it sees calls ShowHelp with the top-level
 * window of the widget that got the key. ShowHelp reuses that window's existing help dialog if
 * there is one. SectionFor maps window object names to anchors in the page.
 */
#include "ui/help/Help.h"

#include "ui/services/Front.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this free function. ShowHelp
// calls it before the browser loads qrc:/help/help.html.
static void initHelpResource()
{
    Q_INIT_RESOURCE(help);
}

namespace help {

namespace {

const char* const kHelpName = "fmHelp";

// Catches F1 on its way to any widget; a window's own F1 shortcut would come
// first, and no window has one.
class HelpKey : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
            return false;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        // F1 pressed in a help dialog is swallowed, so the help never opens a help window over
        // itself.
        if (window->objectName() == QLatin1String(kHelpName))
            return true;
        ShowHelp(window);
        return true;
    }
};

} // namespace

QString SectionFor(const QWidget* window)
{
    static const struct
    {
        const char* window;
        const char* section;
    } sections[] = {
        {"fmMain", "main"},   {"fmEditAforizm", "editor"}, {"fmEditdb", "catalogue"},
        {"fmSeek", "search"}, {"fmAboutBx", "about"},
    };
    for (const auto& s : sections)
        if (window && window->objectName() == QLatin1String(s.window))
            return QString::fromLatin1(s.section);
    // A null window, or one whose name is not listed, falls back to the "lists" section.
    return QStringLiteral("lists");
}

QDialog* ShowHelp(QWidget* window)
{
    initHelpResource();
    auto* dialog =
        window->findChild<QDialog*>(QLatin1String(kHelpName), Qt::FindDirectChildrenOnly);
    QTextBrowser* browser = nullptr;
    if (!dialog) {
        // A child of the window it helps with: a compositor puts it over that
        // window, and a modal window does not block it.
        dialog = new QDialog(window, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowCloseButtonHint);
        dialog->setObjectName(QLatin1String(kHelpName));
        dialog->setWindowTitle(QStringLiteral("Справка"));
        dialog->setModal(false);
        browser = new QTextBrowser(dialog);
        browser->setObjectName(QStringLiteral("HelpBrowser"));
        browser->setAccessibleName(QStringLiteral("Справка"));
        browser->setAccessibleDescription(QStringLiteral("Esc — закрыть справку"));
        browser->setOpenExternalLinks(false);
        browser->setSource(QUrl(QStringLiteral("qrc:/help/help.html")));
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        dialog->resize(560, 600);
    } else {
        browser = dialog->findChild<QTextBrowser*>();
    }
    // This scroll runs on every call, so a reused dialog jumps back to the window's section.
    browser->scrollToAnchor(SectionFor(window));
    BringToFront(dialog);
    return dialog;
}

void InstallHelpKey(QApplication* app)
{
    // A second call finds the filter by its object name and installs no second one.
    if (app->findChild<QObject*>(QStringLiteral("HelpKey"), Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new HelpKey(app);
    filter->setObjectName(QStringLiteral("HelpKey"));
    app->installEventFilter(filter);
}

} // namespace help
