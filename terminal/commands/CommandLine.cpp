#include "CommandLine.h"

#include "BuildTreeCtrlXML.h"
#include "common/Trace.h"

#include <cmath>

namespace {

QString Formatted(const char* format, int n, int limit) { return QString::asprintf(format, n, limit); }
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
    switch (arg->GetKind()) {
    case ARG_INT: {
        const auto* a = static_cast<const CIntegerArgument*>(arg);
        // Saturates where C's atoi would wrap, so a huge number cannot pass as a small one.
        const int v = CBuildTreeCtrlXML::AtoI(text);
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
        const double d = CBuildTreeCtrlXML::AtoF(text);
        // "nan" reads as a number that no bound can refuse; with a bound in force it is refused
        // as lying outside it rather than sent to the instrument.
        const bool nan = std::isnan(d);
        if (d < a->GetMinValue() || (nan && std::isfinite(a->GetMinValue()))) {
            messages << Formatted("Argument %d is not valid.  Value must be greater than %lf.", n, a->GetMinValue());
            return QString();
        }
        if (d > a->GetMaxValue() || (nan && std::isfinite(a->GetMaxValue()))) {
            messages << Formatted("Argument %d is not valid.  Value must be less than %lf.", n, a->GetMaxValue());
            return QString();
        }
        return text;
    }
    case ARG_STRING: {
        const auto* a = static_cast<const CStringArgument*>(arg);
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
    case ARG_DROPDOWN:
        if (input.nSelected < 0) {
            messages << QString::asprintf("Please make a selection for argument #%d.", n);
            return QString();
        }
        return input.pOption ? input.pOption->GetValue() : QString();
    default:
        return QString();
    }
}

QString CCommandLineBuilder::BuildCommandLine(const CCommandNode* command, const CArgumentInput inputs[2],
                                              QStringList& messages)
{
    if (!command)
        return QString();
    QString line = command->GetCommandString();
    for (int i = 0; i < command->GetArgumentCount() && i < MAX_COMMAND_ARGUMENTS; ++i) {
        const QString value = CreateArgumentString(command, i, inputs[i], messages);
        if (value.isEmpty()) {
            // A value is never sent empty, whether or not its check said why.
            messages << QString::asprintf("Argument #%d is not valid.", i + 1);
            return QString();
        }
        if (i > 0)
            line += QLatin1Char(',');
        line += value;
    }
    return line;
}

QString CCommandLineBuilder::CommandText(const QString& prefix, const QString& line)
{
    return prefix + line + QStringLiteral("\r\n");
}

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
            inputs[i].strText = value;
            continue;
        }
        std::vector<const CDropDownOption*> options;
        const QStringList shown = DropDownEntries(*static_cast<const CDropDownArgument*>(arg), &options);
        const int index = given ? int(shown.indexOf(value)) : (shown.isEmpty() ? -1 : 0);
        if (given && index < 0) {
            badIndex = i;
            entries = shown;
            return false;
        }
        inputs[i].nSelected = index;
        inputs[i].pOption = index >= 0 ? options[size_t(index)] : nullptr;
    }
    return true;
}
