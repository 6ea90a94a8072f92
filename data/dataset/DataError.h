// Every failure of the dataset layer is a DataError whose text is complete
// and user-facing; errors about a dataset read "<dataset name>: <text>".
#pragma once

#include <QString>

#include <stdexcept>

struct sqlite3;

namespace data {

class DataError : public std::runtime_error
{
public:
    explicit DataError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The texts that callers and tests compare against.
inline constexpr const char* kNotInEditMode = "Dataset not in edit or insert mode";
inline constexpr const char* kEmptyDataset = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kClosedDataset = "Cannot perform this operation on a closed dataset";
// How a lock held by another program is reported, whichever call met it.
inline constexpr const char* kDatabaseBusy =
    "database is locked: another program is using the file; try again";

namespace detail {

// SQLite's message for the last failure on `db`; a busy or locked result
// always reads as kDatabaseBusy.
QString sqliteError(sqlite3* db, int rc);
inline bool isBusy(int rc)
{
    return (rc & 0xff) == 5 /* SQLITE_BUSY */ || (rc & 0xff) == 6 /* SQLITE_LOCKED */;
}

} // namespace detail
} // namespace data
