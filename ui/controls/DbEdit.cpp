#include "ui/controls/DbEdit.h"

#include "ui/services/Services.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

namespace controls {

using data::DatasetState;
using data::QueryDataset;

namespace {

// QChar::isSpace, without its table look-up for the letters of most
// alphabets: no blank lies between U+0100 and U+167F.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return (u < 0x100 || u >= 0x1680) && c.isSpace();
}

// Whether `text` holds a run of more than `limit` characters without a blank.
bool hasRunLongerThan(QStringView text, qsizetype limit)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        if (isBlank(c))
            run = 0;
        else if (++run > limit)
            return true;
    }
    return false;
}

} // namespace

qsizetype LongestUnbrokenRun(const QString& text)
{
    qsizetype longest = 0, run = 0;
    for (const QChar c : text) {
        if (isBlank(c)) {
            run = 0;
        } else if (++run > longest) {
            longest = run;
        }
    }
    return longest;
}

QTextOption::WrapMode MemoWrapMode(const QString& text)
{
    // Qt looks for a word boundary over the whole rest of the line before
    // it breaks a line anywhere, so a long line without blanks costs time
    // quadratic in its length (a minute for a megabyte). Such a line has no
    // word boundary to keep, and breaking anywhere lays it out in one pass.
    return hasRunLongerThan(text, kLongestWordWrapped) ? QTextOption::WrapAnywhere
                                                       : QTextOption::WrapAtWordBoundaryOrAnywhere;
}

// --- FieldLink ---------------------------------------------------------------

FieldLink::FieldLink(QWidget* control, std::function<QString()> getText,
                     std::function<void(const QString&)> setText)
    : QObject(control), control_(control), getText_(std::move(getText)),
      setText_(std::move(setText))
{}

void FieldLink::setDataSource(data::DataSource* source)
{
    if (source_ == source)
        return;
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    detach();
    source_ = source;
    dataset_ = source_ ? source_->DataSet() : nullptr;
    if (source_) {
        connect(source_, &data::DataSource::dataSetReplaced, this, [this] {
            detach();
            dataset_ = source_ ? source_->DataSet() : nullptr;
            attach();
            refresh();
        });
    }
    attach();
    refresh();
}

data::DataSource* FieldLink::dataSource() const
{
    return source_;
}

void FieldLink::setField(const QString& field)
{
    field_ = field;
    refresh();
}

QString FieldLink::field() const
{
    return field_;
}

void FieldLink::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    if (readOnly_ && dirty_)
        refresh();
}

bool FieldLink::isReadOnly() const
{
    return readOnly_;
}

bool FieldLink::isDirty() const
{
    return dirty_;
}

QueryDataset* FieldLink::dataset() const
{
    return dataset_;
}

int FieldLink::fieldIndex() const
{
    QueryDataset* ds = dataset();
    return ds && ds->Active() && !field_.isEmpty() ? ds->FieldIndex(field_) : -1;
}

QString FieldLink::recordText() const
{
    QueryDataset* ds = dataset();
    const int index = fieldIndex();
    if (index < 0 || ds->RecNo() < 0)
        return QString();
    return ds->Fields(index).AsString();
}

void FieldLink::attach()
{
    QueryDataset* ds = dataset_;
    if (!ds)
        return;
    connect(ds, &QueryDataset::currentChanged, this, &FieldLink::onRecordMoved);
    connect(ds, &QueryDataset::reset, this, &FieldLink::onRecordMoved);
    connect(ds, &QueryDataset::dataSetChanged, this, &FieldLink::onRecordMoved);
    connect(ds, &QueryDataset::stateChanged, this, &FieldLink::onStateChanged);
    connect(ds, &QueryDataset::fieldChanged, this, &FieldLink::onFieldChanged);
    connect(ds, &QueryDataset::rowChanged, this, &FieldLink::onRowChanged);
    connect(ds, &QueryDataset::updateRecord, this, &FieldLink::writeBack);
    connect(ds, &QObject::destroyed, this, &FieldLink::refresh);
}

void FieldLink::detach()
{
    if (dataset_)
        disconnect(dataset_, nullptr, this, nullptr);
}

void FieldLink::refresh()
{
    dirty_ = false;
    const QString text = recordText();
    if (getText_() == text)
        return; // keeps the caret and the selection where they are
    QScopedValueRollback<bool> guard(filling_, true);
    setText_(text);
}

