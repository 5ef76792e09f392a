// The plot view between the chart renderer and the application's view: it draws the chart and
// owns what the user does with the plot (save as image, copy, zoom, data tips, printing).
#pragma once
#include "plotter/chart/Chart.h"
#include "plotter/settings/NimboSettings.h"

#include <QImage>
#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPrinter;

class QMXGraphView : public QWidget {
    Q_OBJECT
public:
    // One saved display state of the zoom stack. display is the display's index, stored as
    // its one's complement (negative) when the entry belongs to the same zoom step as the
    // entry below it.
    struct ZoomEntry {
        int display = 0;
        SRDisplayState state;    // before the step: what Zoom Out restores
        SRDisplayState applied;  // what the step set: tells a rebuilt chart from a zoomed one
    };
    static constexpr int kTipTimerId = 3860;
    static constexpr int kTipDelayMs = 1500;

    explicit QMXGraphView(QWidget* parent = nullptr);
    ~QMXGraphView() override;

    // The chart drawn and the settings whose print flags printing sets; both outlive the view.
    void SetChart(SRGraph* chart, CNimboSettings* settings);
    SRGraph* Chart() const { return m_pChart; }
    CNimboSettings* Settings() const { return m_pSettings; }

    // The chart as the view shows it, in an image of the view's client size (null when the
    // view has no area).
    QImage RenderViewImage();
    // Prints the chart on printer, which the caller has configured; false (after a message)
    // when the printer cannot be started.
    bool PrintTo(QPrinter& printer);
    // The current printer: the set-up of Print Setup and of the last print dialog, kept
    // between jobs.
    QPrinter& CurrentPrinter();
    // The text of the data tip for a point of the view; empty when no drawn point is near.
    QString DataTipText(const QPoint& pos);

    // The plot's name and description as a screen reader reads them (DescribePlot), brought
    // up to date after every paint that shows a change: a load, a zoom, new settings.
    // PlotChanged says the data changed (a load) and asks for the paint.
    void PlotChanged();
    void UpdateAccessibleDescription();

    // Keyboard zoom, one zoom step each, as the rubber band makes them: ZoomIn halves both
    // ranges around their centre; Pan moves the view by a quarter of a range (dx right, dy up,
    // each -1, 0 or 1). Nothing happens before the plot has been drawn.
    void ZoomIn();
    void Pan(int dx, int dy);
    // Every zoom step undone.
    void ZoomOutAll();

    // Zoom stack, newest entry first. Loading another file rebuilds the displays: Zoom Out
    // then finds them changed and drops the old steps rather than put another file's ranges
    // on them; ResetZoom drops them at once.
    const std::vector<ZoomEntry>& ZoomStack() const { return m_zoomStack; }
    void ResetZoom() { m_zoomStack.clear(); }

public slots:
    void OnSaveAsBitmap();
    void OnSaveAsJpeg();
    void OnEditCopy();
    void OnZoomOut();
    void OnFilePrint();
    // Prints on the current printer without the print dialog; says so when there is no
    // printer to print on.
    void OnFilePrintDirect();
    void OnFilePrintPreview();
    // The printer, paper size and orientation; says so when no printer is installed.
    void OnFilePrintSetup();
    void OnExportPlot();

signals:
    // A page has been drawn on a printer; the print flags are still set.
    void PrintPageDrawn();
    // A data tip has been shown (text empty: nothing near the cursor).
    void DataTipShown(const QString& text);

protected:
    // Draws the view's content; the application's view adds its first-paint steps around it.
    virtual void OnDraw(QPainter& painter);
    // The print dialog before Print: false cancels. The printer keeps the set-up of Print
    // Setup between jobs.
    virtual bool OnPreparePrinting(QPrinter& printer);
    // The size of an exported plot, proposed is the view's size; nothing when cancelled.
    virtual std::optional<QSize> AskExportSize(const QSize& proposed);
    // The names of the system's printers.
    virtual QStringList AvailablePrinters() const;
    // The Print Setup dialog over printers (not empty); OK puts the choice into printer.
    virtual void RunPrintSetup(QPrinter& printer, const QStringList& printers);

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    SRGraph* m_pChart = nullptr;
    CNimboSettings* m_pSettings = nullptr;

private:
    enum class ImageKind { Bitmap, Jpeg };
    void SaveImage(ImageKind kind);
    void ZoomToSelection(const QPoint& start, const QPoint& end);
    // One zoom step from the drawn ranges: both scaled by scale around their centre, moved by
    // shiftX and shiftY times their extent.
    void KeyboardZoomStep(double scale, double shiftX, double shiftY);
    // What the description was made from: a new one is made when this changes.
    QString DescriptionKey() const;
    // A selection whose release will not come (the mouse went to another window) ends unused.
    void EndSelection();
    void ShowDataTip();
    // Draws the chart once more at the view's size, so that the chart's layout, display
    // rectangles and drawing ranges refer to the screen again after another output.
    void RestoreScreenLayout();

    std::vector<ZoomEntry> m_zoomStack;
    // Selection: start point, current point, and the chart as it was when it started.
    QPoint m_selStart, m_selCurrent;
    bool m_bSelecting = false;
    QImage m_selBackdrop;
    QTimer m_tipTimer;
    QPoint m_tipPos;
    std::unique_ptr<QPrinter> m_pPrinter;
    QString m_strDescriptionKey;
    int m_nLoads = 0;  // PlotChanged calls: the same ranges may hold other data
};
