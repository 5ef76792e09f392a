/*
 * Checks what was entered for a command's arguments and joins the accepted values into one line of
 * text. BuildCommandLine starts from the command string and asks CreateArgumentString for each
 * value; an empty result means refusal, with the reasons appended to the caller's messages.
 * InputsFromValues uses DropDownEntries to turn displayed texts into selections, and CommandText
 * puts the prefix and the line end around a built line. Accepted text goes on exactly as typed, as
 * numbers are parsed just for their range checks.
 */
#include "CommandLine.h"

#include "BuildTreeCtrlXML.h"
#include "common/Trace.h"

#include <QRegularExpression>


namespace {

// Blanks may surround a number; they are sent as typed.
const QRegularExpression& IntegerSyntax()
{
    static const QRegularExpression re(QStringLiteral("^[ \\t]*[+-]?[0-9]+[ \\t]*$"));
    return re;
}

const QRegularExpression& DecimalSyntax()
{
    // At least one digit is needed before or after the point: "5.", ".5" and "1e-3" pass, "." and
    // "e5" do not.
    static const QRegularExpression re(
        QStringLiteral("^[ \\t]*[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?[ \\t]*$"));
    return re;
}

constexpr const char* kNotANumber = "Argument %d is not valid.  Value must be a number.";

QString Formatted(const char* format, int n, int limit) { return QString::asprintf(format, n, limit); }
// The overload decides the type that reaches asprintf, which converts nothing itself: an int limit
// needs a %d format, a double limit %lf.
QString Formatted(const char* format, int n, double limit) { return QString::asprintf(format, n, limit); }

} // namespace

QString CCommandLineBuilder::CreateArgumentString(const CCommandNode* command, int index, const CArgumentInput& input,
                                                  QStringList& messages)
{
    const CCommandArgument* arg = command ? command->GetArgument(index) : nullptr;
    if (!arg) {
        TRACE("Bad call to CCommandView::CreateArgumentString!!!!!!!\n");
        return QString();
    }
    const QString& text = input.strText;
    const int n = index + 1;
    // Stands before the number patterns because their $ also matches ahead of a final line feed,
    // so "5\n" would pass as a number. A drop-down is exempt as its strText is not used; its
    // option value is checked in its own case.
    if (arg->GetKind() != ARG_DROPDOWN && HasControlCharacters(text)) {
        messages << QString::asprintf("Argument %d is not valid.  It can't contain line breaks or control characters.", n);
        return QString();
    }
    switch (arg->GetKind()) {
    case ARG_INT: {
        const auto* a = static_cast<const CIntegerArgument*>(arg);
        // Not a number at all ("5abc", "1e9"): refused before any reading could cut it short.
        // An empty box reads as 0 and meets the range checks; it is never sent.
        if (!text.isEmpty() && !IsIntegerText(text)) {
            messages << QString::asprintf(kNotANumber, n);
            return QString();
        }
        // Saturates where C's atoi would wrap, so a huge number cannot pass as a small one.
        const int v = CBuildTreeCtrlXML::AtoI(text);
        // With limits 1 to 4, "9" fails the upper check and an empty box, read as 0, fails this
        // one. With limits -5 to 5 the empty box passes both and comes back as empty text, which
        // BuildCommandLine refuses.
        if (v < a->GetMinValue()) {
            messages << Formatted("Argument %d is not valid.  Value must be greater than or equal to %d.", n,
                                  a->GetMinValue());
            return QString();
        }
        if (v > a->GetMaxValue()) {
            messages << Formatted("Argument %d is not valid.  Value must be less than or equal to %d.", n,
                                  a->GetMaxValue());
            return QString();
        }
        return text;
    }
    case ARG_DOUBLE: {
        const auto* a = static_cast<const CDoubleArgument*>(arg);
        // strtod would also read "0x20", "inf" and "nan"; the instrument reads decimals only.
        if (!text.isEmpty() && !IsDecimalNumberText(text)) {
            messages << QString::asprintf(kNotANumber, n);
            return QString();
        }
        const double d = CBuildTreeCtrlXML::AtoF(text);
        if (d < a->GetMinValue()) {
            messages << Formatted("Argument %d is not valid.  Value must be greater than %lf.", n, a->GetMinValue());
            return QString();
        }
        if (d > a->GetMaxValue()) {
            messages << Formatted("Argument %d is not valid.  Value must be less than %lf.", n, a->GetMaxValue());
            return QString();
        }
        return text;
    }
    case ARG_STRING: {
        const auto* a = static_cast<const CStringArgument*>(arg);
        // Both limits are compared with the number of bytes LineBytes gives, not with the length
        // of the QString. A negative maximum means no upper limit.
        const qsizetype bytes = LineBytes(text).size();
        if (bytes < a->GetMinLength()) {
            messages << Formatted("Argument %d is not valid.  String must have at least %d characters.", n,
                                  a->GetMinLength());
            return QString();
        }
        if (a->GetMaxLength() >= 0 && bytes > a->GetMaxLength()) {
            messages << Formatted("Argument %d is not valid.  String can't have more than %d characters.", n,
                                  a->GetMaxLength());
            return QString();
        }
        return text;
    }
    case ARG_DROPDOWN: {
        if (input.nSelected < 0) {
            messages << QString::asprintf("Please make a selection for argument #%d.", n);
            return QString();
        }
        // A selection without an option gives an empty value, which BuildCommandLine refuses.
        const QString value = input.pOption ? input.pOption->GetValue() : QString();
        // A command file's option value is held to the same rule as a typed one.
        if (HasControlCharacters(value)) {
            messages << QString::asprintf("Argument %d is not valid.  It can't contain line breaks or control characters.", n);
            return QString();
        }
        return value;
    }
    default:
        return QString();
    }
}

