#include "data/fData/fData.h"
#include "ui/controls/Accessibility.h"
#include "ui/controls/ToolBar.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>
#include <QVBoxLayout>

using controls::ToolBarBuilder;

class TestToolBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void buildsPictureButtonsThatTakeNoFocus();
    void edgeLinesReachTheLastPixel_data();
    void edgeLinesReachTheLastPixel();
    void keysClickTheButtonFromAnyControl();
};

void TestToolBar::buildsPictureButtonsThatTakeNoFocus()
{
    data::ImageList images;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    ToolBarBuilder builder(&window, images);
    QToolButton* seek = builder.addButton(22, "Поиск");
    QWidget* gap = builder.addSeparator();
    QToolButton* close = builder.addButton(6, "Выход");
    auto* edit = new QLineEdit(&window);
    layout->addWidget(builder.toolBar());
    layout->addWidget(edit);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QCOMPARE(seek->toolTip(), QStringLiteral("Поиск"));
    QCOMPARE(seek->width(), 23);
    QCOMPARE(gap->width(), 8);
    QVERIFY(gap->x() >= seek->x() + seek->width());
    QVERIFY(close->x() >= gap->x() + gap->width());
    QCOMPARE(seek->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QVERIFY(seek->text().isEmpty());
    QVERIFY(!seek->icon().isNull());

    // A click leaves the focus where it was, so a handler can ask for it.
    edit->setFocus();
    QSignalSpy clicked(close, &QToolButton::clicked);
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
    QVERIFY(edit->hasFocus());
    QCOMPARE(seek->focusPolicy(), Qt::NoFocus);

    // Other bars use other sizes and edges.
    ToolBarBuilder wide(&window, images,
                        {.buttonWidth = 25, .buttonHeight = 24, .edges = Qt::TopEdge});
    QCOMPARE(wide.addButton(1)->size(), QSize(25, 24));
    QCOMPARE(wide.toolBar()->edges(), Qt::Edges(Qt::TopEdge));
}

void TestToolBar::edgeLinesReachTheLastPixel_data()
{
    QTest::addColumn<int>("edges");
    QTest::newRow("all") << int(Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge);
    QTest::newRow("top only") << int(Qt::TopEdge);
}

// The etched edge runs the full length of each chosen side, up to the last
// pixel column and row: dark outside, light inside.
void TestToolBar::edgeLinesReachTheLastPixel()
{
    QFETCH(int, edges);
    data::ImageList images;
    QWidget window;
    ToolBarBuilder builder(&window, images, {.edges = Qt::Edges(edges)});
    builder.addButton(22);
    controls::EdgedToolBar* bar = builder.toolBar();
    bar->setGeometry(0, 0, 120, 29);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage shot = bar->grab().toImage();
    QCOMPARE(shot.size(), QSize(120, 29));
    const QRgb dark = bar->palette().color(QPalette::Mid).rgb();
    const QRgb light = bar->palette().color(QPalette::Light).rgb();
    QVERIFY(dark != light);
    auto at = [&](int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; };
    const int w = shot.width(), h = shot.height();
    const bool all = Qt::Edges(edges) & Qt::RightEdge;

    // The top line, both ends included.
    QCOMPARE(at(0, 0), dark & 0xFFFFFF);
    QCOMPARE(at(w - 1, 0), dark & 0xFFFFFF);
    QCOMPARE(at(w / 2, 1), light & 0xFFFFFF);
    // The right and bottom lines sit on the last column and row.
    if (all) {
        QCOMPARE(at(w - 1, h / 2), dark & 0xFFFFFF);
        QCOMPARE(at(w - 1, h - 1), dark & 0xFFFFFF);
        QCOMPARE(at(w / 2, h - 1), dark & 0xFFFFFF);
        QCOMPARE(at(w - 2, h / 2), light & 0xFFFFFF);
        QCOMPARE(at(w / 2, h - 2), light & 0xFFFFFF);
    } else {
        QVERIFY(at(w - 1, h / 2) != (dark & 0xFFFFFF));
        QVERIFY(at(w / 2, h - 1) != (dark & 0xFFFFFF));
    }
}

// The keys of a button run what a click runs, from whichever control of the
// window has the focus, and not while the button is disabled; screen readers
// get the hint (or the given name) and the keys.
void TestToolBar::keysClickTheButtonFromAnyControl()
{
    data::ImageList images;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    ToolBarBuilder builder(&window, images);
    QToolButton* exit = builder.addButton(6, "Выход ", QKeySequence(Qt::CTRL | Qt::Key_Q));
    QToolButton* join =
        builder.addButton(11, QString(), QKeySequence(Qt::CTRL | Qt::Key_J), "Убрать переносы");
    QToolButton* plain = builder.addButton(1);
    auto* edit = new QLineEdit(&window);
    auto* memo = new QPlainTextEdit(&window);
    layout->addWidget(builder.toolBar());
    layout->addWidget(edit);
    layout->addWidget(memo);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QCOMPARE(exit->toolTip(), QStringLiteral("Выход ")); // the hint stays as given
    QCOMPARE(exit->accessibleName(), QStringLiteral("Выход"));
    QCOMPARE(exit->accessibleDescription(), QStringLiteral("Ctrl+Q"));
    QCOMPARE(join->accessibleName(), QStringLiteral("Убрать переносы"));
    QVERIFY(join->toolTip().isEmpty());
    QVERIFY(plain->accessibleDescription().isEmpty());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(join);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Убрать переносы"));
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Ctrl+J"));

    QSignalSpy clicked(exit, &QToolButton::clicked);
    for (QWidget* focus : {static_cast<QWidget*>(edit), static_cast<QWidget*>(memo)}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(focus->hasFocus());
    }
    QCOMPARE(clicked.size(), 2);

    exit->setEnabled(false);
    QTest::keyClick(edit, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(clicked.size(), 2);
}

QTEST_MAIN(TestToolBar)
#include "tst_toolbar.moc"
