#include "AxisScale.h"

#include "plotter/settings/OleDate.h"

#include <QDate>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

// ---- decimal labels --------------------------------------------------------------------------

double DecimalLabelStep(double minimum, double maximum, double step, int axisLength, int textHeight)
{
    double g = step == 0.0 ? 1.0 : step;
    const double range = maximum - minimum;
    const double big = std::max(std::fabs(minimum), std::fabs(maximum));
    if (g != range && range > big * 6.661338147750939e-16) {
        // The guard only matters for a step that cannot shrink (infinite or not a number).
        for (int guard = 0; range / g < 3.0 && g > big * 2.220446049250313e-15 && guard < 400; ++guard)
            g *= 0.1;
    }
    static constexpr double m[4] = {1.0, 2.0, 5.0, 10.0};
    const double lines = double(axisLength) / double(std::max(textHeight, 1));
    double s = g;
    for (int i = 0, guard = 0; guard < 2000; ++guard) {
        s = g * m[i];
        if (2.0 * range / s <= lines)
            break;
        i = (i + 1) % 4;
        if (i == 0)
            g = s;
    }
    if (minimum + s <= minimum)
        s *= 10.0;
    return s;
}

std::string ShortenExponent(std::string text)
{
    // The first exponent: 'e' or 'E', a sign, digits. Two digits ("1e+10") as this C library
    // prints them, three ("1e+005") as others do.
    for (std::size_t p = 0; p + 2 < text.size(); ++p) {
        if ((text[p] != 'e' && text[p] != 'E') || (text[p + 1] != '+' && text[p + 1] != '-') ||
            !std::isdigit(static_cast<unsigned char>(text[p + 2])))
            continue;
        const bool minus = text[p + 1] == '-';
        std::size_t end = p + 2;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        std::size_t digit = p + 2;
        while (digit + 1 < end && text[digit] == '0')
            ++digit;  // leading zeros go, the last digit stays
        text.replace(p + 1, digit - (p + 1), minus ? "-" : "");
        return text;
    }
    return text;
}

std::string DecimalLabelText(double v, double step, const char* format)
{
    if (std::fabs(v) < step * 0.0001)
        return "0 ";
    char buf[512];
    std::snprintf(buf, sizeof buf, format, v);
    // Files and labels show numbers with a point, whatever locale the process runs in.
    const char* dp = std::localeconv()->decimal_point;
    if (dp && dp[0] && std::strcmp(dp, ".") != 0 && dp[1] == '\0')
        for (char* c = buf; *c; ++c)
            if (*c == dp[0])
                *c = '.';
    return ShortenExponent(buf);
}

std::string FixedDigitsFormat(int digits)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%%.%df", std::clamp(digits, 0, 15));
    return buf;
}

std::vector<double> DecimalLabelValues(double minimum, double maximum, double step, bool ascending)
{
    std::vector<double> values;
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || !(step > 0) || !std::isfinite(step))
        return values;
    // The k-th value is computed from the start, not summed up step by step: a sum of
    // inexact steps (0.2 twenty times) could pass the maximum and lose the last label.
    for (int k = 0; k < kMaxScaleLabels; ++k) {
        const double v = ascending ? minimum + k * step : maximum - k * step;
        if (ascending ? v > maximum : v < minimum)
            break;
        if (k > 0 && v == values.back())
            break;  // a step too small to move the value
        values.push_back(v);
    }
    return values;
}

// ---- date labels -----------------------------------------------------------------------------

namespace {
constexpr double kDateSteps[] = {
    1.157407407407e-05, 2.314814814814e-05, 5.787037037035e-05, 0.0001157407407407,
    0.0003472222222221, 0.0006944444444444, 0.001388888888889,  0.003472222222222,
    0.006944444444444,  0.02083333333333,   0.04166666666667,   0.083333333332,
    0.125,              0.166666666664,     0.25,               0.333333333333,
    1.0,                7.0,                14.0,               30.0,
    365.0,              730.0,              1825.0,             3650.0,
};

// Midnight of the day of t, and the first day of the month months later (negative: earlier).
bool Midnight(double t, double* out)
{
    OleDateParts p;
    if (!OleDateToParts(t, &p))
        return false;
    p.hour = p.minute = p.second = 0;
    return OleDateFromParts(p, out);
}

bool FirstOfMonthAfter(double t, int months, double* out)
{
    OleDateParts p;
    if (!OleDateToParts(t, &p))
        return false;
    long long m = (long long)p.year * 12 + (p.month - 1) + months;
    p.year = int(m / 12);
    p.month = int(m % 12) + 1;
    p.day = 1;
    p.hour = p.minute = p.second = 0;
    return OleDateFromParts(p, out);
}
} // namespace

