// The chart's single-text component: the chart title, the axis titles and every scale label.
// A label draws one line of text at a point, in a font, colour and angle, placed around the
// point by an anchor code, and reports the rotated box it occupies so that layout can measure it.
#pragma once
#include "common/WinTypes.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QString>

class QPainter;
class QPaintDevice;

inline QColor ColorFromRef(COLORREF c) { return QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))); }

// Anchor codes: which point of the text box sits at the label point.
enum LabelAnchor : int {
    ANCHOR_LEFT_MIDDLE = 0,   // text to the right
    ANCHOR_TOP_LEFT = 1,
    ANCHOR_TOP_MIDDLE = 2,    // text below
    ANCHOR_TOP_RIGHT = 3,
    ANCHOR_RIGHT_MIDDLE = 4,  // text to the left
    ANCHOR_BOTTOM_RIGHT = 5,
    ANCHOR_BOTTOM_MIDDLE = 6, // text above
    ANCHOR_BOTTOM_LEFT = 7,
};

// The label font: "Arial" at size points (height size x dots per inch / 72 pixels on the
// device), or |size| pixels for a negative size. A size of 0 takes fallbackPoints, and the
// pixel height is kept between 1 and 2000 so that no setting can ask the font engine for a
// nonsensical face.
QFont MakeLabelFont(int sizePoints, int dpiY, bool bold = false, int fallbackPoints = 10);

class SRGraphLabel {
public:
    static constexpr int kComponentType = 53531;

    void SetText(const QString& text) { m_strText = text; }
    const QString& Text() const { return m_strText; }
    void SetTextColor(COLORREF c) { m_TextColor = c; }
    COLORREF TextColor() const { return m_TextColor; }
    void SetFontSize(int points) { m_nFontSize = points; }
    int FontSize() const { return m_nFontSize; }
    void SetFontFallback(int points) { m_nFontFallback = points; }
    // Orientation code: 0 = 0, 1 = 90, 2 = 180, 3 = 270 degrees.
    void SetOrientation(int code);
    void SetAngle(double degrees) { m_dAngle = degrees; }
    double Angle() const { return m_dAngle; }
    void SetAnchor(int code) { m_nAnchor = code; }
    int Anchor() const { return m_nAnchor; }
    // The label point in device units.
    void SetPosition(QPoint p) { m_Position = p; }
    QPoint Position() const { return m_Position; }

    // The font for device (built from the size and the device's vertical resolution).
    QFont Font(const QPaintDevice* device) const;
    // The rotated text box (5 points, the last equal to the first) on device.
    QPolygon Polygon(const QPaintDevice* device) const;
    // Same with a font already measured: w x h text size.
    QPolygon Polygon(int w, int h) const;
    QRect BoundingRect(const QPaintDevice* device) const;
    // Writes the text (transparent background) with the first polygon point as the text origin.
    void Draw(QPainter& painter) const;

private:
    QString m_strText;
    COLORREF m_TextColor = 0;
    int m_nFontSize = 10;
    int m_nFontFallback = 10;
    double m_dAngle = 0.0;
    int m_nAnchor = ANCHOR_TOP_LEFT;
    QPoint m_Position;
};
