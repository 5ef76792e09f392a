#include "plotter/view/QMXGraphView.h"

#include "common/UserInterface.h"
#include "plotter/settings/OleDate.h"
#include "plotter/chart/ChartImage.h"
#include "plotter/chart/PlotDescription.h"
#include "plotter/view/PrintFlags.h"
#include "plotter/view/PrintSetupDialog.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGraphicsView>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSpinBox>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QToolButton>
#include <QToolTip>

#include <cmath>

namespace {
// To a screen reader the plot is a chart, not a blank filler.
QAccessibleInterface* PlotAccessible(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<QMXGraphView*>(object))
        return new QAccessibleWidget(view, QAccessible::Chart);
    return nullptr;
}
} // namespace

QMXGraphView::QMXGraphView(QWidget* parent) : QWidget(parent)
{
    static const bool factoryInstalled = (QAccessible::installFactory(PlotAccessible), true);
    Q_UNUSED(factoryInstalled);
    setMouseTracking(true);  // the tip timer restarts at every move, pressed or not
    // The keyboard zooms and moves the plot once the view has the focus (Tab reaches it).
    setFocusPolicy(Qt::StrongFocus);
    UpdateAccessibleDescription();
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(kTipDelayMs);
    connect(&m_tipTimer, &QTimer::timeout, this, &QMXGraphView::ShowDataTip);
}

QMXGraphView::~QMXGraphView() = default;

void QMXGraphView::SetChart(SRGraph* chart, CNimboSettings* settings)
{
    m_pChart = chart;
    m_pSettings = settings;
    m_zoomStack.clear();
    PlotChanged();
}

void QMXGraphView::PlotChanged()
{
    ++m_nLoads;
    update();
}

QString QMXGraphView::DescriptionKey() const
{
    if (!m_pChart || !m_pSettings)
        return QString();
    QStringList key{QString::number(m_nLoads), QString::number(m_pChart->HasDisplay())};
    for (int d = 0; d < m_pChart->DisplayCount(); ++d) {
        const SRDisplayState st = m_pChart->DisplayState(d);
        for (double v : {double(st.firstIndex), double(st.lastIndex), double(st.firstGroup), double(st.fixedRange),
                         st.fixedX.low, st.fixedX.high, st.drawX.low, st.drawX.high})
            key << QString::number(v, 'g', 17);
    }
    for (int g = 0; g < CGraphDataStore::kGroups; ++g)
        key << QString::number(m_pChart->Store().GroupSize(g));
    const CNimboSettings& s = m_pChart->Settings() ? *m_pChart->Settings() : *m_pSettings;
    key << s.m_GraphTitle << s.m_XAxisLabel << s.m_LeftYAxisLabel << s.m_RightYAxisLabel
        << QString::number(s.m_XAxisType) << QString::number(s.m_LeftYAxisType) << QString::number(s.m_RightYAxisType)
        << QString::number(s.m_XSigDigits) << QString::number(s.m_LeftYSigDigits)
        << QString::number(s.m_RightYSigDigits);
    return key.join(QLatin1Char('|'));
}

void QMXGraphView::UpdateAccessibleDescription()
{
    const QString key = DescriptionKey();
    if (!accessibleName().isEmpty() && key == m_strDescriptionKey)
        return;
    m_strDescriptionKey = key;
    if (!m_pChart || !m_pSettings) {
        setAccessibleName(QStringLiteral("Plot"));
        setAccessibleDescription(QStringLiteral("Nothing plotted."));
        return;
    }
    const SRPlotDescription d = DescribePlot(*m_pChart, *m_pSettings);
    setAccessibleName(d.name);
    setAccessibleDescription(d.description);
}

// ---- drawing ---------------------------------------------------------------------------

void QMXGraphView::OnDraw(QPainter& painter)
{
    if (m_pChart)
        m_pChart->Draw(painter, rect());
    else
        painter.fillRect(rect(), Qt::white);
}

void QMXGraphView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_bSelecting && !m_selBackdrop.isNull()) {
        // The chart has not changed since the selection started: no need to draw it again
        // for every mouse move.
        painter.drawImage(QPoint(0, 0), m_selBackdrop);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(m_selStart, m_selCurrent).normalized());
        return;
    }
    OnDraw(painter);
    // The keyboard's place shows, on the screen only (not in a saved or printed plot).
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        option.backgroundColor = palette().color(QPalette::Base);
        option.state |= QStyle::State_KeyboardFocusChange;  // shown however the focus came
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
    painter.end();
    // The drawing has just set the ranges the description reads.
    UpdateAccessibleDescription();
}

