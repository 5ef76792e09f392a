// Axis scales: they map a value range onto an axis line, choose the values that get a label,
// write their texts, place them beside the axis and hand the label points on the axis line to
// the tick marks and grid lines. QMXDecimalScale writes numbers, QMXDateScale dates.
#pragma once
#include "plotter/chart/GraphLabel.h"

#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QVector>
#include <string>
#include <vector>

class QPainter;
class QFontMetrics;

// A hard bound on the labels of one axis: no setting and no range may make a layout loop on.
inline constexpr int kMaxScaleLabels = 5000;

// The decimal label step: g from the start step (0 means 1), shrunk by tens while fewer than
// three steps fit the range (unless the step is the whole range), then the first of g, 2g, 5g,
// 10g, 20g, ... whose labels stand at least two text heights apart along the axis.
double DecimalLabelStep(double minimum, double maximum, double step, int axisLength, int textHeight);
// The text of one decimal label: "0 " near zero, else format applied to v with its exponent
// shortened ("1e+005" -> "1e5", "2.5e-007" -> "2.5e-7"). Numbers use "." whatever the locale.
std::string DecimalLabelText(double v, double step, const char* format);
// Drops the plus sign and the leading zeros of the first printf exponent in text.
std::string ShortenExponent(std::string text);
// "%.Nf" for N digits after the point, N kept within 0 to 15.
std::string FixedDigitsFormat(int digits);
// The values a decimal scale labels (from the minimum upward, or from the maximum down).
std::vector<double> DecimalLabelValues(double minimum, double maximum, double step, bool ascending);

// One second, one minute, one hour, one day, in days.
inline constexpr double kDateSecond = 1.157407407407e-05;
// The automatic date step for range days with n text lines along the axis (n = 0: 10 years).
double DateLabelStep(double range, int lines);
// "%S", "%M:%S", "%H:%M:%S" or "%x" by the range in days.
const char* DateLabelFormat(double range);
// The same, but the date and the time of day ("%x %H:%M", seconds too under a minute) for a
// step under a day across a range of more than a day, so that no two labels read the same.
const char* DateLabelFormat(double range, double step);
// The values a date scale labels: calendar stepping (first of the month, of the year, ...)
// for steps above 29.999999 days, else fixed stepping; the last label stands at the limit.
std::vector<double> DateLabelValues(double minimum, double maximum, double step, bool ascending);
// The date text (strftime format, the user's locale) of an automation date, without any
// time zone, so no date falls into a daylight-saving gap. Empty outside the years 100 to 9999.
QString DateLabelText(double ole, const char* format);

class QMXScale {
public:
    virtual ~QMXScale() = default;

    void SetStartPoint(QPoint p) { m_Start = p; }
    void SetEndPoint(QPoint p) { m_End = p; }
    void SetMinimum(double v) { m_dMinimum = v; }
    void SetMaximum(double v) { m_dMaximum = v; }
    double Minimum() const { return m_dMinimum; }
    double Maximum() const { return m_dMaximum; }
    void SetStep(double s) { m_dStep = s; }
    double Step() const { return m_dStep; }
    void SetFormat(const std::string& f) { m_strFormat = f; }
    const std::string& Format() const { return m_strFormat; }
    void SetLabelSide(int side) { m_nLabelSide = side; }
    void SetAscending(bool on) { m_bAscending = on; }
    void SetLabelOffset(double d) { m_dLabelOffset = d; }
    // The axis runs up the chart (left and right axes); decides the label side of an axis
    // that has collapsed to a point.
    void SetVertical(bool on) { m_bVertical = on; }
    // Label font size (points), colour, angle and anchor code inherited by every label.
    void SetFontSize(int points, int fallback) { m_nFontSize = points; m_nFontFallback = fallback; }
    void SetColor(COLORREF c) { m_Color = c; }
    void SetUseStyleAngle(double degrees, int anchor)
    {
        m_bUseStyleAngle = true;
        m_dStyleAngle = degrees;
        m_nAnchor = anchor;
    }

    // Makes the labels for the current points, range and device, orients them and builds the
    // label positions.
    void BuildLabels(QPainter& painter);
    const std::vector<SRGraphLabel>& Labels() const { return m_labels; }
    // The label points on the axis line, in label order.
    const QVector<QPoint>& LabelPositions() const { return m_positions; }
    // The rectangle enclosing all rotated label boxes (empty without labels).
    QRect BoundingBox() const { return m_bbox; }
    void Draw(QPainter& painter) const;

protected:
    struct Geometry {
        int axisLength = 0;
        double kx = 0, ky = 0;
        double offX = 0, offY = 0;  // label offset vector
        int textHeight = 1;
    };
    // Fills values and texts of the labels (the class's own rule).
    virtual void MakeLabels(QPainter& painter, const Geometry& g, std::vector<double>& values,
                            std::vector<QString>& texts) = 0;
    QFont LabelFont(QPainter& painter) const;
    // Leaves out labels whose boxes would overlap the next label's (see the definition).
    void DropOverlappingLabels(const QFontMetrics& fm, double textTurn, double angle, std::vector<QPoint>& points,
                               std::vector<QString>& texts) const;

    QPoint m_Start, m_End;
    double m_dMinimum = 0.0, m_dMaximum = 0.0;
    double m_dStep = 0.1;
    std::string m_strFormat;
    int m_nLabelSide = 0;
    bool m_bAscending = true;
    bool m_bVertical = false;
    double m_dLabelOffset = 8.0;
    int m_nFontSize = 10, m_nFontFallback = 10;
    COLORREF m_Color = 0;
    bool m_bUseStyleAngle = false;
    double m_dStyleAngle = 0.0;
    int m_nAnchor = ANCHOR_RIGHT_MIDDLE;

    std::vector<SRGraphLabel> m_labels;
    QVector<QPoint> m_positions;
    QRect m_bbox;
};

class QMXDecimalScale : public QMXScale {
public:
    QMXDecimalScale() { m_dStep = 0.1; }

protected:
    void MakeLabels(QPainter& painter, const Geometry& g, std::vector<double>& values,
                    std::vector<QString>& texts) override;
};

class QMXDateScale : public QMXScale {
public:
    QMXDateScale() { m_dStep = 0.0; }

protected:
    void MakeLabels(QPainter& painter, const Geometry& g, std::vector<double>& values,
                    std::vector<QString>& texts) override;
};

// Major ticks at the label positions, minor ticks between them, all on one side of the axis.
class SRGTickMarks {
public:
    void SetColor(COLORREF c) { m_Color = c; }
    void SetMinorCount(int n) { m_nMinor = n; }
    void SetLength(int len) { m_nLength = len; }
    int Length() const { return m_nLength; }
    void Draw(QPainter& painter, const QVector<QPoint>& positions, QPoint axisStart, QPoint axisEnd) const;

private:
    COLORREF m_Color = 0;
    int m_nMinor = 0;
    int m_nLength = 10;
};

// One line across the plot rectangle at every label position, perpendicular to the axis.
class SRGGridLines {
public:
    void SetColor(COLORREF c) { m_Color = c; }
    void SetPenStyle(Qt::PenStyle s) { m_Style = s; }
    void SetArea(const QRect& r) { m_Area = r; }
    void Draw(QPainter& painter, const QVector<QPoint>& positions, bool vertical) const;

private:
    COLORREF m_Color = 0;
    Qt::PenStyle m_Style = Qt::NoPen;
    QRect m_Area;
};
