/*
 * Draws one chart onto images, printer pages and files by giving SRGraph::Draw a painter and a
 * target rectangle. ExportChart checks size and extension before it opens anything, then draws
 * through a QSaveFile, so an existing file is replaced only by a successful commit. The print
 * scope changes shared settings, so it has to be alive while the page is drawn and nested scopes
 * must end in reverse order.
 */
#include "plotter/view/PlotOutput.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QSvgGenerator>

QImage RenderChartImage(SRGraph& chart, const QSize& size)
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())  // out of memory
        return {};
    // A new QImage holds uninitialised pixels, so whatever the chart leaves undrawn needs this
    // white.
    image.fill(Qt::white);
    QPainter painter(&image);
    chart.Draw(painter, QRect(QPoint(0, 0), size));
    return image;
}

CPrintFlagsScope::CPrintFlagsScope(CNimboSettings* settings, int dpiX) : m_pSettings(settings)
{
    if (!m_pSettings)
        return;
    m_bOldPrinting = m_pSettings->m_bPrinting;
    m_OldPrintScale = m_pSettings->m_PrintScale;
    m_pSettings->m_bPrinting = 1;
    // At 600 dpi the scale is 9; at 96 dpi it is 1.44.
    m_pSettings->m_PrintScale = dpiX * 0.015;
}

CPrintFlagsScope::~CPrintFlagsScope()
{
    if (!m_pSettings)
        return;
    m_pSettings->m_bPrinting = m_bOldPrinting;
    m_pSettings->m_PrintScale = m_OldPrintScale;
}

QRect PrintArea(QPrinter& printer)
{
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // Drops the margin offset that paintRectPixels includes and keeps only the size.
    return QRect(QPoint(0, 0), page.size());
}

namespace {
constexpr int kScreenDpi = 96;

// Returns false so that a caller can report and leave in one statement; error may be null.
bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}
}  // namespace

bool ExportChart(SRGraph& chart, const QString& path, const QSize& size, QString* error)
{
    if (size.width() < 1 || size.height() < 1 || size.width() > kMaxExportSide ||
        size.height() > kMaxExportSide)
        return Fail(error, QStringLiteral("The plot size must be between 1 and %1 pixels.")
                               .arg(kMaxExportSide));
    // Lower-cased, so "Plot.PNG" is accepted as well.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != "png" && suffix != "svg" && suffix != "pdf")
        return Fail(error, QStringLiteral("Can't export to %1: the name must end in .png, .svg or .pdf.")
                               .arg(path));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(error, QStringLiteral("Can't write %1: %2").arg(path, file.errorString()));

    bool drawn = true;
    if (suffix == "png") {
        const QImage image = RenderChartImage(chart, size);
        drawn = !image.isNull() && image.save(&file, "PNG");
    } else if (suffix == "svg") {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setResolution(kScreenDpi);
        svg.setTitle(QStringLiteral("Plot"));
        QPainter painter;
        drawn = painter.begin(&svg);
        if (drawn) {
            // An SVG has no background of its own; without this the page behind would show
            // through.
            painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
            chart.Draw(painter, QRect(QPoint(0, 0), size));
            // The generator writes its document when painting ends, so this must come before the
            // commit.
            painter.end();
        }
    } else {
        QPdfWriter pdf(&file);
        pdf.setResolution(kScreenDpi);
        // 960 pixels become 720 points, which at 96 dpi are 960 drawing units again, so the
        // chart's rectangle fills the page.
        const QSizeF points(size.width() * 72.0 / kScreenDpi, size.height() * 72.0 / kScreenDpi);
        // ExactMatch keeps the size from snapping to a standard paper format, and the empty
        // margins leave the whole page drawable.
        pdf.setPageLayout(QPageLayout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF()));
        QPainter painter;
        drawn = painter.begin(&pdf);
        if (drawn) {
            chart.Draw(painter, QRect(QPoint(0, 0), size));
            painter.end();
        }
    }
    if (!drawn) {
        file.cancelWriting();
        return Fail(error, QStringLiteral("Can't export the plot to %1.").arg(path));
    }
    // Write errors met earlier, while drawing, also make the commit fail.
    if (!file.commit())
        return Fail(error, QStringLiteral("Can't write %1: %2").arg(path, file.errorString()));
    return true;
}