void QMXGraphView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void QMXGraphView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

// ---- keyboard zoom ---------------------------------------------------------------------

void QMXGraphView::keyPressEvent(QKeyEvent* event)
{
    if (m_bSelecting || (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomIn(); break;
    case Qt::Key_Minus: OnZoomOut(); break;
    case Qt::Key_Home: ZoomOutAll(); break;
    case Qt::Key_Left: Pan(-1, 0); break;
    case Qt::Key_Right: Pan(1, 0); break;
    case Qt::Key_Up: Pan(0, 1); break;
    case Qt::Key_Down: Pan(0, -1); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void QMXGraphView::ZoomIn() { KeyboardZoomStep(0.5, 0, 0); }

void QMXGraphView::Pan(int dx, int dy) { KeyboardZoomStep(1.0, 0.25 * dx, 0.25 * dy); }

void QMXGraphView::ZoomOutAll()
{
    while (!m_zoomStack.empty())
        OnZoomOut();
    update();
}

void QMXGraphView::KeyboardZoomStep(double scale, double shiftX, double shiftY)
{
    if (!m_pChart)
        return;
    auto moved = [&](const SRDataRange& r, double shift, SRDataRange& out) {
        const double extent = r.high - r.low;
        const double centre = r.low + extent / 2 + shift * extent;
        out = {centre - extent * scale / 2, centre + extent * scale / 2};
        // Past the precision of a double the range would collapse: that step is not taken.
        return std::isfinite(out.low) && std::isfinite(out.high) && out.high > out.low && extent > 0;
    };
    bool firstOfStep = true;
    for (int d = 0; d < m_pChart->DisplayCount(); ++d) {
        if (m_pChart->DisplayRect(d).isEmpty())
            continue;
        const SRDisplayState before = m_pChart->DisplayState(d);
        SRDisplayState state = before;
        if (!moved(before.drawX, shiftX, state.fixedX) || !moved(before.drawY, shiftY, state.fixedY))
            continue;
        state.fixedRange = true;
        m_pChart->SetDisplayState(d, state);
        m_zoomStack.insert(m_zoomStack.begin(), ZoomEntry{firstOfStep ? d : ~d, before, state});
        firstOfStep = false;
    }
    update();
}

QImage QMXGraphView::RenderViewImage()
{
    if (size().isEmpty())
        return {};
    // The pixels the screen shows: at its pixel ratio (a 2x screen gives twice the pixels each
    // way) and its dots per inch (the size of the text).
    if (!m_pChart) {
        const qreal dpr = devicePixelRatioF();
        QImage image((QSizeF(size()) * dpr).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::white);
        return image;
    }
    return RenderChartImage(*m_pChart, size(), devicePixelRatioF(), logicalDpiX());
}

void QMXGraphView::RestoreScreenLayout()
{
    if (m_pChart && !size().isEmpty())
        RenderChartImage(*m_pChart, size());
}

// ---- save as image, copy ---------------------------------------------------------------

void QMXGraphView::OnSaveAsBitmap() { SaveImage(ImageKind::Bitmap); }
void QMXGraphView::OnSaveAsJpeg() { SaveImage(ImageKind::Jpeg); }

void QMXGraphView::SaveImage(ImageKind kind)
{
    const bool jpeg = kind == ImageKind::Jpeg;
    FileDialogRequest request;
    request.save = true;
    request.filter = jpeg ? QStringLiteral("Jpeg files(*.jpg);;All files(*.*)")
                          : QStringLiteral("Dib bitmap files(*.bmp);;All files(*.*)");
    request.overwritePrompt = false;  // the question below asks instead
    const std::optional<QString> chosen = UI().FileDialog(this, request);
    if (!chosen || chosen->isEmpty())
        return;
    QString path = *chosen;
    if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += jpeg ? QStringLiteral(".jpg") : QStringLiteral(".bmp");

    // Any existing file is asked about, also one the user may write but not read.
    if (QFileInfo::exists(path)) {
        if (UI().MessageBox(this, QStringLiteral("Overwrite %1").arg(path),
                            QStringLiteral("The selected file exists"), MB_YESNO) != IDYES)
            return;
    }

    const QImage image = RenderViewImage();
    if (image.isNull()) {
        AfxMessageBox(jpeg ? QStringLiteral("Can't create jpeg image.")
                           : QStringLiteral("Create Image form bitmap failed."),
                      MB_OK, this);
        return;
    }
    // A file that could not be written is said rather than lost in silence.
    if (!(jpeg ? WriteJpegFile(image, path, 75) : WriteBmpFile(image, path)))
        AfxMessageBox(QStringLiteral("Can't write %1.").arg(path), MB_OK | MB_ICONEXCLAMATION, this);
}

void QMXGraphView::OnEditCopy()
{
    const QImage image = RenderViewImage();
    if (image.isNull())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(image);
}

// ---- rubber-band zoom ------------------------------------------------------------------

void QMXGraphView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QToolTip::hideText();
    m_tipTimer.stop();
    m_selStart = m_selCurrent = event->position().toPoint();
    // The chart as the screen shows it; drawing it also brings the chart's layout back to
    // the screen after a print or an export.
    m_selBackdrop = RenderViewImage();
    m_bSelecting = true;
}

void QMXGraphView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (pos != m_tipPos && QToolTip::isVisible())
        QToolTip::hideText();
    m_tipPos = pos;
    if (m_bSelecting) {
        m_tipTimer.stop();
        m_selCurrent = pos;
        update();
    } else {
        m_tipTimer.start();
    }
}

void QMXGraphView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_bSelecting) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_bSelecting = false;
    m_selBackdrop = QImage();
    const QPoint end = event->position().toPoint();
    if (end != m_selStart)
        ZoomToSelection(m_selStart, end);
    update();
}