double DateLabelStep(double range, int lines)
{
    double q = lines > 0 ? range / lines : HUGE_VAL;
    if (q < kDateSecond)
        q = kDateSecond;
    for (double t : kDateSteps)
        if (2.0 * q <= t)
            return t;
    return 3650.0;
}

const char* DateLabelFormat(double range)
{
    if (range <= 0.0006944444444444)
        return "%S";
    if (range <= 0.04166666666667)
        return "%M:%S";
    if (range <= 1.0)
        return "%H:%M:%S";
    return "%x";
}

const char* DateLabelFormat(double range, double step)
{
    // Steps under a day across more than a day: the date alone would repeat from label to
    // label, so the time of day follows it.
    if (range > 1.0 && step < 1.0)
        return step < 0.000694444 ? "%x %H:%M:%S" : "%x %H:%M";
    return DateLabelFormat(range);
}

std::vector<double> DateLabelValues(double minimum, double maximum, double step, bool ascending)
{
    std::vector<double> values;
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return values;
    const double limit = ascending ? maximum : minimum;
    auto passed = [&](double t) { return ascending ? t > maximum : t < minimum; };
    int count = 0;
    if (step > 29.999999 && std::isfinite(step)) {
        const long long days = (long long)step;
        const int months = days == 30 ? 1 : days == 730 ? 24 : days == 1825 ? 60 : days == 3650 ? 120 : 12;
        double t;
        if (!Midnight(ascending ? minimum : maximum, &t))
            return values;
        while (int(values.size()) < kMaxScaleLabels) {
            values.push_back(t);
            double next;
            if (!FirstOfMonthAfter(t, ascending ? months : -months, &next) || passed(next)) {
                next = limit;
                if (++count >= 2)
                    break;
            }
            t = next;
        }
        return values;
    }
    if (!(step > 0) || !std::isfinite(step))
        step = std::max(maximum - minimum, kDateSecond);  // a step that cannot move: both ends
    double t = ascending ? minimum : maximum;
    while (int(values.size()) < kMaxScaleLabels) {
        values.push_back(t);
        double next = ascending ? t + step : t - step;
        if (passed(next) || next == t) {
            next = limit;
            if (++count >= 2)
                break;
        }
        t = next;
    }
    return values;
}

QString DateLabelText(double ole, const char* format)
{
    OleDateParts p;
    if (!OleDateToParts(ole, &p))
        return {};
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    const QDate d(p.year, p.month, p.day);
    tm.tm_wday = d.dayOfWeek() % 7;
    tm.tm_yday = d.dayOfYear() - 1;
    tm.tm_isdst = 0;
    char buf[128];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return QString::fromLocal8Bit(buf, qsizetype(n));
}

// ---- common scale ----------------------------------------------------------------------------

QFont QMXScale::LabelFont(QPainter& painter) const
{
    return MakeLabelFont(m_nFontSize, painter.device()->logicalDpiY(), false, m_nFontFallback);
}

