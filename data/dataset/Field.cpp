/*
 * Reads and writes one column of its dataset's current row. Reads go through QueryDataset::Value
 * at RecNo, so a pending change shows. Writes go to the dataset's pending change through
 * setPendingValue. Both integer getters share wholeNumber, which checks the range and throws
 * DataError.
 */
#include "data/dataset/Field.h"

#include "data/dataset/DataError.h"
#include "data/dataset/QueryDataset.h"
#include "data/dataset/QueryDatasetImpl.h"

#include <cmath>
#include <limits>

namespace data {

QString Field::FieldName() const
{
    return ds_->FieldNameAt(index_);
}

FieldType Field::DataType() const
{
    return ds_->FieldTypeAt(index_);
}

bool Field::IsNull() const
{
    return AsVariant().isNull();
}

QVariant Field::AsVariant() const
{
    // A closed dataset, a column out of range or no current row gives a null QVariant here.
    return ds_->Value(ds_->RecNo(), index_);
}

QString Field::AsString() const
{
    const QVariant v = AsVariant();
    if (v.isNull())
        return {};
    // Blob bytes are decoded as UTF-8 rather than by QVariant's own conversion.
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

QByteArray Field::AsUtf8() const
{
    const QueryDataset::Impl& d = *ds_->d;
    const int row = ds_->RecNo();
    // A value set in the current row's pending change wins over the stored cell, so the stored
    // bytes are used only when nothing is pending for this column.
    const bool pending = row == d.cur && d.edit.isSet(index_);
    if (d.active && !pending && row >= 0 && row < d.rows.size() && index_ >= 0 &&
        index_ < ds_->FieldCount()) {
        const detail::Cell cell = detail::cellAt(d.rows.at(row), index_);
        if (cell.tag == detail::CellTag::Text || cell.tag == detail::CellTag::Blob)
            return QByteArray(cell.bytes, qsizetype(cell.size));
    }
    // Numbers, NULL and pending values take the QString route.
    return AsString().toUtf8();
}

qint64 Field::wholeNumber(qint64 lo, qint64 hi) const
{
    const QVariant v = AsVariant();
    if (v.isNull())
        return 0;
    bool ok = true;
    qint64 whole = 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        whole = v.toLongLong();
        break;
    case QMetaType::Double: {
        // Checked before the conversion: a double beyond the range has no
        // defined conversion at all.
        const double real = v.toDouble();
        // The bounds are widened by one because the cast truncates toward zero: with lo =
        // -2147483648, the real -2147483648.7 passes and becomes -2147483648.
        ok = std::isfinite(real) && real > double(lo) - 1.0 && real < double(hi) + 1.0;
        whole = ok ? qint64(real) : 0;
        break;
    }
    default: {
        // Text that is no whole number reads as 0; one beyond the range fails.
        whole = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            return 0;
        break;
    }
    }
    // Integers stored beyond the range also end here: a LongLong of 3000000000 read by AsInteger
    // throws.
    if (!ok || whole < lo || whole > hi)
        throw DataError(QStringLiteral("%1: Value %2 of field '%3' is outside the range of a "
                                       "whole number")
                            .arg(ds_->Name(), v.toString(), FieldName()));
    return whole;
}

qint32 Field::AsInteger() const
{
    // The narrowing cast keeps every bit, because wholeNumber has already held the value to 32
    // bits.
    return qint32(
        wholeNumber(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

qint64 Field::AsLargeInt() const
{
    return wholeNumber(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

void Field::SetAsVariant(const QVariant& value)
{
    ds_->setPendingValue(index_, value);
}

void Field::SetAsString(const QString& value)
{
    SetAsVariant(QVariant(value));
}

void Field::SetAsInteger(qint32 value)
{
    SetAsVariant(QVariant(int(value)));
}

void Field::SetAsLargeInt(qint64 value)
{
    SetAsVariant(QVariant(value));
}

} // namespace data