void QMXGraphView::EndSelection()
{
    if (!m_bSelecting)
        return;
    m_bSelecting = false;
    m_selBackdrop = QImage();
    update();
}

void QMXGraphView::changeEvent(QEvent* event)
{
    // The mouse goes elsewhere (another window, a dialog): the button's release never comes
    // here, so the selection ends without a zoom.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        EndSelection();
    QWidget::changeEvent(event);
}

void QMXGraphView::hideEvent(QHideEvent* event)
{
    EndSelection();
    QWidget::hideEvent(event);
}

void QMXGraphView::leaveEvent(QEvent* event)
{
    m_tipTimer.stop();
    QWidget::leaveEvent(event);
}

namespace {
// The data value of a pixel coordinate along one axis of a display: the inverse of the
// series drawing's mapping, value = low + (pixel - origin) / extent x (high - low).
double PixelToValue(int pixel, int origin, int extent, const SRDataRange& range, bool reversed)
{
    const double t = double(reversed ? origin - pixel : pixel - origin) / extent;
    return range.low + t * (range.high - range.low);
}
}  // namespace

void QMXGraphView::ZoomToSelection(const QPoint& start, const QPoint& end)
{
    if (!m_pChart)
        return;
    const QRect selection = QRect(start, end).normalized();
    bool firstOfStep = true;
    for (int d = 0; d < m_pChart->DisplayCount(); ++d) {
        const QRect plot = m_pChart->DisplayRect(d);
        if (plot.isEmpty() || !plot.intersects(selection))
            continue;
        // A corner outside the plot means the plot's edge. The series drawing maps a range's
        // low end to the rectangle's left (bottom) pixel and its high end to the right (top)
        // pixel: this is its inverse.
        const QRect sel = selection.intersected(plot);
        const int xExtent = plot.right() - plot.left(), yExtent = plot.bottom() - plot.top();
        const bool flatX = sel.left() == sel.right(), flatY = sel.top() == sel.bottom();
        if (xExtent <= 0 || yExtent <= 0 || (flatX && flatY))
            continue;
        const SRDisplayState before = m_pChart->DisplayState(d);
        SRDisplayState state = before;

        // A selection without width or height keeps that axis as it is drawn: an empty fixed
        // range would switch the axis back to the whole data range instead.
        const SRDataRange x = flatX ? state.drawX
                                    : SRDataRange{PixelToValue(sel.left(), plot.left(), xExtent, state.drawX, false),
                                                  PixelToValue(sel.right(), plot.left(), xExtent, state.drawX, false)};
        const SRDataRange y = flatY ? state.drawY
                                    : SRDataRange{PixelToValue(sel.bottom(), plot.bottom(), yExtent, state.drawY, true),
                                                  PixelToValue(sel.top(), plot.bottom(), yExtent, state.drawY, true)};
        // Both axes zoom: the other choice needed a question the program never could ask.
        state.fixedX = x;
        state.fixedY = y;
        state.fixedRange = true;
        m_pChart->SetDisplayState(d, state);
        m_zoomStack.insert(m_zoomStack.begin(), ZoomEntry{firstOfStep ? d : ~d, before, state});
        firstOfStep = false;
    }
}

