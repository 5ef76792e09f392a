#include "ChartImage.h"

#include "common/LargeBuffer.h"
#include "plotter/chart/Chart.h"

#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QBuffer>
#include <QSvgGenerator>
#include <QSysInfo>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

namespace {
constexpr int kDpi = 96;
constexpr int kDotsPerMeter = 3780;  // 96 dots per inch
// Fast deflate (level 1) after the "Sub" filter: a plot is mostly flat colour, whose rows
// that filter turns into runs of zeros. Letting the PNG library try every filter on every
// row (what QImage's writer does) cost three times the drawing of the plot itself.
constexpr int kPngCompression = 1;

struct ImageBuffer {
    void* data;
    std::size_t bytes;
};

void FreeImageBuffer(void* info)
{
    auto* buffer = static_cast<ImageBuffer*>(info);
    FreeLargeBuffer(buffer->data, buffer->bytes);
    delete buffer;
}

// An RGB32 image in a large buffer: a picture is filled whole right away, and the heap's
// memory would fault in one small page at a time (a third of the drawing time of a
// 1000x700 plot).
QImage NewImage(QSize size)
{
    if (size.isEmpty())
        return QImage();
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(size.height());
    void* data = AllocateLargeBuffer(bytes);
    if (!data)
        return QImage();
    return QImage(static_cast<uchar*>(data), size.width(), size.height(), bytesPerLine, QImage::Format_RGB32,
                  FreeImageBuffer, new ImageBuffer{data, bytes});
}

struct PngSink {
    QSaveFile* file;
    bool failed = false;
};

void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}
void OnPngWrite(png_structp png, png_bytep data, size_t n)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (sink->file->write(reinterpret_cast<const char*>(data), qint64(n)) != qint64(n))
        sink->failed = true;
}
void OnPngFlush(png_structp) {}

// An RGB32 image as an 8-bit RGB PNG, written through a file that replaces path only when
// every byte reached the disk.
bool WritePngFile(const QImage& source, const QString& path)
{
    const QImage image = source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    PngSink sink{&file};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &sink, OnPngWrite, OnPngFlush);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, png_uint_32(image.dotsPerMeterX()), png_uint_32(image.dotsPerMeterY()), PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, kPngCompression);
    png_write_info(png, info);
    // RGB32 is 0xffRRGGBB in native order: blue, green, red, filler on this machine.
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return !sink.failed && file.commit();
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Plain C state only between setjmp and longjmp. The compressed file ends up in *buffer
// (malloc'ed by libjpeg, to be freed by the caller even after a failure).
bool CompressJpeg(unsigned char** buffer, unsigned long* size, const uchar* rgb, int width, int height,
                  qsizetype stride, int quality)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + qsizetype(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// The new file is written beside the old one and takes its place only when every byte has
// been written, flushed and closed: a failed save (a read-only file, a full disk) leaves the
// old file as it was and nothing of its own behind.
template <class Write>
bool SaveFileSafely(const QString& path, Write&& write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Without a commit the new file is removed when it goes out of scope.
    return write(file) && file.commit();
}

bool SaveBytes(const QString& path, const QByteArray& bytes)
{
    return SaveFileSafely(path, [&](QIODevice& out) { return out.write(bytes) == bytes.size(); });
}
} // namespace

bool WriteJpegFile(const QImage& image, const QString& path, int quality)
{
    if (image.isNull())
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool compressed =
        CompressJpeg(&buffer, &size, rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), quality);
    bool ok = false;
    if (compressed && buffer)
        ok = SaveBytes(path, QByteArray::fromRawData(reinterpret_cast<const char*>(buffer), qsizetype(size)));
    std::free(buffer);
    return ok;
}

bool WriteBmpFile(const QImage& image, const QString& path)
{
    if (image.isNull())
        return false;
    return SaveFileSafely(path, [&](QIODevice& out) { return image.save(&out, "BMP"); });
}

ChartFileFormat ChartFileFormatFor(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("png"))
        return ChartFileFormat::Png;
    if (ext == QLatin1String("bmp"))
        return ChartFileFormat::Bmp;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return ChartFileFormat::Jpeg;
    if (ext == QLatin1String("svg"))
        return ChartFileFormat::Svg;
    if (ext == QLatin1String("pdf"))
        return ChartFileFormat::Pdf;
    return ChartFileFormat::Unknown;
}

QImage RenderChartImage(SRGraph& chart, QSize size) { return RenderChartImage(chart, size, 1.0, kDpi); }

QImage RenderChartImage(SRGraph& chart, QSize size, qreal pixelRatio, int dpi)
{
    const qreal ratio = pixelRatio > 0 ? pixelRatio : 1.0;
    QImage image = NewImage((QSizeF(size) * ratio).toSize());
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(ratio);
    const int dotsPerMeter = dpi > 0 ? qRound(dpi / 0.0254) : kDotsPerMeter;
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter painter(&image);
    chart.Draw(painter, QRect(QPoint(0, 0), size));
    return image;
}

bool WriteChartFile(SRGraph& chart, QSize size, const QString& path, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const ChartFileFormat format = ChartFileFormatFor(path);
    if (format == ChartFileFormat::Unknown)
        return fail(QStringLiteral("unknown output format (use .png, .bmp, .jpg, .svg or .pdf)"));
    if (size.width() < 1 || size.height() < 1)
        return fail(QStringLiteral("empty picture size"));
    const QString cannot = QStringLiteral("could not write ") + path;

    if (format == ChartFileFormat::Svg || format == ChartFileFormat::Pdf) {
        // Drawn in memory first: the vector writers report a device they cannot write only as
        // a painter that does not start, and the old file stays until the new one is whole.
        QBuffer drawing;
        drawing.open(QIODevice::WriteOnly);
        bool ok = false;
        if (format == ChartFileFormat::Svg) {
            QSvgGenerator svg;
            svg.setOutputDevice(&drawing);
            svg.setSize(size);
            svg.setViewBox(QRect(QPoint(0, 0), size));
            svg.setResolution(kDpi);
            svg.setTitle(QStringLiteral("NimboDev plot"));
            QPainter painter;
            if (painter.begin(&svg)) {
                chart.Draw(painter, QRect(QPoint(0, 0), size));
                ok = painter.end();
            }
        } else {
            QPdfWriter pdf(&drawing);
            pdf.setResolution(kDpi);
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            pdf.setPageSize(QPageSize(QSizeF(size.width() * 72.0 / kDpi, size.height() * 72.0 / kDpi),
                                      QPageSize::Point, QString(), QPageSize::ExactMatch));
            pdf.setCreator(QStringLiteral("NimboDev"));
            QPainter painter;
            if (painter.begin(&pdf)) {
                chart.Draw(painter, QRect(QPoint(0, 0), size));
                ok = painter.end();
            }
        }
        drawing.close();
        return ok && SaveBytes(path, drawing.data()) ? true : fail(cannot);
    }

    const QImage image = RenderChartImage(chart, size);
    if (image.isNull())
        return fail(QStringLiteral("picture too large"));
    bool ok = false;
    switch (format) {
    case ChartFileFormat::Png: ok = WritePngFile(image, path); break;
    case ChartFileFormat::Bmp: ok = WriteBmpFile(image, path); break;
    case ChartFileFormat::Jpeg: ok = WriteJpegFile(image, path); break;
    default: break;
    }
    return ok ? true : fail(cannot);
}