QString CCommandLineBuilder::BuildCommandLine(const CCommandNode* command, const CArgumentInput inputs[2],
                                              QStringList& messages, int* refused)
{
    // Set before anything else, so -1 on return means that no argument was refused, also when a
    // null command gives an empty line.
    if (refused)
        *refused = -1;
    if (!command)
        return QString();
    QString line = command->GetCommandString();
    // The first refusal ends the loop, so later arguments are not checked and add no messages.
    // inputs must hold an entry for each argument of the command.
    for (int i = 0; i < command->GetArgumentCount() && i < MAX_COMMAND_ARGUMENTS; ++i) {
        const QString value = CreateArgumentString(command, i, inputs[i], messages);
        if (value.isEmpty()) {
            // A value is never sent empty, whether or not its check said why.
            messages << QString::asprintf("Argument #%d is not valid.", i + 1);
            if (refused)
                *refused = i;
            return QString();
        }
        // The first value is joined straight to the command string, so a separator there has to be
        // part of that string: "R" with "5" and "7" gives "R5,7".
        if (i > 0)
            line += QLatin1Char(',');
        line += value;
    }
    return line;
}

bool CCommandLineBuilder::HasControlCharacters(const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\t'))
            continue;
        // Other_Control covers CR, LF and NUL; U+2028 and U+2029 have categories of their own. A
        // tab is Other_Control too, which is why it is let through first.
        const QChar::Category k = c.category();
        if (k == QChar::Other_Control || k == QChar::Separator_Line || k == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

bool CCommandLineBuilder::IsIntegerText(const QString& text) { return IntegerSyntax().match(text).hasMatch(); }

bool CCommandLineBuilder::IsDecimalNumberText(const QString& text) { return DecimalSyntax().match(text).hasMatch(); }

QString CCommandLineBuilder::CommandText(const QString& prefix, const QString& line)
{
    return prefix + line + QStringLiteral("\r\n");
}

// Texts and pointers are added in step, so entry i belongs to (*data)[i]. That holds only when
// data comes in empty, since it is appended to.
QStringList CCommandLineBuilder::DropDownEntries(const CDropDownArgument& arg, std::vector<const CDropDownOption*>* data)
{
    QStringList entries;
    for (int i = 0; i < arg.GetOptionCount(); ++i) {
        if (const CDropDownOption* o = arg.GetOption(i)) {
            entries << o->DisplayText();
            if (data)
                data->push_back(o);
        }
    }
    return entries;
}

bool CCommandLineBuilder::InputsFromValues(const CCommandNode* command, const QStringList& values,
                                           CArgumentInput inputs[2], int& badIndex, QStringList& entries)
{
    for (int i = 0; i < MAX_COMMAND_ARGUMENTS; ++i) {
        const bool given = values.size() > i;
        const QString value = given ? values[i] : QString();
        inputs[i] = CArgumentInput();
        const CCommandArgument* arg = command ? command->GetArgument(i) : nullptr;
        if (!arg || !IsDropDownArgumentKind(arg->GetKind())) {
            // Text and numbers are taken over unchecked; CreateArgumentString judges them when the
            // line is built.
            inputs[i].strText = value;
            continue;
        }
        std::vector<const CDropDownOption*> options;
        const QStringList shown = DropDownEntries(*static_cast<const CDropDownArgument*>(arg), &options);
        // The text must equal an entry exactly, and the first of two equal entries wins. Without a
        // value the first entry is selected, or -1 when there are none, which CreateArgumentString
        // refuses.
        const int index = given ? int(shown.indexOf(value)) : (shown.isEmpty() ? -1 : 0);
        if (given && index < 0) {
            // badIndex and entries are written only on this path, and inputs after the bad one
            // keep what they held before the call.
            badIndex = i;
            entries = shown;
            return false;
        }
        inputs[i].nSelected = index;
        inputs[i].pOption = index >= 0 ? options[size_t(index)] : nullptr;
    }
    return true;
}