namespace {
bool SameRange(const SRDataRange& a, const SRDataRange& b) { return a.low == b.low && a.high == b.high; }
}  // namespace

void QMXGraphView::OnZoomOut()
{
    while (!m_zoomStack.empty()) {
        const ZoomEntry entry = m_zoomStack.front();
        m_zoomStack.erase(m_zoomStack.begin());
        const bool linked = entry.display < 0;
        const int display = linked ? ~entry.display : entry.display;
        if (!m_pChart || display >= m_pChart->DisplayCount()) {
            m_zoomStack.clear();
            break;
        }
        // A display that no longer has the step's ranges belongs to a chart built since
        // (another file, new settings): the older steps are not its history.
        const SRDisplayState now = m_pChart->DisplayState(display);
        if (now.fixedRange != entry.applied.fixedRange || !SameRange(now.fixedX, entry.applied.fixedX) ||
            !SameRange(now.fixedY, entry.applied.fixedY)) {
            m_zoomStack.clear();
            break;
        }
        m_pChart->SetDisplayState(display, entry.state);
        if (!linked)
            break;
    }
    update();
}

// ---- data tip --------------------------------------------------------------------------

QString QMXGraphView::DataTipText(const QPoint& pos)
{
    if (!m_pChart || !m_pSettings)
        return {};
    // Only over the plot: elsewhere (titles, scales) the nearest point may be far away.
    bool overPlot = false;
    for (int d = 0; d < m_pChart->DisplayCount(); ++d)
        overPlot = overPlot || m_pChart->DisplayRect(d).contains(pos);
    int display = -1, index = -1;
    if (!overPlot || !m_pChart->NearestPoint(pos, display, index))
        return {};
    return PlotDataTipText(*m_pChart, *m_pSettings, display, index);
}

void QMXGraphView::ShowDataTip()
{
    if (m_bSelecting || !underMouse())
        return;
    const QString text = DataTipText(m_tipPos);
    if (!text.isEmpty())
        QToolTip::showText(mapToGlobal(m_tipPos), text, this);
    emit DataTipShown(text);
}

// ---- printing --------------------------------------------------------------------------

QPrinter& QMXGraphView::CurrentPrinter()
{
    if (!m_pPrinter)
        m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_pPrinter;
}

bool QMXGraphView::PrintTo(QPrinter& printer)
{
    if (!m_pChart)
        return false;
    QPainter painter;
    if (!painter.begin(&printer)) {
        AfxMessageBox(printer.outputFileName().isEmpty()
                          ? QStringLiteral("The printer could not be started.")
                          : QStringLiteral("Can't print to %1.").arg(printer.outputFileName()),
                      MB_OK | MB_ICONEXCLAMATION, this);
        return false;
    }
    {
        CPrintFlagsScope flags(m_pSettings, printer.logicalDpiX());
        m_pChart->Draw(painter, PrintArea(printer));
        emit PrintPageDrawn();
    }
    const bool ok = painter.end();
    RestoreScreenLayout();
    return ok;
}

bool QMXGraphView::OnPreparePrinting(QPrinter& printer)
{
    QPrintDialog dialog(&printer, this);
    return dialog.exec() == QDialog::Accepted;
}

void QMXGraphView::OnFilePrint()
{
    QPrinter& printer = CurrentPrinter();
    if (OnPreparePrinting(printer))
        PrintTo(printer);
}