void QMXScale::BuildLabels(QPainter& painter)
{
    const QFont font = LabelFont(painter);
    QFontMetrics fm(font, painter.device());

    Geometry g;
    const double dx = m_End.x() - m_Start.x(), dy = m_End.y() - m_Start.y();
    const double len = std::hypot(dx, dy);
    g.axisLength = int(std::fabs(len));
    const double range = m_dMaximum - m_dMinimum;
    if (range > 0 && std::isfinite(range)) {
        g.kx = dx / range;
        g.ky = dy / range;
    }
    // The axis manager lays the chart's axes horizontally (bottom) or vertically (left, right);
    // label side 0 is below a horizontal axis and left of a vertical one, side 1 the other way.
    const bool vertical = len > 0 ? std::fabs(dy) > std::fabs(dx) : m_bVertical;
    double ox = vertical ? -m_dLabelOffset : 0.0, oy = vertical ? 0.0 : m_dLabelOffset;
    if (m_nLabelSide == 1) {
        ox = -ox;
        oy = -oy;
    }
    g.offX = ox;
    g.offY = oy;
    g.textHeight = std::max(fm.height(), 1);

    std::vector<double> values;
    std::vector<QString> texts;
    MakeLabels(painter, g, values, texts);

    // Orientation: Y labels horizontal (the axis angle turned back), X labels at the style angle.
    double a = len > 0 ? std::atan2(dy, dx) * 57.29577951308232 : (vertical ? -90.0 : 0.0);
    a -= 90.0;
    if (m_bAscending)
        a -= 180.0;
    if (a < 0)
        a += 360.0;
    const double angle = m_bUseStyleAngle ? m_dStyleAngle : a;
    const int anchor = m_bUseStyleAngle ? m_nAnchor : (m_nLabelSide == 0 ? ANCHOR_RIGHT_MIDDLE : ANCHOR_LEFT_MIDDLE);

    // Pixel coordinates are clamped, never values: a range of any size keeps its labels at
    // their places along the axis.
    auto pixel = [](double start, double offset) {
        const double p = start + offset;
        return p == p ? qRound(std::clamp(p, -1e6, 1e6)) : qRound(start);
    };
    std::vector<QPoint> points;
    points.reserve(values.size());
    for (double v : values) {
        const double t = v - m_dMinimum;
        points.emplace_back(pixel(m_Start.x(), t * g.kx), pixel(m_Start.y(), t * g.ky));
    }
    DropOverlappingLabels(fm, a, angle, points, texts);

    m_labels.resize(points.size());  // reused in place, surplus dropped at the tail
    m_positions.clear();
    m_positions.reserve(int(points.size()));
    m_bbox = QRect();
    const QPoint off(qRound(ox), qRound(oy));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QPoint axisPoint = points[i];
        SRGraphLabel& label = m_labels[i];
        label.SetText(texts[i]);
        label.SetFontSize(m_nFontSize);
        label.SetFontFallback(m_nFontFallback);
        label.SetTextColor(m_Color);
        label.SetAngle(angle);
        label.SetAnchor(anchor);
        label.SetPosition(axisPoint + off);
        m_positions.push_back(axisPoint);
        if (!texts[i].isEmpty())
            m_bbox |= label.Polygon(fm.horizontalAdvance(texts[i]), fm.height()).boundingRect();
    }
}

void QMXScale::DropOverlappingLabels(const QFontMetrics& fm, double textTurn, double angle,
                                     std::vector<QPoint>& points, std::vector<QString>& texts) const
{
    if (points.size() < 2)
        return;
    // Two label boxes of one axis are parallel; along the axis they stand clear of each other
    // once their distance, seen across the text, covers the text's height, or, seen along the
    // text, its width. textTurn is the label angle that stands text across this axis (0 on a
    // vertical axis, 90 on a horizontal one), so the text runs at angle - textTurn + 90
    // degrees to the axis.
    const double between = (angle - textTurn + 90.0) * 0.017453292519943295;
    const double across = std::fabs(std::sin(between)), along = std::fabs(std::cos(between));
    auto clear = [&](std::size_t i, std::size_t j) {
        const double d = std::hypot(double(points[i].x() - points[j].x()), double(points[i].y() - points[j].y()));
        const int width = std::max(fm.horizontalAdvance(texts[i]), fm.horizontalAdvance(texts[j]));
        return d * across >= fm.height() - 1e-9 || d * along >= width - 1e-9;
    };
    // The last label stays (on a date axis it marks the limit); an earlier one too close to
    // the next label kept is left out. Regular steps keep two text heights apart, so in
    // practice only a label next to the limit goes.
    std::vector<QPoint> keptPoints{points.back()};
    std::vector<QString> keptTexts{texts.back()};
    std::size_t next = points.size() - 1;
    for (std::size_t i = points.size() - 1; i-- > 0;) {
        if (!clear(i, next))
            continue;
        keptPoints.push_back(points[i]);
        keptTexts.push_back(texts[i]);
        next = i;
    }
    std::reverse(keptPoints.begin(), keptPoints.end());
    std::reverse(keptTexts.begin(), keptTexts.end());
    points.swap(keptPoints);
    texts.swap(keptTexts);
}

