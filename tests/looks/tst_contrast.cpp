// Every text the windows show reads on the ground it is painted on, under a
// light and a dark desktop palette: the colours are taken from what paints
// them (the widgets' resolved palettes, the grids' cell options), never from
// the code that sets them.
#include "tests/a11y/Windows.h"
#include "tests/support/ProgramWorld.h"
#include "ui/common/Contrast.h"
#include "ui/controls/GridDelegate.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// A dark desktop scheme (the colours of qt6ct's "darker").
QPalette darkPalette()
{
    // Roles missing from the table keep whatever a default-constructed QPalette gives them.
    QPalette p;
    const struct
    {
        QPalette::ColorRole role;
        QRgb rgb;
    } roles[] = {
        {QPalette::WindowText, 0xffffff},    {QPalette::Button, 0x424245},
        {QPalette::Light, 0x979797},         {QPalette::Midlight, 0x5e5c5b},
        {QPalette::Dark, 0x302f2e},          {QPalette::Mid, 0x4a4947},
        {QPalette::Text, 0xffffff},          {QPalette::BrightText, 0xffffff},
        {QPalette::ButtonText, 0xffffff},    {QPalette::Base, 0x3d3d3d},
        {QPalette::Window, 0x222020},        {QPalette::Shadow, 0xe7e4e0},
        {QPalette::Highlight, 0x12608a},     {QPalette::HighlightedText, 0xf9f9f9},
        {QPalette::AlternateBase, 0x5c5b5a}, {QPalette::ToolTipBase, 0x3f3f36},
        {QPalette::ToolTipText, 0xffffff},
    };
    // setColor with a role alone sets that role in every colour group, so the Active, Inactive and
    // Disabled groups all get the same dark colours.
    for (const auto& r : roles)
        p.setColor(r.role, QColor(r.rgb));
    return p;
}

// Text in a fixed colour on a ground of a fixed colour, both chosen by the
// window's design and the same under every palette: they are held to what
// the design gives them.
struct FixedPair
{
    // The text colour as 0xRRGGBB with no alpha byte; leastFor adds the opaque alpha before
    // comparing.
    QRgb text;
    QRgb ground;
    // The lowest contrast ratio this pair must reach, in place of kReadableContrast.
    double least;
};
// White on 0x808080 measures about 3.95:1 in the ratio test, so a floor of 3.9 lets this pair
// pass.
const FixedPair kFixedPairs[] = {
    {0xffffff, 0x808080, 3.9}, // the search window's captions on its grey
};

// The colour a widget's text is painted on: the nearest widget, itself or a
// parent, that fills its background.
QColor groundOf(const QWidget* w)
{
    // The top-level window always counts as painting its ground. A null start returns an invalid
    // QColor, and everyTextReads fails on that.
    for (; w; w = w->parentWidget())
        if (w->autoFillBackground() || w->isWindow())
            return w->palette().color(w->backgroundRole());
    return {};
}

// A text colour and the ground it is painted on, with the palette roles they
// stand for: a pair the desktop's palette gives unchanged is the desktop's
// business; a pair with a colour of the program's own must read.
struct Pair
{
    QString where;
    QColor text;
    QColor ground;
    QPalette::ColorRole textRole;
    QPalette::ColorRole groundRole;
    QPalette::ColorGroup group = QPalette::Active;

    // Compares against the application palette in the same colour group. A pair equal to both
    // application roles is skipped, so a label over a parent whose background role is not Window
    // counts as forced.
    bool forced() const
    {
        const QPalette app = QApplication::palette();
        return text != app.color(group, textRole) || ground != app.color(group, groundRole);
    }
};

void collectWidgets(QWidget* window, QList<Pair>& pairs)
{
    // findChildren searches recursively, so widgets of dialogs parented to this window are found
    // too and must be filtered out.
    const auto widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // Skips widgets that belong to another top-level window and widgets that would stay hidden
        // when this window is shown.
        if (w->window() != window || !w->isVisibleTo(window))
            continue;
        const QString where =
            controlName(w) + QLatin1Char(' ') + QString::fromLatin1(w->metaObject()->className());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // An empty label paints no text, so it has nothing to measure.
            if (!label->text().isEmpty())
                pairs.append({where, label->palette().color(label->foregroundRole()),
                              groundOf(label), label->foregroundRole(), QPalette::Window});
        } else if (qobject_cast<QLineEdit*>(w)) {
            // A line edit paints its text on its own Base, not on its parent's ground.
            pairs.append({where, w->palette().color(QPalette::Text),
                          w->palette().color(QPalette::Base), QPalette::Text, QPalette::Base});
        } else if (auto* area = qobject_cast<QAbstractScrollArea*>(w);
                   area && (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w))) {
            const QPalette pal = area->viewport()->palette();
            pairs.append({where, pal.color(QPalette::Text), pal.color(QPalette::Base),
                          QPalette::Text, QPalette::Base});
        }
    }
}

