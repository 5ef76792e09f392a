/*
 * Splits a line in one pass, gathering characters in word and adding it to words at a blank or at
 * the line's end. Pieces that touch join up, so ab'c d' is the single word "abc d". After an
 * error, words still holds what was split before it, so use it only when the result is true.
 */
#include "ScriptLine.h"

bool SplitScriptLine(const QString& line, QStringList& words, QString& error)
{
    words.clear();
    QString word;
    bool inWord = false;  // a word has started, even an empty one ('')
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Carriage return counts as a blank, which lets scripts with CR LF line ends work.
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else if (c == QLatin1Char('#') && !inWord) {
            break;
        } else if (c == QLatin1Char('\'')) {
            const qsizetype end = line.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                error = QStringLiteral("unterminated '");
                return false;
            }
            word += line.mid(i + 1, end - i - 1);
            inWord = true;
            // Onto the closing quote; the loop's own step goes past it.
            i = end;
        } else if (c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            for (; j < line.size() && line[j] != QLatin1Char('"'); ++j) {
                // Skips the backslash, so the character after it is added below without being
                // taken for the closing quote.
                if (line[j] == QLatin1Char('\\') && j + 1 < line.size() &&
                    (line[j + 1] == QLatin1Char('"') || line[j + 1] == QLatin1Char('\\')))
                    ++j;
                word += line[j];
            }
            if (j >= line.size()) {
                error = QStringLiteral("unterminated \"");
                return false;
            }
            inWord = true;
            i = j;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 >= line.size()) {
                error = QStringLiteral("the line ends in a backslash");
                return false;
            }
            word += line[++i];
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return true;
}