namespace {
// Qt's preview dialog leaves a few of its controls without a name a screen reader could say.
void NamePreviewControls(QPrintPreviewDialog& preview)
{
    if (auto* pages = preview.findChild<QPrintPreviewWidget*>()) {
        pages->setAccessibleName(QStringLiteral("Print preview"));
        for (QGraphicsView* view : pages->findChildren<QGraphicsView*>()) {
            view->setAccessibleName(QStringLiteral("Print preview pages"));
            view->viewport()->setAccessibleName(QStringLiteral("Print preview pages"));
        }
    }
    for (QLineEdit* edit : preview.findChildren<QLineEdit*>())
        if (edit->accessibleName().isEmpty())
            edit->setAccessibleName(qobject_cast<QComboBox*>(edit->parentWidget()) ? QStringLiteral("Zoom")
                                                                                    : QStringLiteral("Page number"));
    for (QToolButton* button : preview.findChildren<QToolButton*>())
        if (button->accessibleName().isEmpty() && button->text().isEmpty() && !button->defaultAction())
            button->setAccessibleName(QStringLiteral("More tools"));  // the tool bar's overflow
}
} // namespace

void QMXGraphView::OnFilePrintPreview()
{
    QPrintPreviewDialog preview(&CurrentPrinter(), this);
    NamePreviewControls(preview);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* printer) { PrintTo(*printer); });
    preview.exec();
}

void QMXGraphView::OnFilePrintDirect()
{
    QPrinter& printer = CurrentPrinter();
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty()) {
        // A PDF writer without a file is what a system without printers gives: there is
        // nothing to print on. With printers installed since, the default one is taken.
        if (AvailablePrinters().isEmpty()) {
            AfxMessageBox(QString::fromLatin1(kNoPrinterMessage), MB_OK | MB_ICONEXCLAMATION, this);
            return;
        }
        printer.setOutputFormat(QPrinter::NativeFormat);
    }
    PrintTo(printer);
}

QStringList QMXGraphView::AvailablePrinters() const { return QPrinterInfo::availablePrinterNames(); }

void QMXGraphView::RunPrintSetup(QPrinter& printer, const QStringList& printers)
{
    CPrintSetupDialog dialog(printer, printers, this);
    if (dialog.exec() == QDialog::Accepted)
        dialog.ApplyTo(printer);
}

void QMXGraphView::OnFilePrintSetup()
{
    const QStringList printers = AvailablePrinters();
    if (printers.isEmpty()) {
        AfxMessageBox(QString::fromLatin1(kNoPrinterMessage), MB_OK | MB_ICONEXCLAMATION, this);
        return;
    }
    RunPrintSetup(CurrentPrinter(), printers);
}

// ---- export ----------------------------------------------------------------------------

namespace {
// The largest side the size dialog offers (a 10000 x 10000 image takes 400 MB).
constexpr int kMaxExportSide = 10000;
}  // namespace

std::optional<QSize> QMXGraphView::AskExportSize(const QSize& proposed)
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Export Plot"));
    auto* width = new QSpinBox(&dialog);
    auto* height = new QSpinBox(&dialog);
    for (QSpinBox* box : {width, height}) {
        box->setRange(1, kMaxExportSide);
        box->setSuffix(QStringLiteral(" px"));
    }
    width->setValue(proposed.width());
    height->setValue(proposed.height());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("&Width:"), width);
    form->addRow(QStringLiteral("&Height:"), height);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return QSize(width->value(), height->value());
}

void QMXGraphView::OnExportPlot()
{
    if (!m_pChart)
        return;
    FileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("Export Plot");
    request.filter = QStringLiteral("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)");
    request.defaultSuffix = QStringLiteral("png");
    const std::optional<QString> chosen = UI().FileDialog(this, request);
    if (!chosen || chosen->isEmpty())
        return;
    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    const std::optional<QSize> chosenSize = AskExportSize(size().isEmpty() ? QSize(800, 600) : size());
    if (!chosenSize)
        return;
    // The same writer as nimbo-render.
    QString error;
    const bool ok = WriteChartFile(*m_pChart, *chosenSize, path, &error);
    RestoreScreenLayout();
    if (!ok)
        AfxMessageBox(QStringLiteral("Can't export the plot: %1.").arg(error), MB_OK | MB_ICONEXCLAMATION, this);
}