void FieldLink::userEdited()
{
    if (filling_)
        return;
    if (readOnly_) {
        refresh();
        return;
    }
    QueryDataset* ds = dataset();
    if (ds && ds->Active() && !field_.isEmpty() && fieldIndex() < 0) {
        // The statement has no such column (a table made by another
        // program): say so rather than drop the typing without a word.
        refresh();
        try {
            ds->FieldByName(field_);
        } catch (const std::exception& e) {
            Q_EMIT dataError(QString::fromUtf8(e.what()));
        }
        return;
    }
    if (!ds || !ds->Active() || fieldIndex() < 0) {
        refresh(); // nothing to type into
        return;
    }
    if (ds->State() == DatasetState::Browse) {
        QScopedValueRollback<bool> guard(ownCall_, true);
        try {
            if (source_)
                source_->Edit();
            else
                ds->Edit();
        } catch (const std::exception& e) {
            refresh();
            Q_EMIT dataError(QString::fromUtf8(e.what()));
            return;
        }
    }
    if (ds->State() != DatasetState::Edit && ds->State() != DatasetState::Insert) {
        refresh(); // the source does not edit by itself
        return;
    }
    dirty_ = true;
}

bool FieldLink::writeBack()
{
    if (ownCall_)
        return false; // an error box of this very write took the focus
    if (!dirty_)
        return true;
    QueryDataset* ds = dataset();
    const int index = fieldIndex();
    if (index < 0 || (ds->State() != DatasetState::Edit && ds->State() != DatasetState::Insert)) {
        // The change was discarded meanwhile (Close, Cancel): so is the text.
        refresh();
        return false;
    }
    const QString text = getText_();
    data::Field field = ds->Fields(index);
    // A NULL the user did not fill stays NULL, and an unchanged value is
    // not written, so the record does not count as modified.
    if ((text.isEmpty() && field.IsNull()) || (!field.IsNull() && field.AsString() == text)) {
        dirty_ = false;
        return true;
    }
    QScopedValueRollback<bool> guard(ownCall_, true);
    try {
        field.SetAsString(text);
    } catch (const std::exception& e) {
        Q_EMIT dataError(QString::fromUtf8(e.what()));
        return false;
    }
    dirty_ = false;
    return true;
}

void FieldLink::onRecordMoved()
{
    if (!ownCall_)
        refresh();
}

void FieldLink::onStateChanged(DatasetState state)
{
    if (ownCall_)
        return;
    if (!dirty_ || state == DatasetState::Browse || state == DatasetState::Inactive)
        refresh();
}

void FieldLink::onFieldChanged(int column)
{
    if (ownCall_)
        return;
    // Another writer set this field: its value wins over held typing.
    if (column < 0 || column == fieldIndex())
        refresh();
}

void FieldLink::onRowChanged(int row)
{
    if (ownCall_ || dirty_)
        return;
    if (QueryDataset* ds = dataset(); ds && row == ds->RecNo())
        refresh();
}

// --- DbEdit ---------------------------------------------------------------------

DbEdit::DbEdit(QWidget* parent) : FieldControl<QLineEdit>(parent)
{
    setLink(new FieldLink(
        this, [this] { return QLineEdit::text(); },
        [this](const QString& text) { QLineEdit::setText(text); }));
    // The default limit would cut a longer value, and writing it back would
    // then lose the rest.
    setMaxLength(std::numeric_limits<int>::max());
    connect(this, &QLineEdit::textEdited, link(), &FieldLink::userEdited);
    connect(link(), &FieldLink::dataError, this, &services::showError);
}

void DbEdit::setReadOnly(bool readOnly)
{
    QLineEdit::setReadOnly(readOnly);
    link()->setReadOnly(readOnly);
}

// --- DbMemo ---------------------------------------------------------------------

