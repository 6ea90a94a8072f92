// Records what writes on a connection change and hands it over as a
// changeset, byte for byte the one SQLite's session extension would build
// for the same writes, so that sqlite3changeset_invert and _apply take it
// back and do it again with their usual conflict checks.
//
// Why not a session per step: a session learns each table's columns and
// primary key anew (PRAGMA table_info) when it first sees the table, and
// again, with a SELECT of the row by its key, when it builds the changeset:
// four statements parsed for every post, several times what the post
// itself costs the CPU. SQLite offers no way to reset a session, so one
// kept for the run would gather every step into one. The capture here keeps
// those statements for the connection's life instead.
//
// It works as a session does: the pre-update hook gives each changed row's
// key and, the first time the row changes, its values before; at the end
// each row is read as it is now. A statement or transaction rolled back
// thus leaves nothing in the changeset, an update that changed no value
// neither, and a row inserted and deleted again neither. Like sessions,
// only tables of the main database with a PRIMARY KEY are recorded.
#pragma once

#include <QByteArray>

#include <memory>

struct sqlite3;

namespace data {

class ChangeCapture
{
public:
    ChangeCapture();
    ~ChangeCapture();
    ChangeCapture(const ChangeCapture&) = delete;
    ChangeCapture& operator=(const ChangeCapture&) = delete;

    // Starts recording the changes made on db. The connection has one
    // pre-update hook: no session may be open on it meanwhile.
    void Begin(sqlite3* db);
    // Stops recording and returns the changeset; empty when nothing changed.
    // False when the changes could not be recorded (no memory, a table's
    // columns changed meanwhile, a row could not be read): the changeset
    // would not take back what the writes did.
    bool End(QByteArray* changeset);
    bool Recording() const;

    // Lets go of the statements kept for the connection, before it closes.
    void Release();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace data