void QMXScale::Draw(QPainter& painter) const
{
    for (const SRGraphLabel& label : m_labels)
        label.Draw(painter);
}

void QMXDecimalScale::MakeLabels(QPainter& painter, const Geometry& g, std::vector<double>& values,
                                 std::vector<QString>& texts)
{
    if (m_dStep == 0.0)
        m_dStep = 1.0;
    if (m_strFormat.empty())
        m_strFormat = " %g ";
    if (g.axisLength < 1)
        return;
    const double s = DecimalLabelStep(m_dMinimum, m_dMaximum, m_dStep, g.axisLength, g.textHeight);
    values = DecimalLabelValues(m_dMinimum, m_dMaximum, s, m_bAscending);
    texts.reserve(values.size());
    for (double v : values)
        texts.push_back(QString::fromStdString(DecimalLabelText(v, s, m_strFormat.c_str())));
}

void QMXDateScale::MakeLabels(QPainter& painter, const Geometry& g, std::vector<double>& values,
                              std::vector<QString>& texts)
{
    const int lines = g.axisLength / std::max(g.textHeight, 1);
    const double range = m_dMaximum - m_dMinimum;
    const double step = (m_dStep == 0.0 || m_dStep == 0.1) ? DateLabelStep(range, lines) : m_dStep;
    const char* format = m_strFormat.empty() ? DateLabelFormat(range, step) : m_strFormat.c_str();
    values = DateLabelValues(m_dMinimum, m_dMaximum, step, m_bAscending);
    texts.reserve(values.size());
    for (double v : values)
        texts.push_back(DateLabelText(v, format));
}

// ---- ticks and grid --------------------------------------------------------------------------

void SRGTickMarks::Draw(QPainter& painter, const QVector<QPoint>& positions, QPoint axisStart, QPoint axisEnd) const
{
    if (positions.isEmpty() || m_nLength <= 0)
        return;
    QPointF dir = positions.size() > 1 ? QPointF(positions.back() - positions.front()) : QPointF(axisEnd - axisStart);
    double len = std::hypot(dir.x(), dir.y());
    if (len <= 0) {
        dir = QPointF(axisEnd - axisStart);
        len = std::hypot(dir.x(), dir.y());
    }
    // Turned to the tick side: into the plot from the bottom and left axes, outward on the right.
    const QPointF t = len > 0 ? QPointF(-dir.y() / len, -dir.x() / len) : QPointF(0, -1);
    painter.save();
    // Flat caps: a square cap would light one pixel past the end, 8 and 4 pixels for 7 and 3.
    painter.setPen(QPen(ColorFromRef(m_Color), 1, Qt::SolidLine, Qt::FlatCap));
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int half = m_nLength / 2;  // whole pixels: 3 for 7, the same on every side
    const QPoint major(qRound(t.x() * m_nLength), qRound(t.y() * m_nLength));
    const QPoint minor(qRound(t.x() * half), qRound(t.y() * half));
    QVector<QLine> lines;
    const int n = std::clamp(m_nMinor, 0, 100);
    lines.reserve(positions.size() * (n + 1));
    for (int i = 0; i < positions.size(); ++i) {
        lines.push_back(QLine(positions[i], positions[i] + major));
        if (i > 0 && n > 0) {
            const QPointF later = positions[i], earlier = positions[i - 1];
            for (int k = 1; k <= n; ++k) {
                const QPoint p = (later + (earlier - later) * (double(k) / (n + 1))).toPoint();
                lines.push_back(QLine(p, p + minor));
            }
        }
    }
    painter.drawLines(lines);
    painter.restore();
}

void SRGGridLines::Draw(QPainter& painter, const QVector<QPoint>& positions, bool vertical) const
{
    if (m_Style == Qt::NoPen || positions.isEmpty())
        return;
    painter.save();
    painter.setPen(QPen(ColorFromRef(m_Color), 1, m_Style));
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QVector<QLine> lines;
    lines.reserve(positions.size());
    for (const QPoint& p : positions) {
        if (vertical)
            lines.push_back(QLine(p.x(), m_Area.top(), p.x(), m_Area.bottom()));
        else
            lines.push_back(QLine(m_Area.left(), p.y(), m_Area.right(), p.y()));
    }
    painter.drawLines(lines);
    painter.restore();
}
