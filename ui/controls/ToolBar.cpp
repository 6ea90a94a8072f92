/*
 * Draws a toolbar with etched lines on chosen edges and fills it with picture-only buttons.
 * ToolBarBuilder creates the EdgedToolBar and applies the options. Each addButton or addSeparator
 * then appends a widget, so the order of the calls is the order on the bar. The overloads that
 * take an object name call the plain ones and only add the name. The builder keeps a reference to
 * the image list, and every addButton reads it.
 */
#include "ui/controls/ToolBar.h"

#include "data/fData/fData.h"
#include "ui/controls/Accessibility.h"

#include <QLayout>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>

namespace controls {

EdgedToolBar::EdgedToolBar(QWidget* parent) : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
    setFocusPolicy(Qt::NoFocus);
    setContentsMargins(1, 1, 1, 1);
    // Qt's button for the buttons that do not fit (shown only in a window
    // narrower than its toolbar) comes without a name for screen readers.
    if (auto* more = findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(QStringLiteral("Другие кнопки"));
}

void EdgedToolBar::setEdges(Qt::Edges edges)
{
    edges_ = edges;
    update();
}

void EdgedToolBar::paintEvent(QPaintEvent* event)
{
    QToolBar::paintEvent(event);
    // An etched line: a dark one with a light one inside it.
    QPainter p(this);
    // rect() already ends on the last pixel column and row.
    const QRect r = rect();
    const QColor dark = palette().color(QPalette::Mid);
    const QColor light = palette().color(QPalette::Light);
    // Each call draws the chosen edges of the rectangle, shrunk by inset on every side. For a 100
    // x 29 bar, the top line is dark on row 0 from x 0 to 99, then light on row 1 from x 1 to 98.
    auto line = [&](const QColor& colour, int inset) {
        p.setPen(colour);
        const QRect e = r.adjusted(inset, inset, -inset, -inset);
        if (edges_ & Qt::TopEdge)
            p.drawLine(e.topLeft(), e.topRight());
        if (edges_ & Qt::BottomEdge)
            p.drawLine(e.bottomLeft(), e.bottomRight());
        if (edges_ & Qt::LeftEdge)
            p.drawLine(e.topLeft(), e.bottomLeft());
        if (edges_ & Qt::RightEdge)
            p.drawLine(e.topRight(), e.bottomRight());
    };
    line(dark, 0);
    line(light, 1);
}

ToolBarBuilder::ToolBarBuilder(QWidget* parent, const data::ImageList& images,
                               const ToolBarOptions& options)
    : bar_(new EdgedToolBar(parent)), images_(images), options_(options)
{
    bar_->setEdges(options_.edges);
    bar_->setIconSize(QSize(16, 16));
    bar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // With no spacing, buttons touch, and only the separator gaps part them.
    bar_->layout()->setSpacing(0);
}

QToolButton* ToolBarBuilder::addButton(int imageIndex, const QString& hint,
                                       const QKeySequence& keys, const QString& name)
{
    auto* button = new QToolButton(bar_);
    button->setIcon(images_.Icon(imageIndex));
    button->setToolTip(hint);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(options_.buttonWidth, options_.buttonHeight);
    // With both name and hint empty or blank, the button gets no accessible name.
    button->setAccessibleName(name.isEmpty() ? hint.trimmed() : name);
    if (!keys.isEmpty())
        bindKeys(button, keys);
    bar_->addWidget(button);
    return button;
}

QWidget* ToolBarBuilder::addSeparator()
{
    auto* gap = new QWidget(bar_);
    // A plain fixed-size widget, so the gap is exactly separatorWidth pixels, 8 by default, and
    // takes no focus.
    gap->setFixedSize(options_.separatorWidth, options_.buttonHeight);
    gap->setFocusPolicy(Qt::NoFocus);
    bar_->addWidget(gap);
    return gap;
}

QToolButton* ToolBarBuilder::addButton(const char* objectName, int imageIndex, const QString& hint,
                                       const QKeySequence& keys, const QString& name)
{
    QToolButton* button = addButton(imageIndex, hint, keys, name);
    // QLatin1String reads objectName as Latin-1, so names should be plain ASCII.
    button->setObjectName(QLatin1String(objectName));
    return button;
}

QWidget* ToolBarBuilder::addSeparator(const char* objectName)
{
    QWidget* gap = addSeparator();
    gap->setObjectName(QLatin1String(objectName));
    return gap;
}

} // namespace controls
