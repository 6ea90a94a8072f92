// A handle on one column of a dataset's current row; cheap to copy.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace data {

class QueryDataset;

enum class FieldType { Unknown, AutoInc, Integer, Float, String, Memo, Blob };

// Reading a NULL (or any field while the dataset has no current row) gives
// "", 0 or a null QVariant. Writing needs a pending change (Edit, Insert or
// Append).
class Field
{
public:
    Field(QueryDataset* ds, int index) : ds_(ds), index_(index) {}

    int Index() const { return index_; }
    QString FieldName() const;
    FieldType DataType() const;
    bool IsAutoInc() const { return DataType() == FieldType::AutoInc; }
    bool IsNull() const;

    QString AsString() const;
    // The text AsString() gives, as UTF-8 bytes. Stored text comes as stored,
    // without a trip through UTF-16 (bytes that are no UTF-8 stay as they
    // are, where AsString() shows U+FFFD): for writing many rows out.
    QByteArray AsUtf8() const;
    qint32 AsInteger() const; // DataError when the value lies outside 32 bits
    // The same in 64 bits, the range of SQLite's integers and keys: every
    // key is read this way.
    qint64 AsLargeInt() const;
    QVariant AsVariant() const;

    void SetAsString(const QString& value);
    void SetAsInteger(qint32 value);
    void SetAsLargeInt(qint64 value);
    void SetAsVariant(const QVariant& value); // a null QVariant stores NULL

private:
    qint64 wholeNumber(qint64 lo, qint64 hi) const;

    QueryDataset* ds_;
    int index_;
};

} // namespace data
