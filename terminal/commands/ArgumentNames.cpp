/*
 * Turns an argument's kind and limits into a short English phrase, and a row index into a name
 * that counts from one. ValueDescription picks the kind, casts to the matching argument class and
 * joins a noun with a limits phrase; a limit that is left open is left out of the text. Nothing is
 * stored between calls, and a null argument is accepted wherever one is taken.
 */
#include "ArgumentNames.h"

#include <climits>
#include <cmath>

namespace {

// Limits as a person reads them: no exponent for the numbers a command file gives.
QString Number(double v) { return QString::number(v, 'g', 15); }

// "from A to B", "of at least A", "up to B", or nothing without limits.
QString Limits(bool hasLow, const QString& low, bool hasHigh, const QString& high)
{
    if (hasLow && hasHigh)
        return QStringLiteral(" from %1 to %2").arg(low, high);
    if (hasLow)
        return QStringLiteral(" of at least %1").arg(low);
    if (hasHigh)
        return QStringLiteral(" up to %1").arg(high);
    return QString();
}

QString Characters(int n) { return n == 1 ? QStringLiteral("1 character") : QStringLiteral("%1 characters").arg(n); }

} // namespace

QString CArgumentNames::ValueName(int row, const CCommandArgument* arg)
{
    const QString name = QStringLiteral("Argument %1").arg(row + 1);
    // simplified() folds line breaks and runs of blanks into single spaces and trims both ends, so
    // a description made of blanks alone leaves the bare "Argument 2".
    const QString description = arg ? arg->GetDescription().simplified() : QString();
    return description.isEmpty() ? name : name + QStringLiteral(": ") + description;
}

QString CArgumentNames::HelpName(int row) { return QStringLiteral("Argument %1 help").arg(row + 1); }

QString CArgumentNames::ValueDescription(const CCommandArgument* arg)
{
    if (!arg)
        return QString();
    switch (arg->GetKind()) {
    case ARG_INT: {
        const auto* a = static_cast<const CIntegerArgument*>(arg);
        // INT_MIN and INT_MAX stand for an open end: limits 1 and INT_MAX read "Whole number of at
        // least 1".
        return QStringLiteral("Whole number") + Limits(a->GetMinValue() != INT_MIN, QString::number(a->GetMinValue()),
                                                       a->GetMaxValue() != INT_MAX, QString::number(a->GetMaxValue()));
    }
    case ARG_DOUBLE: {
        const auto* a = static_cast<const CDoubleArgument*>(arg);
        return QStringLiteral("Number") + Limits(std::isfinite(a->GetMinValue()), Number(a->GetMinValue()),
                                                 std::isfinite(a->GetMaxValue()), Number(a->GetMaxValue()));
    }
    case ARG_STRING: {
        const auto* a = static_cast<const CStringArgument*>(arg);
        const int low = a->GetMinLength(), high = a->GetMaxLength();
        // A minimum of 0 or less counts as no lower limit and a negative maximum as no upper one:
        // 0 and 16 give "Text of up to 16 characters", 4 and 4 give "Text of 4 characters".
        if (low > 0 && high >= 0)
            return low == high ? QStringLiteral("Text of %1").arg(Characters(high))
                               : QStringLiteral("Text of %1 to %2").arg(low).arg(Characters(high));
        if (low > 0)
            return QStringLiteral("Text of at least %1").arg(Characters(low));
        if (high >= 0)
            return QStringLiteral("Text of up to %1").arg(Characters(high));
        return QStringLiteral("Text");
    }
    case ARG_DROPDOWN: {
        const int n = static_cast<const CDropDownArgument*>(arg)->GetOptionCount();
        return n == 1 ? QStringLiteral("One entry") : QStringLiteral("One of %1 entries").arg(n);
    }
    default:
        return QString();
    }
}
