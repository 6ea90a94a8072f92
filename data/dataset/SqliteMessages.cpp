/*
 * Turns a SQLite failure into a Russian text for the user. The connection-based overload first
 * swaps in the connection's extended code, then the two-argument one switches on the primary code
 * in the low byte. Constraint failures are split further by their extended code in constraint().
 * SQLITE_ERROR goes to statement(), which reads SQLite's English message for the offending word or
 * name. after() cuts that name off the end of a message.
 */
#include "data/dataset/SqliteMessages.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace data {

namespace {

// The part of `message` after `lead` ("UNIQUE constraint failed: TB1.NAME"
// gives "TB1.NAME"), or an empty text when the message does not start so.
QString after(const QString& message, QLatin1String lead)
{
    // A message that starts with the lead but has nothing after it also gives an empty text, which
    // callers treat as having no name to show.
    return message.startsWith(lead) ? message.mid(lead.size()).trimmed() : QString();
}

// Switches on the full extended code, so a bare SQLITE_CONSTRAINT with no extended kind falls to
// the general text.
QString constraint(int rc, const QString& message)
{
    switch (rc) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: {
        const QString columns = after(message, QLatin1String("UNIQUE constraint failed:"));
        // When the message does not start with the UNIQUE lead, the word "ключа" stands in for the
        // column names.
        return QStringLiteral("такая запись уже есть: значение поля %1 не может повторяться; "
                              "ничего не сохранено")
            .arg(columns.isEmpty() ? QStringLiteral("ключа") : columns);
    }
    case SQLITE_CONSTRAINT_NOTNULL: {
        const QString column = after(message, QLatin1String("NOT NULL constraint failed:"));
        return QStringLiteral("поле %1 должно быть заполнено; ничего не сохранено").arg(column);
    }
    case SQLITE_CONSTRAINT_CHECK:
        return QStringLiteral("значение не подходит для этого поля коллекции; ничего не "
                              "сохранено");
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        return QStringLiteral("запись связана с другими записями коллекции; ничего не "
                              "сохранено");
    case SQLITE_CONSTRAINT_TRIGGER:
        // The collection's own rule, in the words its author gave it.
        return message;
    default:
        return QStringLiteral("коллекция не принимает такое изменение; ничего не сохранено");
    }
}

// A failure of a statement's text: free SQL typed in the search window.
QString statement(const QString& message)
{
    // The greedy capture runs to the last quote before ": syntax error", so a token that itself
    // holds quotes is kept whole.
    static const QRegularExpression near(QStringLiteral("^near \"(.*)\": syntax error$"));
    if (const auto m = near.match(message); m.hasMatch())
        return QStringLiteral("ошибка в записи запроса рядом с «%1»").arg(m.captured(1));
    const struct
    {
        const char* lead;
        const char* russian;
    } named[] = {
        {"no such table:", "в коллекции нет таблицы %1"},
        {"no such column:", "нет столбца %1"},
        {"no such function:", "нет функции %1"},
        {"ambiguous column name:", "столбец %1 есть в нескольких таблицах запроса: укажите "
                                   "таблицу"},
        {"wrong number of arguments to function", "неверное число аргументов функции %1"},
    };
    // The first lead with a non-empty rest wins; the rest is cut at its first '(' ("wrong number
    // of arguments to function foo()" gives "foo").
    for (const auto& n : named) {
        const QString rest = after(message, QLatin1String(n.lead));
        if (!rest.isEmpty())
            return QString::fromUtf8(n.russian).arg(rest.section(QLatin1Char('('), 0, 0).trimmed());
    }
    if (message == QLatin1String("incomplete input"))
        return QStringLiteral("запрос не закончен");
    if (message == QLatin1String("not authorized"))
        return QStringLiteral("такое действие в запросе не разрешено");
    // Any other message is shown as SQLite gave it, in brackets.
    return QStringLiteral("ошибка в запросе (%1)").arg(message);
}

} // namespace

QString RussianSqliteMessage(int rc, const QString& message)
{
    // The primary code sits in the low byte of an extended code: SQLITE_CONSTRAINT_UNIQUE is 2067,
    // and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral(
            "коллекция занята другой программой, повторите через несколько секунд");
    case SQLITE_READONLY:
        // Only the moved-file case gets its own text; other read-only kinds share the next one.
        if (rc == SQLITE_READONLY_DBMOVED)
            return QStringLiteral("файл коллекции перемещён или удалён, пока программа "
                                  "работала; ничего не сохранено");
        return QStringLiteral("файл коллекции защищён от записи; ничего не сохранено");
    case SQLITE_CONSTRAINT:
        return constraint(rc, message);
    case SQLITE_MISMATCH:
        return QStringLiteral("значение не того вида для этого поля (например, текст там, где "
                              "нужно число); ничего не сохранено");
    case SQLITE_FULL:
        return QStringLiteral("диск заполнен: освободите место; ничего не сохранено");
    case SQLITE_IOERR:
        return QStringLiteral("ошибка чтения или записи файла коллекции: диск или носитель "
                              "недоступен");
    case SQLITE_CANTOPEN:
        return QStringLiteral("файл коллекции не удаётся открыть");
    case SQLITE_NOTADB:
        return QStringLiteral("файл не является коллекцией афоризмов (базой данных SQLite)");
    case SQLITE_CORRUPT:
        return QStringLiteral("файл коллекции повреждён");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("такое действие в запросе не разрешено");
    case SQLITE_NOMEM:
        return QStringLiteral("не хватает памяти");
    case SQLITE_TOOBIG:
        return QStringLiteral("текст или запрос слишком велик");
    case SQLITE_INTERRUPT:
        return QStringLiteral("запрос остановлен");
    case SQLITE_SCHEMA:
        return QStringLiteral("устройство коллекции изменилось во время запроса; повторите");
    case SQLITE_RANGE:
        return QStringLiteral("в запросе нет параметра с таким номером");
    case SQLITE_ERROR:
        return statement(message);
    default:
        // Codes not named above keep their number and the English message, so the cause stays
        // traceable.
        return QStringLiteral("ошибка SQLite %1 (%2)").arg(rc).arg(message);
    }
}

QString RussianSqliteMessage(sqlite3* db, int rc)
{
    // With no connection there is no sqlite3_errmsg, only SQLite's generic text for the code, so
    // no table or column names can be shown.
    if (!db)
        return RussianSqliteMessage(rc, QString::fromUtf8(sqlite3_errstr(rc)));
    // The extended code names the kind of constraint; the connection keeps it
    // for the same failure even when the caller has only the primary one.
    const int extended = sqlite3_extended_errcode(db);
    // The extended code is taken only when its primary family matches rc: 19 with a stored 2067
    // becomes 2067, but a stored code from another family leaves the caller's rc unchanged.
    if ((extended & 0xff) == (rc & 0xff))
        rc = extended;
    return RussianSqliteMessage(rc, QString::fromUtf8(sqlite3_errmsg(db)));
}

} // namespace data