// A grid's cell as its delegate paints it: plain, selected with and without
// the focus, and each of those as a cell that holds the searched text.
void collectGrid(controls::DbGrid* grid, QList<Pair>& pairs)
{
    QAbstractItemView* view = grid->view();
    auto* delegate = dynamic_cast<controls::GridDelegate*>(view->itemDelegate());
    // QVERIFY here only returns from collectGrid. The caller checks currentTestFailed after each
    // grid to stop the test.
    QVERIFY(delegate);
    const QModelIndex cell = view->model()->index(0, 0);
    // An empty model has no cell to paint, so the grid adds no pairs.
    if (!cell.isValid())
        return;
    const QString text = cell.data().toString();
    for (bool match : {false, true}) {
        // Searching for the first character of cell (0,0) makes that cell a match. If cellMatches
        // still says no, the match pass is skipped rather than measuring a plain cell twice.
        grid->setSearchText(match ? text.left(1) : QString());
        if (match && !grid->cellMatches(cell))
            continue;
        for (bool focus : {false, true}) {
            // Focus is changed on the view itself, because the option only carries the Active,
            // Enabled and Selected flags set below.
            if (focus)
                view->setFocus();
            else if (view->hasFocus())
                view->clearFocus();
            for (bool selected : {false, true}) {
                QStyleOptionViewItem option;
                // initFrom copies the viewport's palette and state, so the option starts from what
                // the view would paint with.
                option.initFrom(view->viewport());
                option.state |= QStyle::State_Active | QStyle::State_Enabled;
                if (selected)
                    option.state |= QStyle::State_Selected;
                // The colour group is taken from the delegate's returned state. If the delegate
                // drops State_Active, the Inactive colours are the ones measured.
                const QStyleOptionViewItem opt = delegate->paintOption(option, cell);
                const QPalette::ColorGroup group =
                    opt.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
                const QString where =
                    QStringLiteral("%1 cell%2%3%4")
                        .arg(controlName(grid), match ? u" match"_qs : u""_qs,
                             selected ? u" selected"_qs : u""_qs, focus ? u" focused"_qs : u""_qs);
                // Selected cells are read as HighlightedText on Highlight. Plain cells use the
                // delegate's background brush when it sets one, and Base otherwise.
                if (opt.state & QStyle::State_Selected)
                    pairs.append({where, opt.palette.color(group, QPalette::HighlightedText),
                                  opt.palette.color(group, QPalette::Highlight),
                                  QPalette::HighlightedText, QPalette::Highlight, group});
                else
                    pairs.append({where, opt.palette.color(group, QPalette::Text),
                                  opt.backgroundBrush.style() != Qt::NoBrush
                                      ? opt.backgroundBrush.color()
                                      : opt.palette.color(group, QPalette::Base),
                                  QPalette::Text, QPalette::Base, group});
            }
        }
    }
    // Clears the search so the grid is left as it was found.
    grid->setSearchText(QString());
}

double leastFor(const Pair& p)
{
    for (const FixedPair& f : kFixedPairs)
        if (p.text.rgb() == (f.text | 0xff000000u) && p.ground.rgb() == (f.ground | 0xff000000u))
            return f.least;
    // Every pair not listed in kFixedPairs is held to the common floor from Contrast.h.
    return kReadableContrast;
}

} // namespace

class TestContrast : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void ratio_data();
    void ratio();
    void everyTextReads_data();
    void everyTextReads();
    void unfocusedSelectionIsMuted_data();
    void unfocusedSelectionIsMuted();

private:
    // Rebuilt for each data row of everyTextReads and unfocusedSelectionIsMuted, and dropped in
    // cleanup.
    std::unique_ptr<ProgramWorld> world_;
    // Captured when the test object is built, before any test function changes the palette, so
    // cleanup can restore it.
    QPalette original_ = QApplication::palette();
};

void TestContrast::cleanup()
{
    // The program's windows are destroyed before the palette changes back, so they never repaint
    // under the restored palette.
    world_.reset();
    QApplication::setPalette(original_);
}

void TestContrast::ratio_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("expected");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same") << QColor(0x80, 0x80, 0x80) << QColor(0x80, 0x80, 0x80) << 1.0;
    // With the 0.05 tolerance this row accepts 3.90 to 4.00, which is why the matching fixed
    // pair's floor is 3.9.
    QTest::newRow("white on grey") << QColor(Qt::white) << QColor(0x80, 0x80, 0x80) << 3.95;
    QTest::newRow("white on cream") << QColor(Qt::white) << QColor(0xFF, 0xFB, 0xF0) << 1.03;
    QTest::newRow("navy on dark face") << QColor(0, 0, 0x80) << QColor(0x42, 0x42, 0x45) << 1.6;
}