namespace {

// What ends a paragraph of the memo's document: a line end as the text holds
// it (QTextCursor::insertText starts a paragraph at each of these), or a soft
// break inside a long line. Each paragraph after the first carries the kind
// of the break before it in its block format, which the document keeps
// through splits, joins and undo; none means the text's usual line end.
enum class LineEnd : int {
    Usual = 0,
    Soft,
    Lf,
    CrLf,
    Cr,
    ParagraphSeparator,
    FrameStart,
    FrameEnd,
};

constexpr int kLineEndProperty = QTextFormat::UserProperty + 1;

QStringView lineEndText(LineEnd end)
{
    switch (end) {
    case LineEnd::Lf:
        return u"\n";
    case LineEnd::CrLf:
        return u"\r\n";
    case LineEnd::Cr:
        return u"\r";
    case LineEnd::ParagraphSeparator:
        return u"\u2029";
    case LineEnd::FrameStart:
        return u"\uFDD0";
    case LineEnd::FrameEnd:
        return u"\uFDD1";
    case LineEnd::Usual:
    case LineEnd::Soft:
        break;
    }
    return {};
}

LineEnd lineEndBefore(const QTextBlock& block)
{
    return LineEnd(block.blockFormat().intProperty(kLineEndProperty));
}

bool isSoft(const QTextBlock& block)
{
    return block.isValid() && lineEndBefore(block) == LineEnd::Soft;
}

QTextBlockFormat withLineEnd(QTextBlockFormat format, LineEnd end, LineEnd usual)
{
    if (end == usual || end == LineEnd::Usual)
        format.clearProperty(kLineEndProperty);
    else
        format.setProperty(kLineEndProperty, int(end));
    return format;
}

// Where a piece of about `length` characters from `from` ends: after a blank
// near its end, so that words stay whole; else never between the halves of
// a surrogate pair, before a combining mark or beside a joiner.
qsizetype softCut(QStringView text, qsizetype from, qsizetype length)
{
    const qsizetype end = from + length;
    for (qsizetype i = end; i > end - length / 4; --i) {
        if (text[i - 1].isSpace())
            return i;
    }
    for (qsizetype i = end; i > end - 16; --i) {
        const QChar c = text[i];
        if (!c.isLowSurrogate() && !c.isMark() && c != QChar(0x200D) &&
            text[i - 1] != QChar(0x200D))
            return i;
    }
    return end;
}

// Walks `text` as the memo's document holds it: piece(QStringView) for each
// paragraph's text (no line end in it), lineEnd(LineEnd) between them.
template <class Piece, class End> void forEachParagraph(QStringView text, Piece piece, End lineEnd)
{
    const auto line = [&](qsizetype from, qsizetype to) {
        // Pieces of even length, none longer than kLongestMemoBlock.
        while (to - from > kLongestMemoBlock) {
            const qsizetype count = (to - from + kLongestMemoBlock - 1) / kLongestMemoBlock;
            const qsizetype cut = softCut(text, from, (to - from + count - 1) / count);
            piece(text.sliced(from, cut - from));
            lineEnd(LineEnd::Soft);
            from = cut;
        }
        piece(text.sliced(from, to - from));
    };
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        LineEnd end;
        qsizetype length = 1;
        switch (text[i].unicode()) {
        case u'\n':
            end = LineEnd::Lf;
            break;
        case u'\r':
            if (i + 1 < size && text[i + 1] == u'\n') {
                end = LineEnd::CrLf;
                length = 2;
            } else {
                end = LineEnd::Cr;
            }
            break;
        case 0x2029:
            end = LineEnd::ParagraphSeparator;
            break;
        case 0xFDD0:
            end = LineEnd::FrameStart;
            break;
        case 0xFDD1:
            end = LineEnd::FrameEnd;
            break;
        default:
            continue;
        }
        line(start, i);
        lineEnd(end);
        i += length - 1;
        start = i + 1;
    }
    line(start, size);
}

} // namespace

DbMemo::DbMemo(QWidget* parent) : FieldControl<QPlainTextEdit>(parent)
{
    setLink(new FieldLink(
        this, [this] { return text(); }, [this](const QString& text) { fill(text); }));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, link(), &FieldLink::userEdited);
    connect(link(), &FieldLink::dataError, this, &services::showError);
}

void DbMemo::fill(const QString& text)
{
    QString shown;
    shown.reserve(text.size() + text.size() / kLongestMemoBlock + 1);
    std::vector<LineEnd> ends; // what comes before each paragraph but the first
    forEachParagraph(
        text, [&](QStringView piece) { shown += piece; },
        [&](LineEnd end) {
            shown += QLatin1Char('\n');
            ends.push_back(end);
        });
    // A line end typed later is CR LF if the text has one.
    crlf_ = std::find(ends.begin(), ends.end(), LineEnd::CrLf) != ends.end();
    const LineEnd usual = crlf_ ? LineEnd::CrLf : LineEnd::Lf;

    // The text in place before the wrap goes back to word boundaries: the
    // long text it replaces is never laid out again that way.
    const QTextOption::WrapMode wrap = MemoWrapMode(text);
    if (wrap == QTextOption::WrapAnywhere)
        setWordWrapMode(wrap);
    setPlainText(shown);
    setWordWrapMode(wrap);
    if (std::all_of(ends.begin(), ends.end(), [&](LineEnd end) { return end == usual; }))
        return;
    // Marking the breaks is part of showing the text, not a step to undo.
    QTextDocument* doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    QTextBlock block = doc->firstBlock();
    for (const LineEnd end : ends) {
        block = block.next();
        if (end == usual)
            continue;
        cursor.setPosition(block.position());
        cursor.setBlockFormat(withLineEnd(cursor.blockFormat(), end, usual));
    }
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(undo);
}

