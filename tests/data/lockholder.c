/* Another program on the same database file, for the lock tests. Reads
 * commands from stdin, one per line, and reports on stdout when each is done:
 *   lock        BEGIN EXCLUSIVE, then "locked"
 *   unlock      COMMIT, then "unlocked"
 *   lockfor MS  BEGIN EXCLUSIVE, "locked", hold it MS milliseconds, COMMIT,
 *               "unlocked"
 *   sql TEXT    runs the statements TEXT (one line), then "done"
 * Usage: lockholder DATABASE */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void run(sqlite3* db, const char* sql, const char* report)
{
    if (sqlite3_exec(db, sql, NULL, NULL, NULL) != SQLITE_OK) {
        printf("error %s\n", sqlite3_errmsg(db));
    } else {
        printf("%s\n", report);
    }
    fflush(stdout);
}

int main(int argc, char** argv)
{
    sqlite3* db = NULL;
    char line[1024];
    if (argc != 2 || sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK)
        return 2;
    while (fgets(line, sizeof line, stdin)) {
        if (strncmp(line, "sql ", 4) == 0) {
            line[strcspn(line, "\n")] = '\0';
            run(db, line + 4, "done");
        } else if (strncmp(line, "lockfor ", 8) == 0) {
            run(db, "BEGIN EXCLUSIVE", "locked");
            sqlite3_sleep(atoi(line + 8));
            run(db, "COMMIT", "unlocked");
        } else if (strncmp(line, "lock", 4) == 0) {
            run(db, "BEGIN EXCLUSIVE", "locked");
        } else if (strncmp(line, "unlock", 6) == 0) {
            run(db, "COMMIT", "unlocked");
        }
    }
    sqlite3_close(db);
    return 0;
}