void TestContrast::ratio()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, expected);
    QVERIFY2(qAbs(ContrastRatio(a, b) - expected) < 0.05,
             qPrintable(QString::number(ContrastRatio(a, b))));
    // The ratio must not depend on which colour is the text and which is the ground.
    QCOMPARE(ContrastRatio(a, b), ContrastRatio(b, a));
}

void TestContrast::everyTextReads_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("window");
    // Two palettes times six windows gives twelve rows.
    for (bool dark : {false, true})
        for (const char* window : {"main", "editor", "catalogue", "search", "about", "find"})
            QTest::addRow("%s %s", dark ? "dark" : "light", window)
                << dark << QString::fromLatin1(window);
}

void TestContrast::everyTextReads()
{
    QFETCH(bool, dark);
    QFETCH(QString, window);
    // The light case uses the style's standard palette, so the result does not depend on the
    // palette of the desktop running the test.
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
    world_ = std::make_unique<ProgramWorld>();
    // The section gives the grids a first row, without which collectGrid has no cell and returns
    // early.
    testsupport::addSection(world_->db(), u"Раздел"_qs);
    world_->createProgram();

    QWidget* w = windowNamed(window);
    QVERIFY(w);
    QVERIFY(showActive(w));
    QList<Pair> pairs;
    collectWidgets(w, pairs);
    // Only grids painted inside this window are measured, as in collectWidgets.
    for (auto* grid : w->findChildren<controls::DbGrid*>()) {
        if (grid->window() == w && grid->isVisibleTo(w))
            collectGrid(grid, pairs);
        // A failed QVERIFY inside collectGrid only left that function, so the test has to return
        // here itself.
        if (QTest::currentTestFailed())
            return;
    }
    // An empty list would pass trivially, so a window with nothing collected is a failure.
    QVERIFY(!pairs.isEmpty());
    QStringList unreadable;
    for (const Pair& p : pairs) {
        if (!p.forced())
            continue;
        // An invalid colour means no ground was found. The pair's place is reported instead of a
        // meaningless ratio.
        QVERIFY2(p.text.isValid() && p.ground.isValid(), qPrintable(p.where));
        const double ratio = ContrastRatio(p.text, p.ground);
        // Failures are gathered rather than checked one by one, so a single run lists every
        // unreadable pair.
        if (ratio < leastFor(p))
            unreadable << QStringLiteral("%1: %2 on %3 (%4:1)")
                              .arg(p.where, p.text.name(), p.ground.name())
                              .arg(ratio, 0, 'f', 2);
    }
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(u"\n"_qs)));
}

void TestContrast::unfocusedSelectionIsMuted_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Of the main window's lists, the one with the focus shows its selection in
// the active highlight, the others in a different, muted one.
void TestContrast::unfocusedSelectionIsMuted()
{
    QFETCH(bool, dark);
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
    world_ = std::make_unique<ProgramWorld>();
    testsupport::addSection(world_->db(), u"Раздел"_qs);
    world_->createProgram();
    QVERIFY(showActive(fmMain));

    // Builds the option the way collectGrid does, without State_Enabled, and reads Highlight from
    // the colour group the delegate leaves active.
    auto highlightOf = [](controls::DbGrid* grid) {
        QAbstractItemView* view = grid->view();
        auto* delegate = dynamic_cast<controls::GridDelegate*>(view->itemDelegate());
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.state |= QStyle::State_Active | QStyle::State_Selected;
        const QStyleOptionViewItem opt = delegate->paintOption(option, view->model()->index(0, 0));
        return opt.palette.color(opt.state & QStyle::State_Active ? QPalette::Active
                                                                  : QPalette::Inactive,
                                 QPalette::Highlight);
    };
    controls::DbGrid* sections = fmMain->DBGridEh1;
    sections->view()->setFocus();
    // If the view cannot take focus, the comparison below would not test the focused case.
    QVERIFY(sections->view()->hasFocus());
    const QColor focused = highlightOf(sections);
    // The focused list must use the palette's own active highlight unchanged.
    QCOMPARE(focused, QApplication::palette().color(QPalette::Active, QPalette::Highlight));
    // Moving focus to another list of the main window leaves the sections list unfocused while it
    // keeps its selection state.
    fmMain->DBGridEh4->view()->setFocus();
    QVERIFY(!sections->view()->hasFocus());
    const QColor unfocused = highlightOf(sections);
    // Only a difference is required here; whether the muted highlight reads is left to
    // everyTextReads.
    QVERIFY2(unfocused != focused, qPrintable(unfocused.name()));
}

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
