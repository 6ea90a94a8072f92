// F1 opens the help from every window at that window's section, and the help
// names every key the window has.
#include "tests/a11y/Windows.h"
#include "tests/support/ProgramWorld.h"
#include "ui/help/Help.h"

#include <QDialog>
#include <QFile>
#include <QShortcut>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

namespace {

QString helpPage()
{
    QFile file(QStringLiteral(":/help/help.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The text of one section of the page: from its anchor to the next heading.
QString section(const QString& page, const QString& name)
{
    const int from = page.indexOf(QStringLiteral("<a name=\"%1\">").arg(name));
    if (from < 0)
        return {};
    const int to = page.indexOf(QStringLiteral("<h3>"), from);
    return page.mid(from, to < 0 ? -1 : to - from);
}

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void f1OpensTheWindowsSection_data();
    void f1OpensTheWindowsSection();
    void helpNamesEveryKey_data();
    void helpNamesEveryKey();

private:
    std::unique_ptr<ProgramWorld> world_;
};

void TestHelp::init()
{
    world_ = std::make_unique<ProgramWorld>();
    testsupport::addSection(world_->db(), u"Раздел"_qs);
    world_->createProgram();
    help::InstallHelpKey(qApp);
}

void TestHelp::cleanup()
{
    world_.reset();
}

void TestHelp::f1OpensTheWindowsSection_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("section");
    QTest::newRow("main") << "main"
                          << "main";
    QTest::newRow("editor") << "editor"
                            << "editor";
    QTest::newRow("catalogue") << "catalogue"
                               << "catalogue";
    QTest::newRow("search") << "search"
                            << "search";
    QTest::newRow("about") << "about"
                           << "about";
    QTest::newRow("find") << "find"
                          << "lists";
}

void TestHelp::f1OpensTheWindowsSection()
{
    QFETCH(QString, window);
    QFETCH(QString, section);
    QWidget* w = windowNamed(window);
    QVERIFY(w);
    QVERIFY(showActive(w));
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
    QCOMPARE(target->window(), w);
    QTest::keyClick(target, Qt::Key_F1);

    auto* dialog = w->findChild<QDialog*>(u"fmHelp"_qs, Qt::FindDirectChildrenOnly);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->windowTitle(), u"Справка"_qs);
    QCOMPARE(help::SectionFor(w), section);
    auto* browser = dialog->findChild<QTextBrowser*>();
    QVERIFY(browser);
    QVERIFY(browser->toPlainText().contains(u"Язык запроса"_qs));
    QVERIFY(!::section(helpPage(), section).isEmpty());

    // Once more: the same help window, not a second one.
    QTest::keyClick(target, Qt::Key_F1);
    QCOMPARE(w->findChildren<QDialog*>(u"fmHelp"_qs, Qt::FindDirectChildrenOnly).size(), 1);
}

void TestHelp::helpNamesEveryKey_data()
{
    QTest::addColumn<QString>("window");
    for (const char* name : {"main", "editor", "catalogue", "search"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Every key a window's commands answer to is in that window's section of the
// help, as the user types it.
void TestHelp::helpNamesEveryKey()
{
    QFETCH(QString, window);
    QWidget* w = windowNamed(window);
    QVERIFY(w);
    const QString text = section(helpPage(), help::SectionFor(w));
    QVERIFY(!text.isEmpty());
    QStringList missing;
    int keys = 0;
    for (const QShortcut* shortcut : w->findChildren<QShortcut*>()) {
        // Buttons of this window, not of the windows it owns.
        const auto* button = qobject_cast<QAbstractButton*>(shortcut->parent());
        if (!button || button->window() != w)
            continue;
        ++keys;
        const QString typed = shortcut->key().toString(QKeySequence::PortableText);
        if (!text.contains(typed))
            missing << typed + u" ("_qs + shortcut->parent()->objectName() + u")"_qs;
    }
    QVERIFY(keys > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", "_qs)));

    // The lists name their own keys to a screen reader; the help has them too.
    const QString lists = section(helpPage(), u"lists"_qs);
    for (const controls::DbGrid* grid : w->findChildren<controls::DbGrid*>()) {
        if (grid->window() != w)
            continue;
        const QString said = grid->view()->accessibleDescription();
        for (const QString& key : {u"Ctrl+F"_qs, u"Ctrl+Home"_qs, u"F1"_qs}) {
            QVERIFY2(said.contains(key), qPrintable(grid->objectName() + u": "_qs + said));
            QVERIFY(lists.contains(key) || text.contains(key));
        }
    }
}

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
