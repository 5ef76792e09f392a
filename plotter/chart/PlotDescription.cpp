/*
 * Turns the chart's displays, stored samples and settings into plain text. DescribePlot works in
 * two passes: it first collects the series names and the X range shown, then scans each display's
 * samples for its extremes and writes one sentence per series. PlotDataTipText instead looks up a
 * single sample index in every display. Both take labels and digit counts from the settings chosen
 * by Used, and format numbers through the same helpers.
 */
#include "plotter/chart/PlotDescription.h"

#include "plotter/settings/OleDate.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

const CNimboSettings& Used(const SRGraph& chart, const CNimboSettings& settings)
{
    return chart.Settings() ? *chart.Settings() : settings;
}

// "TEMPERATURE" as a person writes it.
QString Capitalised(const char* name)
{
    const QString s = QString::fromLatin1(name).toLower();
    return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1);
}

// A label of nothing but spaces counts as missing, and surrounding spaces are dropped from one
// that is used.
QString Named(const QString& label, const QString& fallback)
{
    return label.trimmed().isEmpty() ? fallback : label.trimmed();
}

// A display's first group holds its X values and the next one its Y values, so the display
// starting at group 0 takes the left axis settings and any other takes the right.
bool LeftSide(const SRDisplayState& state) { return state.firstGroup == 0; }

QString SeriesName(const CNimboSettings& s, bool left)
{
    // The type is checked before it indexes the name table; a value outside the named types falls
    // back to the side's name.
    const int type = left ? s.m_LeftYAxisType : s.m_RightYAxisType;
    const QString fallback = type > Y_NONE && type <= Y_PRESSURE ? Capitalised(kYAxisTypeNames[type])
                                                                 : QString::fromLatin1(left ? "Left" : "Right");
    return Named(left ? s.m_LeftYAxisLabel : s.m_RightYAxisLabel, fallback);
}

QString XName(const CNimboSettings& s)
{
    const QString fallback = s.m_XAxisType >= X_DATE_TIME && s.m_XAxisType <= X_SCANS
                                 ? Capitalised(kXAxisTypeNames[s.m_XAxisType])
                                 : QStringLiteral("X");
    return Named(s.m_XAxisLabel, fallback);
}

// Keeps a digit count from the settings within 0 to 10 before it reaches the number formatting.
int Digits(int digits) { return qBound(0, digits, 10); }

QString YText(const CNimboSettings& s, bool left, double v)
{
    return QString::number(v, 'f', Digits(left ? s.m_LeftYSigDigits : s.m_RightYSigDigits));
}

// withSeconds: the tip names the sample's own time; a range reads better to the minute
// unless its ends fall between minutes.
QString XText(const CNimboSettings& s, double x, bool withSeconds)
{
    if (s.m_XAxisType != X_DATE_TIME)
        return QString::number(x, 'f', Digits(s.m_XSigDigits));
    const QDateTime when = OleDateToQDateTime(x);
    // With withSeconds false, 08:00:00 reads "08:00" but 08:00:30 keeps its seconds, so a range
    // end is not silently rounded.
    const bool seconds = withSeconds || when.time().second() != 0;
    return QLocale().toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           when.time().toString(seconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
}

// Also rejects an empty or reversed range, so a range whose ends are equal counts as not set.
bool Valid(const SRDataRange& r) { return std::isfinite(r.low) && std::isfinite(r.high) && r.high > r.low; }

// The X range a display shows; false when it has none yet (never drawn, nothing fixed).
bool ShownX(const SRDisplayState& state, SRDataRange& range)
{
    // A fixed range that is switched on but not valid falls through to the drawn one. When neither
    // is valid, range is left untouched.
    if (state.fixedRange && Valid(state.fixedX))
        range = state.fixedX;
    else if (Valid(state.drawX))
        range = state.drawX;
    else
        return false;
    return true;
}

struct SeriesStats {
    int count = 0;
    double yLow = 0, yHigh = 0, xLow = 0, xHigh = 0;
};

// The samples of a display whose X lies in range (all of them without one).
SeriesStats Scan(const SRGraph& chart, const SRDisplayState& state, const SRDataRange* range)
{
    SeriesStats st;
    // Infinite limits let one comparison serve both cases. A NaN in X fails it even then, so such
    // samples are never counted.
    const double lo = range ? range->low : -INFINITY, hi = range ? range->high : INFINITY;
    const int first = std::max(state.firstIndex, 0);
    chart.Store().ForEachPairRun(state.firstGroup, state.firstGroup + 1, first, state.lastIndex,
                                 [&](const double* xs, const double* ys, int, int n) {
                                     for (int i = 0; i < n; ++i) {
                                         const double x = xs[i], y = ys[i];
                                         // Samples without a finite Y are left out of the count as
                                         // well as the extremes.
                                         if (!(x >= lo && x <= hi) || !std::isfinite(y))
                                             continue;
                                         // The first accepted sample seeds all four extremes, so
                                         // the zeros they start with never enter the result. X is
                                         // compared for each sample because the values need not be
                                         // in ascending order.
                                         if (st.count++ == 0) {
                                             st.xLow = st.xHigh = x;
                                             st.yLow = st.yHigh = y;
                                             continue;
                                         }
                                         st.xLow = std::min(st.xLow, x);
                                         st.xHigh = std::max(st.xHigh, x);
                                         st.yLow = std::min(st.yLow, y);
                                         st.yHigh = std::max(st.yHigh, y);
                                     }
                                 });
    return st;
}

} // namespace

