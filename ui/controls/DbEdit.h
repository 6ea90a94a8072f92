// Text controls bound to one field of a data source's dataset.
//
// They show the current row's value (empty with no row or a closed dataset).
// Editable, the first keystroke that changes the text starts editing the
// record (DataSource::Edit); the typed text stays in the control until it
// loses the focus or the dataset asks for it (updateRecord, before a post),
// and is then written with Field::SetAsString. Read-only, the text can be
// selected and copied but never changes the data.
#pragma once

#include "data/dataset/DataSource.h"

#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextOption>

#include <functional>

namespace controls {

// The binding shared by DbEdit and DbMemo: which field, what the control
// holds that the record has not yet received, and when to show the record
// anew.
class FieldLink : public QObject
{
    Q_OBJECT
public:
    // getText/setText read and fill the control without marking it modified.
    FieldLink(QWidget* control, std::function<QString()> getText,
              std::function<void(const QString&)> setText);

    void setDataSource(data::DataSource* source);
    data::DataSource* dataSource() const;
    void setField(const QString& field);
    QString field() const;

    void setReadOnly(bool readOnly);
    bool isReadOnly() const;

    // The text differs from the record and has not been written yet.
    bool isDirty() const;
    // The control's text changed by the user: starts the edit when needed.
    void userEdited();
    // Writes the held text into the record now (focus lost, or asked by the
    // dataset). True when nothing was held or it was written.
    bool writeBack();
    // Shows the record's value, dropping held text.
    void refresh();
    // The control's text as it would be written.
    QString text() const { return getText_(); }

Q_SIGNALS:
    void dataError(const QString& message);

private:
    void attach();
    void detach();
    void onRecordMoved();
    void onStateChanged(data::DatasetState state);
    void onFieldChanged(int column);
    void onRowChanged(int row);
    data::QueryDataset* dataset() const;
    int fieldIndex() const;
    QString recordText() const;

    QWidget* control_;
    std::function<QString()> getText_;
    std::function<void(const QString&)> setText_;
    QPointer<data::DataSource> source_;
    QPointer<data::QueryDataset> dataset_;
    QString field_;
    bool readOnly_ = false;
    bool dirty_ = false;
    bool filling_ = false; // the control is being filled from the record
    bool ownCall_ = false; // our own Edit or write is running
};

// What DbEdit and DbMemo share around their FieldLink: the binding calls,
// and the typed text written back when the focus leaves the control.
template <class Widget> class FieldControl : public Widget
{
public:
    void setDataSource(data::DataSource* source) { link_->setDataSource(source); }
    data::DataSource* dataSource() const { return link_->dataSource(); }
    void setDataField(const QString& field) { link_->setField(field); }
    QString dataField() const { return link_->field(); }
    FieldLink* link() const { return link_; }

protected:
    explicit FieldControl(QWidget* parent) : Widget(parent) {}
    // Set once, by the constructor of the control.
    void setLink(FieldLink* link) { link_ = link; }
    void focusOutEvent(QFocusEvent* event) override
    {
        link_->writeBack();
        Widget::focusOutEvent(event);
    }

private:
    FieldLink* link_ = nullptr;
};

class DbEdit : public FieldControl<QLineEdit>
{
    Q_OBJECT
public:
    explicit DbEdit(QWidget* parent = nullptr);

    void setReadOnly(bool readOnly); // hides QLineEdit::setReadOnly
};

// Multi-line: wraps at the control's width, Enter makes a line break, Tab
// moves the focus on (setTabChangesFocus), scroll bars as set.
// The longest run of characters without a blank that a memo still wraps at
// word boundaries; a text holding a longer one is wrapped anywhere.
constexpr qsizetype kLongestWordWrapped = 1000;
qsizetype LongestUnbrokenRun(const QString& text);
// How a memo wraps `text`: at word boundaries (or anywhere, within a word
// longer than the line), unless the text holds a run without blanks longer
// than kLongestWordWrapped, which is wrapped anywhere.
QTextOption::WrapMode MemoWrapMode(const QString& text);
// The longest line a memo holds as one paragraph of its document. A longer
// one is held as several paragraphs joined by soft breaks, which show as the
// start of a new screen line and are no part of the text: the memo's text,
// a copy and the value written hold the line whole. The view then lays out
// only the paragraphs it shows, not the whole line at every change.
constexpr qsizetype kLongestMemoBlock = 4096;

class DbMemo : public FieldControl<QPlainTextEdit>
{
    Q_OBJECT
public:
    explicit DbMemo(QWidget* parent = nullptr);

    void setReadOnly(bool readOnly); // hides QPlainTextEdit::setReadOnly
    void setScrollBars(Qt::ScrollBarPolicy horizontal, Qt::ScrollBarPolicy vertical);
    // The text shown, with the line ends of the stored value, without the
    // soft breaks.
    QString text() const;
    // The part of text() between two positions of the document.
    QString textBetween(int from, int to) const;

protected:
    // Pasted text goes in with its own line ends, its long lines held as the
    // memo holds a stored one; a paste holding a long run without blanks is
    // wrapped anywhere, as a stored text holding one is.
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    // Enter makes a line end of the text's kind; Backspace, Delete and the
    // caret step over a soft break as over nothing.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fill(const QString& text);
    bool crlf_ = false; // the stored value's lines end with CR LF
};

} // namespace controls