QString DbMemo::text() const
{
    return textBetween(0, document()->characterCount() - 1);
}

QString DbMemo::textBetween(int from, int to) const
{
    const LineEnd usual = crlf_ ? LineEnd::CrLf : LineEnd::Lf;
    QString text;
    if (from >= to)
        return text;
    text.reserve(to - from);
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int start = block.position();
        if (start > from) { // the break before the paragraph lies in the range
            const LineEnd end = lineEndBefore(block);
            text += lineEndText(end == LineEnd::Usual ? usual : end);
        }
        const int a = std::max(from, start);
        const int b = std::min(to, start + block.length() - 1);
        if (b > a)
            text += QStringView(block.text()).sliced(a - start, b - a);
    }
    return text;
}

QMimeData* DbMemo::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(textBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void DbMemo::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText()) {
        FieldControl<QPlainTextEdit>::insertFromMimeData(source);
        return;
    }
    const QString pasted = source->text();
    // Before the text goes in: it is laid out as it is inserted.
    if (wordWrapMode() != QTextOption::WrapAnywhere &&
        MemoWrapMode(pasted) == QTextOption::WrapAnywhere)
        setWordWrapMode(QTextOption::WrapAnywhere);
    const LineEnd usual = crlf_ ? LineEnd::CrLf : LineEnd::Lf;
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    forEachParagraph(
        pasted,
        [&](QStringView piece) {
            if (!piece.isEmpty())
                cursor.insertText(piece.toString());
        },
        [&](LineEnd end) { cursor.insertBlock(withLineEnd(cursor.blockFormat(), end, usual)); });
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void DbMemo::keyPressEvent(QKeyEvent* event)
{
    QTextCursor cursor = textCursor();
    const auto atSoftEnd = [](const QTextCursor& c) {
        return c.atBlockEnd() && isSoft(c.block().next());
    };
    const auto atSoftStart = [](const QTextCursor& c) {
        return c.atBlockStart() && isSoft(c.block());
    };
    if (!isReadOnly()) {
        if (event->matches(QKeySequence::InsertParagraphSeparator) ||
            event->matches(QKeySequence::InsertLineSeparator)) {
            // A new line end, never a soft break copied from the paragraph
            // it splits (nor the line separator Shift+Enter would insert).
            cursor.insertBlock(withLineEnd(cursor.blockFormat(), LineEnd::Usual, LineEnd::Usual));
            setTextCursor(cursor);
            ensureCursorVisible();
            event->accept();
            return;
        }
        const bool backspace =
            event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
        const bool del = event->matches(QKeySequence::Delete);
        if (!cursor.hasSelection() &&
            ((backspace && atSoftStart(cursor)) || (del && atSoftEnd(cursor)))) {
            // The character beside the break goes, not the break.
            if (backspace) {
                while (atSoftStart(cursor))
                    cursor.movePosition(QTextCursor::PreviousCharacter);
                cursor.deletePreviousChar();
            } else {
                while (atSoftEnd(cursor))
                    cursor.movePosition(QTextCursor::NextCharacter);
                cursor.deleteChar();
            }
            setTextCursor(cursor);
            ensureCursorVisible();
            event->accept();
            return;
        }
    }
    // The caret passes a soft break in one step, as the end of a wrapped
    // screen line.
    const bool select = event->matches(QKeySequence::SelectNextChar) ||
                        event->matches(QKeySequence::SelectPreviousChar);
    const auto mode = select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    if (select || !cursor.hasSelection()) {
        if (event->matches(QKeySequence::MoveToNextChar) ||
            event->matches(QKeySequence::SelectNextChar)) {
            if (atSoftEnd(cursor)) {
                while (atSoftEnd(cursor))
                    cursor.movePosition(QTextCursor::NextCharacter, mode);
                setTextCursor(cursor);
            }
        } else if (event->matches(QKeySequence::MoveToPreviousChar) ||
                   event->matches(QKeySequence::SelectPreviousChar)) {
            if (atSoftStart(cursor)) {
                while (atSoftStart(cursor))
                    cursor.movePosition(QTextCursor::PreviousCharacter, mode);
                setTextCursor(cursor);
            }
        }
    }
    FieldControl<QPlainTextEdit>::keyPressEvent(event);
}

void DbMemo::setReadOnly(bool readOnly)
{
    QPlainTextEdit::setReadOnly(readOnly);
    if (readOnly)
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    link()->setReadOnly(readOnly);
}

void DbMemo::setScrollBars(Qt::ScrollBarPolicy horizontal, Qt::ScrollBarPolicy vertical)
{
    setHorizontalScrollBarPolicy(horizontal);
    setVerticalScrollBarPolicy(vertical);
}

} // namespace controls
