// One line of a corvane-cmd script split into its words, the way a shell splits a command:
// blanks separate words, '...' keeps everything literally, "..." keeps everything but \" and
// \\, a backslash outside quotes keeps the next character, and a # at the start of a word
// begins a comment that runs to the end of the line.
#pragma once
#include <QString>
#include <QStringList>

// False, with error set, for an unterminated quote or a line that ends in a backslash.
bool SplitScriptLine(const QString& line, QStringList& words, QString& error);
