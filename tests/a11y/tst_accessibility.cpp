// Every control a user can act on is announced by name: the walk goes through
// the accessible tree of each window, as a screen reader sees it.
#include "tests/a11y/Windows.h"
#include "tests/support/ProgramWorld.h"

#include <QAccessible>
#include <QtTest>

#include <memory>

namespace {

bool actsOnInput(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::EditableText:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Tree:
        return true;
    default:
        return false;
    }
}

// The shown controls under `iface` that act on input and have no name. The
// cells of lists are not walked: a list is announced by its own name.
void collectUnnamed(QAccessibleInterface* iface, QStringList& unnamed, int& controls)
{
    if (!iface || iface->state().invisible)
        return;
    if (actsOnInput(iface->role())) {
        ++controls;
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 (%2)").arg(
                controlName(iface->object()),
                QString::fromLatin1(iface->object()->metaObject()->className()));
        if (iface->tableInterface() || iface->role() == QAccessible::List ||
            iface->role() == QAccessible::Tree)
            return;
    }
    for (int i = 0; i < iface->childCount(); ++i)
        collectUnnamed(iface->child(i), unnamed, controls);
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void captionsNameTheirFields();

private:
    std::unique_ptr<ProgramWorld> world_;
};

void TestAccessibility::init()
{
    world_ = std::make_unique<ProgramWorld>();
    testsupport::addSection(world_->db(), u"Раздел"_qs);
    world_->createProgram();
}

void TestAccessibility::cleanup()
{
    world_.reset();
}

void TestAccessibility::everyControlIsNamed_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("atLeast"); // controls the walk must meet
    QTest::newRow("main window") << "main" << 13 + 4 + 3;
    // A search text shows the search field's clear button.
    QTest::newRow("main window, searching") << "main searching" << 13 + 4 + 3 + 1;
    QTest::newRow("aphorism editor") << "editor" << 4 + 3;
    QTest::newRow("catalogue editor") << "catalogue" << 9 + 4;
    QTest::newRow("search window") << "search" << 7 + 2 + 3 + 1 + 3;
    QTest::newRow("find-text dialog") << "find" << 3;
    QTest::newRow("about box") << "about" << 0;
}

void TestAccessibility::everyControlIsNamed()
{
    QFETCH(QString, window);
    QFETCH(int, atLeast);
    const bool searching = window.endsWith(QLatin1String(" searching"));
    QWidget* w = windowNamed(searching ? window.section(QLatin1Char(' '), 0, 0) : window);
    QVERIFY(w);
    QVERIFY(showActive(w));
    if (searching) {
        auto* grid = w->findChild<controls::DbGrid*>(QStringLiteral("DBGridEh4"));
        QVERIFY(grid);
        QTest::keyClicks(grid->searchBar()->edit(), QStringLiteral("e"));
    }
    QStringList unnamed;
    int controls = 0;
    collectUnnamed(QAccessible::queryAccessibleInterface(w), unnamed, controls);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    QVERIFY2(controls >= atLeast, qPrintable(QString::number(controls)));
}

// A caption is read with its field, and buttons without a hint get a name.
void TestAccessibility::captionsNameTheirFields()
{
    auto name = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    QCOMPARE(name(fmSeek->edFirstLetter1), QStringLiteral("Название (слово, строка, слово+слово)"));
    QCOMPARE(name(fmSeek->edAuthor1), QStringLiteral("Автор"));
    QCOMPARE(name(fmSeek->dbgrSeekAll->view()), QStringLiteral("Найденные записи"));
    QCOMPARE(name(fmEditAforizm->DBEdit2), QStringLiteral("Источник"));
    QCOMPARE(name(fmEditAforizm->tbtnHyphen), QStringLiteral("Убрать переносы строк"));
    QCOMPARE(name(fmMain->DBGridEh1->view()), QStringLiteral("Раздел"));
    QCOMPARE(name(fmMain->tbtnSortDateDesc), QStringLiteral("Сортировка по дате по убыванию"));
    // The hints themselves stay as they are.
    QCOMPARE(fmMain->tbtnSortDateDesc->toolTip(), QStringLiteral("Сортировка по дате"));
    QCOMPARE(fmSeek->tbtnExit->toolTip(), QStringLiteral("Выход "));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
