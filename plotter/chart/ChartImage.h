// The plot as a file: JPEG through libjpeg (24-bit RGB, default settings, quality 75), BMP
// through QImage's writer, PNG, and the vector forms SVG and PDF drawn by the same chart code.
#pragma once
#include <QImage>
#include <QSize>
#include <QString>

class SRGraph;

// False (and no file left behind) when the image is empty or the file cannot be written.
bool WriteJpegFile(const QImage& image, const QString& path, int quality = 75);
bool WriteBmpFile(const QImage& image, const QString& path);

enum class ChartFileFormat { Unknown, Png, Bmp, Jpeg, Svg, Pdf };
// By the file name's extension, case ignored.
ChartFileFormat ChartFileFormatFor(const QString& path);

// The chart drawn on a white image of size at 96 dots per inch, as the screen shows it.
QImage RenderChartImage(SRGraph& chart, QSize size);
// The same at a screen's pixel ratio and dots per inch: size in the screen's logical pixels,
// the image pixelRatio times as large in each direction.
QImage RenderChartImage(SRGraph& chart, QSize size, qreal pixelRatio, int dpi);
// Draws the chart at size pixels into path in the format of its extension. False, with a
// reason in error, for an unknown extension or a file that cannot be written.
bool WriteChartFile(SRGraph& chart, QSize size, const QString& path, QString* error = nullptr);
