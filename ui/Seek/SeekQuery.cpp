/*
 * Builds the SQL text the search window runs from its words and author fields, each trimmed with
 * TrimControls and turned into a LIKE condition on TB4; with both fields blank it gives the
 * statement for the whole collection.
 */
#include "ui/Seek/SeekQuery.h"

#include "ui/common/TrimControls.h"

namespace seek {

const QString kAllAforizms = QStringLiteral("SELECT * FROM TB4");

QString QueryText(const QString& words, const QString& author)
{
    const QString w = TrimControls(words);
    const QString a = TrimControls(author);
    QString wordsCondition;
    if (!w.isEmpty()) {
        QString pattern = w.toLower();
        // The words are the inside of a string literal, as the author is:
        // an apostrophe typed is one to find, never the literal's end.
        pattern.replace(QLatin1Char('\''), QStringLiteral("''"));
        // Runs after the apostrophes are doubled, so the quotes it adds stay live. Example:
        // "Love+Life" becomes (AFORIZM like '%love %' AND AFORIZM like '% life%'); the blanks mean
        // each word must meet a space on its inner side.
        pattern.replace(QLatin1Char('+'), QStringLiteral(" %' AND AFORIZM like '% "));
        wordsCondition = QStringLiteral("(AFORIZM like '%") + pattern + QStringLiteral("%')");
    }
    QString authorCondition;
    if (!a.isEmpty()) {
        // The author is not lowered as the words are. Its percent signs are added before the
        // doubling, which is harmless since they hold no apostrophe.
        QString literal = QLatin1Char('%') + a + QLatin1Char('%');
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        authorCondition =
            QStringLiteral("(AUTHOR like ") + QLatin1Char('\'') + literal + QStringLiteral("')");
    }
    QString conditions;
    // With both fields set, the author condition comes first, joined by "and".
    if (!a.isEmpty() && !w.isEmpty())
        conditions = QLatin1Char(' ') + authorCondition + QStringLiteral(" and ") + wordsCondition;
    else if (!a.isEmpty())
        conditions = QLatin1Char(' ') + authorCondition;
    else if (!w.isEmpty())
        conditions = QLatin1Char(' ') + wordsCondition;
    if (conditions.isEmpty())
        return kAllAforizms;
    return QStringLiteral("SELECT * FROM TB4 WHERE ") + conditions;
}

} // namespace seek
