// Compares what a dataset holds with what its statement returns from the file
// right now, read on a connection of its own.
#pragma once

#include "data/dataset/Dataset.h"
#include "data/fData/fData.h"
#include "tests/support/ErrorOf.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace listcheck {

using testsupport::errorOf;

// The data module on `path` with its four browse lists open, as at start-up.
inline void openBrowse(data::TDataModule1& dm, const QString& path)
{
    dm.FDConnection1->SetDatabase(path);
    dm.FDQuery1->Open();
    dm.FDQuery2->Open();
    dm.FDQuery3->Open();
    dm.FDQuery4->Open();
}

// The rows `sql` returns, by key column `keyName`, each as its column values.
struct FileRows
{
    QList<qint64> keys; // in statement order
    QHash<qint64, QVariantList> values;
};
FileRows runFresh(const QString& path, const QString& sql, const QVariantMap& params,
                  const QString& keyName);
// Every row of `table` with this key, or an empty list when there is none.
QVariantList rowOf(const QString& path, const QString& table, const QString& keyName, qint64 key);

// The value a detail dataset's parameter takes from its master now.
QVariantMap paramsOf(data::QueryDataset* ds, const QString& param, const QString& masterKey);

// What is wrong with the list, or an empty string: a key held twice, a row
// held that the file no longer has or whose values differ from the file, a
// row held that the statement does not return (unless its key is in
// `ownRows`, rows this list wrote itself), and, once the list has read its
// statement to the end, a row the statement returns that the list lacks.
QString problems(data::QueryDataset* ds, const QString& path, const QString& table,
                 const QVariantMap& params, const QSet<qint64>& ownRows = {});

} // namespace listcheck
