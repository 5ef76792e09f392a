// The argument checks and the command line of the command panel, without any widget: the
// panel reads its argument rows into CArgumentInput and calls these, and corvane-cmdcheck
// runs the very same code to show command-file authors what the panel would send.
//
// Values are sent exactly as typed; the numeric reading (C atoi / atof) is used only for the
// range check, after the text has been found to be a number at all ("Value must be a number."
// when not). An empty value reads as 0 for the range check and is never sent. A value is sent
// as its UTF-8 bytes, so a string's length is counted in those bytes, which is what the
// instrument receives. A value never holds a line break or another control character (TAB excepted): the
// instrument would read what follows it as a command of its own.
#pragma once
#include "CommandSetModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// What one argument row holds when Execute is pressed.
struct CArgumentInput {
    QString strText;                      // the value box's text (read for every kind)
    int nSelected = -1;                   // the list's selected entry; below 0: none
    const CDropDownOption* pOption = nullptr;  // the selected entry's data; null: none
};

class CCommandLineBuilder {
public:
    CCommandLineBuilder() = delete;

    // The accepted text of argument `index` (0 or 1) of command, or empty when refused or
    // not to be had. A refusal with a reason of its own appends that message to messages.
    static QString CreateArgumentString(const CCommandNode* command, int index, const CArgumentInput& input,
                                        QStringList& messages);

    // The command string followed by the accepted values ("," between two), or empty when no
    // command is given or an argument was refused; then messages holds, in order, what the
    // user is told (the reason, then "Argument #%d is not valid.") and later arguments were
    // not looked at. inputs holds the two rows. refused (may be null) gets the index of the
    // refused argument, else -1.
    static QString BuildCommandLine(const CCommandNode* command, const CArgumentInput inputs[2],
                                    QStringList& messages, int* refused = nullptr);

    // True when text holds a character the instrument could take for the end of a line or
    // another control: C0 controls except TAB, DEL, C1 controls, Unicode line and paragraph
    // separators.
    static bool HasControlCharacters(const QString& text);
    // An INT value: optional sign and decimal digits, blanks (space, TAB) around it allowed.
    static bool IsIntegerText(const QString& text);
    // A DOUBLE value: optional sign, decimal digits with an optional fraction (".5" and "5."
    // too) and an optional exponent, blanks around it allowed. No hex, "inf" or "nan".
    static bool IsDecimalNumberText(const QString& text);

    // The text handed to the terminal window: prefix, line, CR LF.
    static QString CommandText(const QString& prefix, const QString& line);
    // The bytes that text puts on the line.
    static QByteArray LineBytes(const QString& text) { return text.toUtf8(); }

    // The entry a drop-down list shows for option slot i of arg (alias, else value), in list
    // order; entries are numbered from 0 over the filled slots.
    static QStringList DropDownEntries(const CDropDownArgument& arg, std::vector<const CDropDownOption*>* data = nullptr);

    // The two rows as the panel holds them after the user gave values (at most two): a typed
    // value as given; for a drop-down argument the entry whose shown text is the value, or the
    // first entry when the value is left out (the panel selects it). False when a value names
    // no entry of its list: badIndex gets the argument index and entries the list shown.
    static bool InputsFromValues(const CCommandNode* command, const QStringList& values, CArgumentInput inputs[2],
                                 int& badIndex, QStringList& entries);
};
