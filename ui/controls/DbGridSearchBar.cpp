/*
 * Builds the grid's search line: a label naming the field, the field with a clear button of its
 * own, and up and down arrow buttons. It only reports requests, through signals. nextRequested
 * comes from Return or the down arrow, previousRequested from Shift+Return or the up arrow, and
 * findDialogRequested from Ctrl+F in the field. An event filter on the field catches Shift+Return
 * and Ctrl+F before the field handles them.
 */
#include "ui/controls/DbGridSearchBar.h"

#include "ui/controls/Accessibility.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace controls {

namespace {

// A grey cross, drawn for 16 x 16 and, for screens at 200 %, 32 x 32.
QIcon clearFieldIcon()
{
    QIcon icon;
    // Two pixmaps go into the icon, 16 x 16 at ratio 1 and 32 x 32 at ratio 2, and the icon picks
    // the one that suits the screen.
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(16, 16) * ratio);
        // With the ratio set, the drawing below is in 16 x 16 logical units, so the same
        // coordinates fill the 32 x 32 pixmap too.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x80, 0x80, 0x80));
        painter.drawEllipse(QRectF(2, 2, 12, 12));
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

DbGridSearchBar::DbGridSearchBar(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto* label = new QLabel(QStringLiteral("Найти:"), this);
    edit_ = new QLineEdit(this);
    // A clear button of our own, shown once there is text: Qt's own would
    // look its icon up in the desktop's icon theme when the grid is built.
    QAction* clear = edit_->addAction(clearFieldIcon(), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setText(QStringLiteral("Очистить"));
    clear->setToolTip(clear->text());
    // The field starts empty, so the button starts hidden; the textChanged connection below keeps
    // it in step with the text.
    clear->setVisible(false);
    connect(clear, &QAction::triggered, edit_, &QLineEdit::clear);
    connect(edit_, &QLineEdit::textChanged, clear,
            [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    // The field's only button comes without a name for screen readers.
    for (QToolButton* button : edit_->findChildren<QToolButton*>())
        button->setAccessibleName(clear->text());
    edit_->setObjectName(QStringLiteral("searchEdit"));
    previous_ = new QToolButton(this);
    previous_->setArrowType(Qt::UpArrow);
    previous_->setToolTip(QStringLiteral("Предыдущее совпадение"));
    previous_->setAccessibleName(previous_->toolTip());
    // Clicking an arrow leaves focus in the field, so the user can go on typing or press Return
    // again.
    previous_->setFocusPolicy(Qt::NoFocus);
    next_ = new QToolButton(this);
    next_->setArrowType(Qt::DownArrow);
    next_->setToolTip(QStringLiteral("Следующее совпадение"));
    next_->setAccessibleName(next_->toolTip());
    next_->setFocusPolicy(Qt::NoFocus);
    nameByLabel(label, edit_);
    layout->addWidget(label);
    layout->addWidget(edit_, 1);
    layout->addWidget(previous_);
    layout->addWidget(next_);
    // Only a plain Return gets this far; Shift+Return is consumed by the event filter first.
    connect(edit_, &QLineEdit::returnPressed, this, &DbGridSearchBar::nextRequested);
    connect(previous_, &QToolButton::clicked, this, &DbGridSearchBar::previousRequested);
    connect(next_, &QToolButton::clicked, this, &DbGridSearchBar::nextRequested);
    // The filter sees the field's keys before the field does, so it can claim Shift+Return and
    // Ctrl+F.
    edit_->installEventFilter(this);
}

bool DbGridSearchBar::eventFilter(QObject* watched, QEvent* event)
{
    // Key_Enter is the keypad's Enter, treated the same as Return.
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ShiftModifier)) {
            Q_EMIT previousRequested();
            return true;
        }
        if (key->key() == Qt::Key_F && (key->modifiers() & Qt::ControlModifier)) {
            Q_EMIT findDialogRequested();
            return true;
        }
    }
    // Every other event, and every key other than these two, goes on to the field unchanged.
    return QWidget::eventFilter(watched, event);
}

} // namespace controls
