/*
 * Measures, places and draws one line of text. Drawing and layout both build the font for the
 * target device, measure the text with it and pass the size to the same polygon calculation, so
 * the reported box matches the drawn text. The polygon's first point doubles as the text origin,
 * which makes the order of its corners matter to Draw.
 */
#include "GraphLabel.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

QFont MakeLabelFont(int sizePoints, int dpiY, bool bold, int fallbackPoints)
{
    if (sizePoints == 0)
        sizePoints = fallbackPoints;
    // Widened to 64 bits so that a large size cannot overflow. 10 points at 96 dots per inch give
    // 960 / 72 = 13 pixels after truncation; a size of -20 gives 20 pixels.
    long long px = sizePoints > 0 ? (long long)sizePoints * std::max(dpiY, 1) / 72 : -(long long)sizePoints;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(int(std::clamp(px, 1LL, 2000LL)));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

void SRGraphLabel::SetOrientation(int code)
{
    switch (code) {
    case 0: m_dAngle = 0; break;
    case 1: m_dAngle = 90; break;
    case 2: m_dAngle = 180; break;
    case 3: m_dAngle = 270; break;
    // An unknown code leaves the current angle as it is.
    default: break;
    }
}

QFont SRGraphLabel::Font(const QPaintDevice* device) const
{
    return MakeLabelFont(m_nFontSize, device ? device->logicalDpiY() : 96, false, m_nFontFallback);
}

QPolygon SRGraphLabel::Polygon(const QPaintDevice* device) const
{
    // Empty text still yields five points, all at the label point.
    if (m_strText.isEmpty())
        return Polygon(0, 0);
    QFontMetrics fm(Font(device), const_cast<QPaintDevice*>(device));
    return Polygon(fm.horizontalAdvance(m_strText), fm.height());
}

QPolygon SRGraphLabel::Polygon(int w, int h) const
{
    // The box starts centred on the origin and the anchor shifts it by half its size. For a 40 x
    // 10 text with anchor 1 the shift is (20, 5), so the corners run from (0, 0) to (40, 10).
    const int hw = w / 2, hh = h / 2;
    int dx = 0, dy = 0;
    switch (m_nAnchor) {
    case 0: dx = w / 2; break;
    case 1: dx = w / 2; dy = h / 2; break;
    case 2: dy = h / 2; break;
    case 3: dx = -w / 2; dy = h / 2; break;
    case 4: dx = -w / 2; break;
    case 5: dx = -w / 2; dy = -h / 2; break;
    case 6: dy = -h / 2; break;
    case 7: dx = w / 2; dy = -h / 2; break;
    default: break;
    }
    const QPoint box[5] = {{-hw + dx, -hh + dy}, {hw + dx, -hh + dy}, {hw + dx, hh + dy},
                           {-hw + dx, hh + dy}, {-hw + dx, -hh + dy}};
    // Positive angles turn the text counter-clockwise on the screen (y downward).
    const double a = m_dAngle * 0.017453292222222222;
    const double c = std::cos(a), s = std::sin(a);
    QPolygon poly(5);
    for (int i = 0; i < 5; ++i) {
        const double x = box[i].x(), y = box[i].y();
        // The position is added after the turn, so the text rotates about its anchor point and not
        // about its centre.
        poly[i] = QPoint(int(x * c + y * s) + m_Position.x(), int(y * c - x * s) + m_Position.y());
    }
    return poly;
}

QRect SRGraphLabel::BoundingRect(const QPaintDevice* device) const
{
    return Polygon(device).boundingRect();
}

void SRGraphLabel::Draw(QPainter& painter) const
{
    if (m_strText.isEmpty())
        return;
    const QFont font = Font(painter.device());
    QFontMetrics fm(font, painter.device());
    const QPolygon poly = Polygon(fm.horizontalAdvance(m_strText), fm.height());
    painter.save();
    painter.setFont(font);
    painter.setPen(ColorFromRef(m_TextColor));
    painter.setBackgroundMode(Qt::TransparentMode);
    // Moving to the corner must come before rotating, so that the text turns about that corner.
    // The angle is negated because QPainter turns clockwise for positive values.
    painter.translate(poly[0]);
    if (m_dAngle != 0.0)
        painter.rotate(-m_dAngle);
    // drawText takes the baseline, so the text goes down by the ascent to put its top at the
    // corner.
    painter.drawText(QPoint(0, fm.ascent()), m_strText);
    painter.restore();
}
