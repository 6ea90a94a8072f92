// The backups that the program makes of its collection (backup/ beside it):
// listing them and putting one back in place of the collection.
#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace dbtool {

struct BackupInfo
{
    QString path;
    QString fileName;
    QDate date;
    qint64 bytes = 0;
    qint64 aphorisms = -1; // -1: the file cannot be read as a catalogue
    QString problem;       // why not, when aphorisms is -1
};

// The backups of `database`, oldest first, each with its aphorism count.
QList<BackupInfo> listBackups(const QString& database);

// Throws Failure unless `path` is an intact catalogue database:
// PRAGMA integrity_check says "ok" and the four tables are there.
// Returns its number of aphorisms.
qint64 checkBackup(const QString& path);

struct RestoreResult
{
    QString restoredFrom; // the backup that is now the collection
    QString movedAside;   // where a copy of the replaced collection is kept; empty if none
    qint64 aphorisms = 0;
};

// Replaces the collection `database` with a copy of `backup` (a path, or a
// file name in the backup folder). Checks the backup first, refuses while
// the program has the collection open, and keeps a copy of the replaced
// collection as one more dated backup. A `database` that is a link is
// replaced where it points. The collection is replaced in one rename: at
// every moment, even if the tool is killed, a complete `database` exists,
// either the old one or the new one. On any failure it is left as it was.
RestoreResult restoreBackup(const QString& database, const QString& backup, const QDate& today);

} // namespace dbtool
