// Toolbars of the windows: picture-only buttons from the shared image list,
// hints as tool tips, fixed button width, 8-pixel gaps, and edge lines. The
// buttons never take the keyboard focus, so a handler still sees which
// control of its window has it; keys bound to the buttons reach them instead.
#pragma once

#include <QKeySequence>
#include <QString>
#include <QToolBar>

class QToolButton;

namespace data {
class ImageList;
}

namespace controls {

// A toolbar that draws lines along the chosen edges.
class EdgedToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit EdgedToolBar(QWidget* parent = nullptr);
    void setEdges(Qt::Edges edges);
    Qt::Edges edges() const { return edges_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Edges edges_ = Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge;
};

struct ToolBarOptions
{
    int buttonWidth = 23;
    int buttonHeight = 22;
    int separatorWidth = 8;
    Qt::Edges edges = Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge;
};

class ToolBarBuilder
{
public:
    // The buttons take their pictures from `images`, which must outlive the
    // builder.
    ToolBarBuilder(QWidget* parent, const data::ImageList& images,
                   const ToolBarOptions& options = {});

    // A picture-only button: picture `imageIndex` of the image list, `hint`
    // as its tool tip (empty: none). Screen readers call it `name`, or by its
    // hint when `name` is empty; `keys`, when given, click it from anywhere
    // in its window (see bindKeys).
    QToolButton* addButton(int imageIndex, const QString& hint = QString(),
                           const QKeySequence& keys = QKeySequence(),
                           const QString& name = QString());
    // An empty gap of the separator width; returned so a window can keep it.
    QWidget* addSeparator();
    // The same two, given the object name the window's member goes by.
    QToolButton* addButton(const char* objectName, int imageIndex, const QString& hint,
                           const QKeySequence& keys = QKeySequence(),
                           const QString& name = QString());
    QWidget* addSeparator(const char* objectName);
    EdgedToolBar* toolBar() const { return bar_; }

private:
    EdgedToolBar* bar_;
    const data::ImageList& images_;
    ToolBarOptions options_;
};

} // namespace controls