SRPlotDescription DescribePlot(const SRGraph& chart, const CNimboSettings& settings)
{
    const CNimboSettings& s = Used(chart, settings);
    SRPlotDescription d;
    const QString title = s.m_GraphTitle.trimmed();
    d.name = title.isEmpty() ? QStringLiteral("Plot") : QStringLiteral("Plot: ") + title;
    if (!chart.HasDisplay() || chart.DisplayCount() == 0) {
        d.description = QStringLiteral("Nothing plotted.");
        return d;
    }

    QStringList series, lines;
    SRDataRange shown;
    bool haveShown = false;
    for (int i = 0; i < chart.DisplayCount(); ++i) {
        const SRDisplayState state = chart.DisplayState(i);
        series << SeriesName(s, LeftSide(state));
        // The first display that has a range supplies the one named in the opening sentence.
        if (!haveShown)
            haveShown = ShownX(state, shown);
    }
    for (int i = 0; i < chart.DisplayCount(); ++i) {
        const SRDisplayState state = chart.DisplayState(i);
        const bool left = LeftSide(state);
        SRDataRange range;
        const bool ranged = ShownX(state, range);
        // Each series is measured over its own display's range, which can differ from the one in
        // the opening sentence.
        const SeriesStats st = Scan(chart, state, ranged ? &range : nullptr);
        // No display had a range, so the X extent of the first series with samples stands in for
        // it.
        if (!haveShown && st.count > 0) {
            shown = {st.xLow, st.xHigh};
            haveShown = true;
        }
        if (st.count == 0) {
            lines << QStringLiteral("%1: no samples in this range.").arg(SeriesName(s, left));
            continue;
        }
        // Passing all the texts in one arg call matters: a label that itself contains "%2" is then
        // not taken for a placeholder. With no axis label or type, one decimal and a plain X axis,
        // a line reads "Left 1.5 to 2.0 over 0.0 to 9.0, 10 samples."
        lines << QStringLiteral("%1 %2 to %3 over %4 to %5, %6 sample%7.")
                     .arg(SeriesName(s, left), YText(s, left, st.yLow), YText(s, left, st.yHigh),
                          XText(s, st.xLow, false), XText(s, st.xHigh, false), QString::number(st.count),
                          st.count == 1 ? QString() : QStringLiteral("s"));
    }
    QString head = QStringLiteral("%1 against %2").arg(series.join(QStringLiteral(" and ")), XName(s));
    if (haveShown)
        head += QStringLiteral(", shown from %1 to %2").arg(XText(s, shown.low, false), XText(s, shown.high, false));
    // The opening sentence is put in front only now, because the loop above may still have
    // supplied its range.
    lines.prepend(head + QLatin1Char('.'));
    d.description = lines.join(QLatin1Char(' '));
    return d;
}

QString PlotDataTipText(const SRGraph& chart, const CNimboSettings& settings, int display, int index)
{
    // An invalid display or a negative index gives an empty text.
    if (display < 0 || display >= chart.DisplayCount() || index < 0)
        return {};
    const CNimboSettings& s = Used(chart, settings);
    const CGraphDataStore& store = chart.Store();
    // X comes from the nearest display's own group; the store follows sharing, so this also works
    // where that group holds no copy.
    const double x = store.GetValue(index, chart.DisplayState(display).firstGroup);
    QStringList lines{Named(s.m_XAxisLabel, QStringLiteral("X")) + QStringLiteral(": ") + XText(s, x, true)};
    // Every series has a value for the sample: show them all, the nearest one's first.
    QList<int> order{display};
    // With two displays and display 1 nearest, the order becomes 1, 0.
    for (int d = 0; d < chart.DisplayCount(); ++d)
        if (d != display)
            order << d;
    for (int d : order) {
        const SRDisplayState state = chart.DisplayState(d);
        const int yGroup = state.firstGroup + 1;
        // A series too short for this index is skipped, as GetValue would return 0 there and look
        // like a real reading.
        if (index >= store.GroupSize(yGroup))
            continue;
        const bool left = LeftSide(state);
        // The fallback here is just the side, unlike SeriesName, which tries the axis type first.
        const QString label = Named(left ? s.m_LeftYAxisLabel : s.m_RightYAxisLabel,
                                    left ? QStringLiteral("Left") : QStringLiteral("Right"));
        lines << label + QStringLiteral(": ") + YText(s, left, store.GetValue(index, yGroup));
    }
    return lines.join(QLatin1Char('\n'));
}
