// JPEG encoding of plot images through libjpeg: 24-bit RGB, 3 components, the library's
// default settings with quality 75.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

// The JPEG file's bytes; empty (and *error set) when libjpeg refuses the image.
QByteArray EncodePlotJpeg(const QImage& image, int quality = 75, QString* error = nullptr);
