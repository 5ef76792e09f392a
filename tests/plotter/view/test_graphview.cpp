// The plot view driven offscreen: image files, clipboard, rubber-band zoom, data tip,
// printing to PDF and Export Plot, with the dialog facade answering.
#include "ScriptedUI.h"
#include "plotter/settings/OleDate.h"
#include "plotter/chart/ChartImage.h"
#include "plotter/view/PrintSetupDialog.h"
#include "plotter/view/QMXGraphView.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPrinter>
#include <QRadioButton>
#include <QProcess>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include "QmTestWait.h"
#include "AccessibilityWalk.h"
#include <QTimer>
#include <csetjmp>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// What libjpeg's reader makes of a file: its size and components; width 0 when it refuses.
struct JpegInfo {
    int width = 0, height = 0, components = 0;
};

struct JpegReadError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

extern "C" void OnReadError(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegReadError*>(cinfo->err)->jump, 1);
}

JpegInfo DecodeJpeg(const QByteArray& bytes)
{
    JpegInfo info;
    jpeg_decompress_struct cinfo;
    JpegReadError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnReadError;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return JpegInfo{};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // libjpeg's own pool: freed with the decoder, also after an error jump.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, row, 1);
    info = {int(cinfo.output_width), int(cinfo.output_height), cinfo.output_components};
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return info;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A view whose dialogs a test answers: the print dialog configures the printer to write a
// PDF file, the export size is given in advance, the system's printers are the test's. It
// counts its drawings and its print dialogs.
class TestView : public QMXGraphView {
public:
    QString pdfPath;
    std::optional<QSize> exportSize;
    int draws = 0;
    int printDialogs = 0;
    QStringList printers;
    std::vector<QStringList> setups;  // the printer lists Print Setup was shown with

protected:
    void OnDraw(QPainter& painter) override
    {
        ++draws;
        QMXGraphView::OnDraw(painter);
    }
    bool OnPreparePrinting(QPrinter& printer) override
    {
        ++printDialogs;
        if (pdfPath.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
        return true;
    }
    std::optional<QSize> AskExportSize(const QSize& size) override
    {
        proposedSize = size;
        return exportSize;
    }
    QStringList AvailablePrinters() const override { return printers; }
    void RunPrintSetup(QPrinter&, const QStringList& list) override { setups.push_back(list); }

public:
    QSize proposedSize;
};

class GraphView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings.m_LeftYAxisLabel = "Temperature";
        settings.m_RightYAxisLabel = "Pressure";
        // Hourly samples from 1 March 2024: a rising temperature and a falling pressure.
        chart.Compose(settings);
        OleDateFromParts({2024, 3, 1, 0, 0, 0}, &start);
        for (int i = 0; i < kSamples; ++i) {
            chart.Store().SetValue(i, 0, start + i / 24.0);
            chart.Store().SetValue(i, 1, 10.0 + i * 0.25);
            chart.Store().SetValue(i, 2, start + i / 24.0);
            chart.Store().SetValue(i, 3, 900.0 - i);
        }
        chart.StyleAndAttach();
        view.SetChart(&chart, &settings);
        view.resize(640, 480);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.repaint();
    }

    QString Path(const QString& name) const { return dir.filePath(name); }
    // The zoom and data tip need the chart to lay out its displays.
    bool ChartHasDisplays() const { return chart.DisplayCount() > 0; }

    static constexpr int kSamples = 200;
    QTemporaryDir dir;
    CNimboSettings settings;
    SRGraph chart;
    double start = 0;
    TestView view;
    CScriptedUI ui;
};

// ---- save as bitmap / JPEG -------------------------------------------------------------

struct SaveCase {
    const char* name;
    void (QMXGraphView::*command)();
    const char* filterStart;
    const char* appended;
    const char* failure;
};
const SaveCase kSaveCases[] = {
    {"bitmap", &QMXGraphView::OnSaveAsBitmap, "Dib bitmap files(*.bmp)", ".bmp",
     "Create Image form bitmap failed."},
    {"jpeg", &QMXGraphView::OnSaveAsJpeg, "Jpeg files(*.jpg)", ".jpg", "Can't create jpeg image."},
};

TEST_F(GraphView, SavedImageGetsTheExtensionHasTheViewSizeAndDecodes)
{
    view.resize(517, 333);  // odd sizes catch row padding mistakes
    // The pixels the screen shows: twice as many each way on a 2x screen (QT_SCALE_FACTOR=2).
    const QSize shown = (QSizeF(517, 333) * view.devicePixelRatioF()).toSize();
    for (const SaveCase& c : kSaveCases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        ui.QueueFile(Path(QStringLiteral("plot_") + c.name));
        (view.*c.command)();
        ASSERT_EQ(ui.FileRequests().size(), 1u);
        const FileDialogRequest req = ui.FileRequests()[0];
        EXPECT_TRUE(req.save);
        EXPECT_TRUE(req.filter.startsWith(c.filterStart)) << req.filter.toStdString();
        EXPECT_TRUE(req.defaultSuffix.isEmpty());
        EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();

        const QString written = Path(QStringLiteral("plot_") + c.name + c.appended);
        const QByteArray bytes = ReadAll(written);
        ASSERT_FALSE(bytes.isEmpty()) << written.toStdString();
        EXPECT_FALSE(QFile::exists(Path(QStringLiteral("plot_") + c.name)));
        if (QByteArray(c.appended) == ".bmp") {
            // Lossless: exactly the image the view renders.
            QImage image;
            ASSERT_TRUE(image.loadFromData(bytes, "BMP"));
            EXPECT_EQ(image.size(), shown);
            EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), view.RenderViewImage());
        } else {
            const JpegInfo info = DecodeJpeg(bytes);
            EXPECT_EQ(info.width, shown.width());
            EXPECT_EQ(info.height, shown.height());
            EXPECT_EQ(info.components, 3);
        }
    }
}

TEST_F(GraphView, AFolderWithADotStillGivesTheExtension)
{
    ASSERT_TRUE(QDir().mkdir(Path("my.plots")));
    for (const SaveCase& c : kSaveCases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        ui.QueueFile(Path("my.plots/plot"));
        (view.*c.command)();
        EXPECT_TRUE(QFile::exists(Path(QStringLiteral("my.plots/plot") + c.appended)));
    }
    EXPECT_FALSE(QFile::exists(Path("my.plots/plot")));
}

TEST_F(GraphView, ExistingFileIsOverwrittenOnlyAfterYes)
{
    const QString path = Path("old.bmp");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    ui.QueueFile(path);
    ui.QueueAnswer(IDNO);
    view.OnSaveAsBitmap();
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, "Overwrite " + path);
    EXPECT_EQ(ui.Boxes()[0].caption, "The selected file exists");
    EXPECT_EQ(ui.Boxes()[0].type & 0xF, UINT(MB_YESNO));
    EXPECT_EQ(ReadAll(path), "keep me");

    ui.Clear();
    ui.QueueFile(path);
    ui.QueueAnswer(IDYES);
    view.OnSaveAsBitmap();
    QImage image;
    EXPECT_TRUE(image.loadFromData(ReadAll(path), "BMP"));
    EXPECT_EQ(image.size(), (QSizeF(view.size()) * view.devicePixelRatioF()).toSize());
}

TEST_F(GraphView, CancelledDialogWritesNothing)
{
    ui.QueueFile(std::nullopt);
    view.OnSaveAsJpeg();
    ui.QueueFile(QString());
    view.OnSaveAsBitmap();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(ui.BoxTexts().isEmpty());
}

TEST_F(GraphView, ImageFailuresAreReported)
{
    // A view without area has no image to save.
    view.resize(0, 0);
    for (const SaveCase& c : kSaveCases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        ui.QueueFile(Path(QStringLiteral("none_") + c.name));
        (view.*c.command)();
        EXPECT_EQ(ui.BoxTexts(), QStringList{c.failure});
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // A file that cannot be written is said, not lost in silence.
    view.resize(200, 100);
    ui.Clear();
    const QString path = Path("missing/folder/plot.jpg");
    ui.QueueFile(path);
    view.OnSaveAsJpeg();
    ASSERT_EQ(ui.BoxTexts().size(), 1);
    EXPECT_TRUE(ui.BoxTexts()[0].startsWith("Can't write " + path)) << ui.BoxTexts()[0].toStdString();
}

// A folder or file the user may not write to or read: root may anyway, so as root the test
// runs itself again as an unprivileged user.
TEST_F(GraphView, PermissionsOfAnUnprivilegedUser)
{
    if (geteuid() == 0) {
        QProcess child;
        QStringList args{"--reuid=65534", "--regid=65534", "--clear-groups",
                         QCoreApplication::applicationFilePath(),
                         "--gtest_filter=GraphView.PermissionsOfAnUnprivilegedUser"};
        child.start("setpriv", args);
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    const QString folder = Path("locked");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString old = folder + "/old.bmp";
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    ASSERT_TRUE(QFile::setPermissions(old, QFile::ReadOwner));
    for (const QString& path : {folder + "/new.jpg", old}) {
        SCOPED_TRACE(path.toStdString());
        ui.Clear();
        ui.QueueFile(path);
        ui.QueueAnswer(IDYES);
        if (path.endsWith(".jpg"))
            view.OnSaveAsJpeg();
        else
            view.OnSaveAsBitmap();
        ASSERT_FALSE(ui.BoxTexts().isEmpty());
        EXPECT_TRUE(ui.BoxTexts().last().startsWith("Can't write " + path)) << ui.BoxTexts().last().toStdString();
    }
    EXPECT_FALSE(QFile::exists(folder + "/new.jpg"));
    EXPECT_EQ(ReadAll(old), "old");
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A file the user may write but not read is still asked about.
    const QString writeOnly = Path("writeonly.bmp");
    {
        QFile f(writeOnly);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ASSERT_TRUE(QFile::setPermissions(writeOnly, QFile::WriteOwner));
    ui.Clear();
    ui.QueueFile(writeOnly);
    ui.QueueAnswer(IDNO);
    view.OnSaveAsBitmap();
    EXPECT_EQ(ui.BoxTexts(), QStringList{"Overwrite " + writeOnly});
    QFile::setPermissions(writeOnly, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(ReadAll(writeOnly), "old");
}

// A save that fails costs nothing: not the file the user had (read-only in a folder they may
// write, or a disk that fills up mid-write), and leaves nothing of its own in the folder. As
// root the test runs itself again as an unprivileged user, to whom read-only means something.
TEST_F(GraphView, AFailedSaveKeepsTheOldFileByteForByte)
{
    if (geteuid() == 0) {
        QProcess child;
        child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                QCoreApplication::applicationFilePath(),
                                "--gtest_filter=GraphView.AFailedSaveKeepsTheOldFileByteForByte"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    const QByteArray old = "the user's own image, not a plot";
    auto keep = [&](const QString& path, QFile::Permissions permissions) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(old);
        f.close();
        ASSERT_TRUE(QFile::setPermissions(path, permissions));
    };
    auto save = [&](const QString& path) {
        ui.Clear();
        ui.QueueFile(path);
        ui.QueueAnswer(IDYES);
        if (path.endsWith(".jpg"))
            view.OnSaveAsJpeg();
        else
            view.OnSaveAsBitmap();
        return ui.BoxTexts();
    };
    const QStringList names{"old.bmp", "old.jpg"};

    // Read-only files in a folder the user may write.
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        keep(Path(name), QFile::ReadOwner);
        const QStringList boxes = save(Path(name));
        ASSERT_EQ(boxes.size(), 2) << boxes.join('|').toStdString();
        EXPECT_EQ(boxes[0], "Overwrite " + Path(name));
        EXPECT_TRUE(boxes[1].startsWith("Can't write " + Path(name))) << boxes[1].toStdString();
        EXPECT_EQ(ReadAll(Path(name)), old);
        QFile::setPermissions(Path(name), QFile::ReadOwner | QFile::WriteOwner);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), names);

    // A disk that fills up: the file size limit stands in for it (the write fails with EFBIG
    // once the limit is reached, as with ENOSPC on a full disk).
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4096;  // the plot takes several hundred kilobytes as a bitmap
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QStringList boxes[2];
    for (int i = 0; i < 2; ++i) {
        keep(Path(names[i]), QFile::ReadOwner | QFile::WriteOwner);
        boxes[i] = save(Path(names[i]));
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        ASSERT_EQ(boxes[i].size(), 2) << boxes[i].join('|').toStdString();
        EXPECT_TRUE(boxes[i][1].startsWith("Can't write " + Path(names[i]))) << boxes[i][1].toStdString();
        EXPECT_EQ(ReadAll(Path(names[i])), old);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), names);
}

TEST(JpegWriter, WritesRgbAtQuality75)
{
    QTemporaryDir dir;
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 10));
    auto written = [&](int quality) {
        const QString path = dir.filePath(QString("q%1.jpg").arg(quality));
        EXPECT_TRUE(WriteJpegFile(image, path, quality));
        return ReadAll(path);
    };
    const QByteArray jpeg = written(75);
    const JpegInfo info = DecodeJpeg(jpeg);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.components, 3);
    // Quality decides the quantisation tables: 75 is smaller than 95 and larger than 20.
    EXPECT_LT(jpeg.size(), written(95).size());
    EXPECT_GT(jpeg.size(), written(20).size());
    QImage back;
    ASSERT_TRUE(back.loadFromData(jpeg, "JPEG"));
    const QColor c = back.pixelColor(32, 24);
    EXPECT_NEAR(c.red(), 200, 6);
    EXPECT_NEAR(c.green(), 40, 6);
    EXPECT_NEAR(c.blue(), 10, 6);
}

// ---- copy ------------------------------------------------------------------------------

TEST_F(GraphView, CopyPutsTheViewImageOnTheClipboard)
{
    QGuiApplication::clipboard()->clear();
    view.OnEditCopy();
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), (QSizeF(view.size()) * view.devicePixelRatioF()).toSize());
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), view.RenderViewImage());
}

// ---- zoom ------------------------------------------------------------------------------

void Drag(QWidget& w, QPoint from, QPoint to)
{
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&w, (from + to) / 2);
    QTest::mouseMove(&w, to);
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, to);
}

std::vector<SRDisplayState> States(const SRGraph& chart)
{
    std::vector<SRDisplayState> states;
    for (int d = 0; d < chart.DisplayCount(); ++d)
        states.push_back(chart.DisplayState(d));
    return states;
}

void ExpectSameRanges(const std::vector<SRDisplayState>& a, const std::vector<SRDisplayState>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t d = 0; d < a.size(); ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(a[d].fixedRange, b[d].fixedRange);
        EXPECT_DOUBLE_EQ(a[d].fixedX.low, b[d].fixedX.low);
        EXPECT_DOUBLE_EQ(a[d].fixedX.high, b[d].fixedX.high);
        EXPECT_DOUBLE_EQ(a[d].fixedY.low, b[d].fixedY.low);
        EXPECT_DOUBLE_EQ(a[d].fixedY.high, b[d].fixedY.high);
        EXPECT_DOUBLE_EQ(a[d].drawX.low, b[d].drawX.low);
        EXPECT_DOUBLE_EQ(a[d].drawX.high, b[d].drawX.high);
        EXPECT_DOUBLE_EQ(a[d].drawY.low, b[d].drawY.low);
        EXPECT_DOUBLE_EQ(a[d].drawY.high, b[d].drawY.high);
    }
}

TEST_F(GraphView, TwoZoomStepsAndTwoZoomOutsRestoreTheRanges)
{
    if (!ChartHasDisplays())
        GTEST_SKIP() << "the chart lays out no displays";
    const std::vector<SRDisplayState> before = States(chart);
    const QRect plot = chart.DisplayRect(0);
    ASSERT_FALSE(plot.isEmpty());

    // First step: the middle half of the plot in both directions.
    const QPoint a(plot.left() + plot.width() / 4, plot.top() + plot.height() / 4);
    const QPoint b(plot.left() + plot.width() * 3 / 4, plot.top() + plot.height() * 3 / 4);
    Drag(view, b, a);  // dragging up and left selects the same rectangle
    ASSERT_EQ(view.ZoomStack().size(), std::size_t(chart.DisplayCount()));
    // One step: the newest entries are linked to the ones below, the step's first is not.
    EXPECT_GE(view.ZoomStack().back().display, 0);
    for (std::size_t i = 0; i + 1 < view.ZoomStack().size(); ++i)
        EXPECT_LT(view.ZoomStack()[i].display, 0);
    for (int d = 0; d < chart.DisplayCount(); ++d) {
        SCOPED_TRACE(d);
        const SRDisplayState s = chart.DisplayState(d);
        const SRDisplayState old = before[std::size_t(d)];
        EXPECT_TRUE(s.fixedRange);
        const double xExt = old.drawX.high - old.drawX.low, yExt = old.drawY.high - old.drawY.low;
        EXPECT_NEAR(s.fixedX.low, old.drawX.low + xExt / 4, xExt / 200);
        EXPECT_NEAR(s.fixedX.high, old.drawX.low + xExt * 3 / 4, xExt / 200);
        EXPECT_NEAR(s.fixedY.low, old.drawY.low + yExt / 4, yExt / 200);
        EXPECT_NEAR(s.fixedY.high, old.drawY.low + yExt * 3 / 4, yExt / 200);
    }
    view.repaint();
    const std::vector<SRDisplayState> afterFirst = States(chart);

    Drag(view, plot.topLeft() + QPoint(10, 10), plot.center());
    view.repaint();
    EXPECT_EQ(view.ZoomStack().size(), 2 * std::size_t(chart.DisplayCount()));

    // The drawing ranges are the scales' answer to the fixed ranges: compare after a drawing.
    view.OnZoomOut();
    view.repaint();
    ExpectSameRanges(States(chart), afterFirst);
    view.OnZoomOut();
    view.repaint();
    ExpectSameRanges(States(chart), before);
    EXPECT_TRUE(view.ZoomStack().empty());

    // A further Zoom Out changes nothing but draws again.
    view.repaint();
    const int draws = view.draws;
    view.OnZoomOut();
    QTRY_VERIFY_WITH_TIMEOUT(view.draws > draws, 5000);
    ExpectSameRanges(States(chart), before);
}

// The keys zoom as the rubber band does, one zoom step each: + takes the middle half of both
// ranges, the arrows move by a quarter, - steps back and Home goes back to the whole plot.
TEST_F(GraphView, KeysZoomMoveAndStepBackLikeTheRubberBand)
{
    if (!ChartHasDisplays())
        GTEST_SKIP() << "the chart lays out no displays";
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(view.hasFocus()) << "Tab and a click reach the view";
    const std::vector<SRDisplayState> whole = States(chart);
    auto extent = [](const SRDataRange& r) { return r.high - r.low; };

    QTest::keyClick(&view, Qt::Key_Plus, Qt::ShiftModifier);
    ASSERT_EQ(view.ZoomStack().size(), std::size_t(chart.DisplayCount()));
    for (int d = 0; d < chart.DisplayCount(); ++d) {
        SCOPED_TRACE(d);
        const SRDisplayState s = chart.DisplayState(d), old = whole[std::size_t(d)];
        EXPECT_TRUE(s.fixedRange);
        EXPECT_DOUBLE_EQ(s.fixedX.low, old.drawX.low + extent(old.drawX) / 4);
        EXPECT_DOUBLE_EQ(s.fixedX.high, old.drawX.high - extent(old.drawX) / 4);
        EXPECT_DOUBLE_EQ(s.fixedY.low, old.drawY.low + extent(old.drawY) / 4);
        EXPECT_DOUBLE_EQ(s.fixedY.high, old.drawY.high - extent(old.drawY) / 4);
    }
    view.repaint();
    const std::vector<SRDisplayState> zoomed = States(chart);

    struct Move {
        Qt::Key key;
        double dx, dy;  // in quarters of the drawn extent
    } moves[] = {{Qt::Key_Right, 1, 0}, {Qt::Key_Left, -1, 0}, {Qt::Key_Up, 0, 1}, {Qt::Key_Down, 0, -1}};
    for (const Move& m : moves) {
        SCOPED_TRACE(int(m.key));
        QTest::keyClick(&view, m.key);
        for (int d = 0; d < chart.DisplayCount(); ++d) {
            const SRDisplayState s = chart.DisplayState(d), old = zoomed[std::size_t(d)];
            EXPECT_NEAR(s.fixedX.low, old.drawX.low + m.dx * extent(old.drawX) / 4, extent(old.drawX) * 1e-9);
            EXPECT_NEAR(s.fixedY.high, old.drawY.high + m.dy * extent(old.drawY) / 4, extent(old.drawY) * 1e-9);
            EXPECT_NEAR(extent(s.fixedX), extent(old.drawX), extent(old.drawX) * 1e-9);
        }
        // Each move is a step of its own: - takes it back.
        QTest::keyClick(&view, Qt::Key_Minus);
        view.repaint();
        ExpectSameRanges(States(chart), zoomed);
    }
    QTest::keyClick(&view, Qt::Key_Equal);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.ZoomStack().size(), 3 * std::size_t(chart.DisplayCount()));
    QTest::keyClick(&view, Qt::Key_Home);
    view.repaint();
    EXPECT_TRUE(view.ZoomStack().empty());
    ExpectSameRanges(States(chart), whole);
    // Keys with Ctrl or Alt are the window's shortcuts, not the view's.
    QTest::keyClick(&view, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_TRUE(view.ZoomStack().empty());
}

// Where the keyboard is shows on the screen, never in a saved plot.
TEST_F(GraphView, FocusShowsOnTheScreenOnly)
{
    view.activateWindow();
    view.clearFocus();
    view.repaint();
    const QImage without = view.grab().toImage();
    const QImage saved = view.RenderViewImage();
    view.setFocus();
    ASSERT_TRUE(view.hasFocus());
    view.repaint();
    EXPECT_NE(view.grab().toImage(), without);
    EXPECT_EQ(view.RenderViewImage(), saved);
}

// A screen reader's name and description of the plot follow what it shows: the data after a
// load, the range after a zoom, the names after a settings change.
TEST_F(GraphView, NameAndDescriptionFollowLoadsZoomsAndSettings)
{
    if (!ChartHasDisplays())
        GTEST_SKIP() << "the chart lays out no displays";
    auto name = [&] { return QmAccessibility::Name(&view); };
    auto description = [&] { return QmAccessibility::Description(&view); };
    EXPECT_EQ(name(), "Plot: QMX 12 Data");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&view)->role(), QAccessible::Chart);
    const QString whole = description();
    EXPECT_TRUE(whole.startsWith("Temperature and Pressure against Time, shown from ")) << whole.toStdString();
    EXPECT_TRUE(whole.contains("Temperature 10.0 to 59.8 over ") && whole.contains(", 200 samples. Pressure 701.0 to 900.0 over "))
        << whole.toStdString();

    // A load of other values with the same number of samples.
    for (int i = 0; i < kSamples; ++i)
        chart.Store().SetValue(i, 1, 20.0 + i * 0.25);
    view.PlotChanged();
    view.repaint();
    EXPECT_TRUE(description().contains("Temperature 20.0 to 69.8 over ")) << description().toStdString();

    view.ZoomIn();
    view.repaint();
    const QString zoomed = description();
    EXPECT_NE(zoomed, whole);
    EXPECT_FALSE(zoomed.contains("200 samples")) << zoomed.toStdString();
    view.OnZoomOut();
    view.repaint();
    EXPECT_TRUE(description().contains("200 samples")) << description().toStdString();

    settings.m_GraphTitle = "Tank 4";
    settings.m_LeftYAxisLabel = "Water";
    view.repaint();
    EXPECT_EQ(name(), "Plot: Tank 4");
    EXPECT_TRUE(description().startsWith("Water and Pressure against Time")) << description().toStdString();
}

TEST_F(GraphView, ClickWithoutMovementDoesNotZoom)
{
    if (!ChartHasDisplays())
        GTEST_SKIP() << "the chart lays out no displays";
    const std::vector<SRDisplayState> before = States(chart);
    const QPoint p = chart.DisplayRect(0).center();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, p);
    Drag(view, p, p + QPoint(30, 0));
    Drag(view, p + QPoint(30, 0), p + QPoint(30, 0));  // moved away and back: no rectangle
    EXPECT_EQ(view.ZoomStack().size(), std::size_t(chart.DisplayCount()));
    view.OnZoomOut();
    view.repaint();
    ExpectSameRanges(States(chart), before);
}

TEST_F(GraphView, ZoomOutAfterAReloadKeepsTheNewChart)
{
    if (!ChartHasDisplays())
        GTEST_SKIP() << "the chart lays out no displays";
    const QRect plot = chart.DisplayRect(0);
    Drag(view, plot.topLeft() + QPoint(20, 20), plot.center());
    view.repaint();
    Drag(view, plot.topLeft() + QPoint(20, 20), plot.center());
    ASSERT_EQ(view.ZoomStack().size(), 2 * std::size_t(chart.DisplayCount()));

    // Another file: the chart is composed again, with other values.
    chart.Compose(settings);
    for (int i = 0; i < 50; ++i)
        for (int g = 0; g < 4; ++g)
            chart.Store().SetValue(i, g, g % 2 ? 5.0 * i : start + i);
    chart.StyleAndAttach();
    view.repaint();
    const std::vector<SRDisplayState> reloaded = States(chart);
    ASSERT_FALSE(reloaded[0].fixedRange);

    view.OnZoomOut();
    view.repaint();
    ExpectSameRanges(States(chart), reloaded);
    EXPECT_TRUE(view.ZoomStack().empty());
}

TEST_F(GraphView, ZoomOutAfterARebuildWithAnotherFixedYRangeKeepsIt)
{
    if (!ChartHasDisplays())
        GTEST_SKIP() << "the chart lays out no displays";
    // Fixed X and Y ranges from the settings; a vertical selection zooms Y only, so the step
    // keeps the settings' X range.
    settings.m_XAutoScale = 0;
    settings.m_XMinimum = "2024-03-02 00:00";
    settings.m_XMaximum = "2024-03-05 00:00";
    settings.m_LeftYAutoScale = 0;
    settings.m_LeftYMinimum = "0";
    settings.m_LeftYMaximum = "100";
    auto rebuild = [&] {
        chart.Compose(settings);
        for (int i = 0; i < kSamples; ++i)
            for (int g = 0; g < 4; ++g)
                chart.Store().SetValue(i, g, g % 2 ? 20.0 + i * 0.25 : start + i / 24.0);
        chart.StyleAndAttach();
        view.repaint();
    };
    rebuild();
    const QRect plot = chart.DisplayRect(0);
    Drag(view, QPoint(plot.center().x(), plot.top() + 20), QPoint(plot.center().x(), plot.bottom() - 20));
    ASSERT_FALSE(view.ZoomStack().empty());
    const SRDisplayState zoomed = chart.DisplayState(0);
    ASSERT_LT(zoomed.fixedY.high, 100.0);

    // The settings change the Y range only: the chart is built again with the same X range.
    settings.m_LeftYMaximum = "50";
    rebuild();
    const SRDisplayState rebuilt = chart.DisplayState(0);
    ASSERT_TRUE(rebuilt.fixedRange);
    ASSERT_EQ(rebuilt.fixedX.low, zoomed.fixedX.low);
    ASSERT_EQ(rebuilt.fixedX.high, zoomed.fixedX.high);

    view.OnZoomOut();
    EXPECT_EQ(chart.DisplayState(0).fixedY.high, 50.0);
    EXPECT_TRUE(view.ZoomStack().empty());
}

TEST_F(GraphView, FlatSelectionZoomsOneAxisAndKeepsTheOther)
{
    if (!ChartHasDisplays())
        GTEST_SKIP() << "the chart lays out no displays";
    const QRect plot = chart.DisplayRect(0);
    // Y first, then a horizontal line: the Y zoom must stay.
    Drag(view, QPoint(plot.center().x(), plot.top() + 20), QPoint(plot.center().x() + 40, plot.bottom() - 20));
    view.repaint();
    const SRDisplayState zoomedY = chart.DisplayState(0);
    Drag(view, QPoint(plot.left() + 10, plot.center().y()), QPoint(plot.center().x(), plot.center().y()));
    const SRDisplayState s = chart.DisplayState(0);
    EXPECT_TRUE(s.fixedRange);
    EXPECT_DOUBLE_EQ(s.fixedY.low, zoomedY.drawY.low);
    EXPECT_DOUBLE_EQ(s.fixedY.high, zoomedY.drawY.high);
    EXPECT_LT(s.fixedX.low, s.fixedX.high);
    EXPECT_LT(s.fixedX.high, zoomedY.drawX.high);
    EXPECT_EQ(view.ZoomStack().size(), 2 * std::size_t(chart.DisplayCount()));
}

TEST_F(GraphView, SelectionRectangleIsDrawnWhileDragging)
{
    const QPoint from(100, 100), to(300, 250);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&view, to);
    const QImage shown = view.grab().toImage();
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, from);  // back at the start
    const QImage plain = view.grab().toImage();
    const qreal dpr = shown.devicePixelRatio();
    // The rectangle's dotted edges differ from the plain chart somewhere along its top edge.
    int differing = 0;
    for (int x = from.x(); x <= to.x(); ++x) {
        const QPoint p(int(x * dpr), int(from.y() * dpr));
        differing += shown.pixel(p) != plain.pixel(p);
    }
    EXPECT_GT(differing, 20);
    EXPECT_TRUE(view.ZoomStack().empty());
}

// The mouse goes to another window mid-selection: the release never reaches the view, and
// the selection ends there, without a zoom when the button comes up later.
TEST_F(GraphView, ASelectionWhoseReleaseNeverComesEndsUnused)
{
    const QPoint from(100, 100), to(300, 250);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&view, to);
    view.hide();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_TRUE(view.ZoomStack().empty());
}

// ---- data tip --------------------------------------------------------------------------

TEST_F(GraphView, DataTipShowsTheNearestSampleAfterTheMouseRests)
{
    if (!ChartHasDisplays())
        GTEST_SKIP() << "the chart lays out no displays";
    settings.m_LeftYSigDigits = 2;
    // Sample 100 of the left series: its pixel from the display's drawing ranges.
    const SRDisplayState s = chart.DisplayState(0);
    const QRect r = chart.DisplayRect(0);
    const double x = start + 100 / 24.0, y = 10.0 + 100 * 0.25;
    const QPoint p(r.left() + int((x - s.drawX.low) / (s.drawX.high - s.drawX.low) * r.width()),
                   r.top() + r.height() - int((y - s.drawY.low) / (s.drawY.high - s.drawY.low) * r.height()));

    QSignalSpy shown(&view, &QMXGraphView::DataTipShown);
    QTest::mouseMove(&view, p);
    ASSERT_TRUE(shown.wait(10000));
    const QString text = shown.takeFirst().at(0).toString();
    const QDateTime when = OleDateToQDateTime(x);
    EXPECT_TRUE(text.contains(when.time().toString("HH:mm:ss"))) << text.toStdString();
    EXPECT_TRUE(text.contains("Temperature: 35.00")) << text.toStdString();
    EXPECT_TRUE(text.contains("Pressure: 800")) << text.toStdString();
    // The tip is read as it shows.
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = w;
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(QmAccessibility::Name(tip), text);
    // Over the title, outside the plot, there is no tip.
    EXPECT_EQ(view.DataTipText(QPoint(r.center().x(), r.top() / 2)), QString());
}

// After a zoom the samples beyond the plot's edges are not drawn: the tip never names one,
// even where one lies nearer to the cursor than any drawn sample.
TEST_F(GraphView, DataTipNamesOnlySamplesDrawnInsideThePlot)
{
    if (!ChartHasDisplays())
        GTEST_SKIP() << "the chart lays out no displays";
    // Samples 50.2 to 150 hours in: sample 50 lies just left of the plot's left edge.
    for (int d = 0; d < chart.DisplayCount(); ++d) {
        SRDisplayState st = chart.DisplayState(d);
        st.fixedX = {start + 50.2 / 24, start + 150.0 / 24};
        st.fixedY = st.drawY;
        st.fixedRange = true;
        chart.SetDisplayState(d, st);
    }
    view.repaint();
    const SRDisplayState s = chart.DisplayState(0);
    const QRect r = chart.DisplayRect(0);
    const double y50 = 10.0 + 50 * 0.25;
    const QPoint edge(r.left(), r.bottom() - int((y50 - s.drawY.low) / (s.drawY.high - s.drawY.low) * (r.bottom() - r.top())));
    int display = -1, index = -1;
    ASSERT_TRUE(chart.NearestPoint(edge, display, index));
    EXPECT_GE(index, 51);
    EXPECT_LE(index, 150);
}

// ---- printing --------------------------------------------------------------------------

TEST_F(GraphView, PrintingToPdfScalesTicksOnlyDuringTheJob)
{
    view.pdfPath = Path("plot.pdf");
    struct Seen {
        int printing;
        double scale;
        SRChartLayout layout;
    };
    std::vector<Seen> seen;
    QObject::connect(&view, &QMXGraphView::PrintPageDrawn, [&] {
        seen.push_back({settings.m_bPrinting, settings.m_PrintScale, chart.LastLayout()});
    });
    settings.m_PrintScale = 1.0;
    view.OnFilePrint();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].printing, 1);
    QPrinter probe(QPrinter::HighResolution);
    probe.setOutputFormat(QPrinter::PdfFormat);
    const double scale = probe.logicalDpiX() * 0.015;
    EXPECT_DOUBLE_EQ(seen[0].scale, scale);
    EXPECT_GT(seen[0].layout.size.width(), view.width());  // the page, not the view
    ASSERT_TRUE(seen[0].layout.hasChart);
    ASSERT_TRUE(seen[0].layout.bottom.drawn);
    ASSERT_TRUE(seen[0].layout.left.drawn);
    for (const auto* axis : {&seen[0].layout.bottom, &seen[0].layout.left, &seen[0].layout.right})
        if (axis->drawn) {
            EXPECT_EQ(axis->tickLength, int(7 * scale));
        }
    EXPECT_EQ(settings.m_bPrinting, 0);
    EXPECT_EQ(settings.m_PrintScale, 1.0);
    EXPECT_TRUE(ReadAll(view.pdfPath).startsWith("%PDF"));
    // The screen's layout is back for the mouse.
    EXPECT_EQ(chart.LastLayout().size, view.size());
    EXPECT_EQ(chart.LastLayout().bottom.tickLength, 7);
}

TEST_F(GraphView, PrintFailureIsReportedAndCancelPrintsNothing)
{
    view.OnFilePrint();  // dialog cancelled
    EXPECT_TRUE(ui.BoxTexts().isEmpty());

    view.pdfPath = Path("missing/plot.pdf");
    view.OnFilePrint();
    EXPECT_EQ(ui.BoxTexts(), QStringList{"Can't print to " + view.pdfPath + "."});
    EXPECT_EQ(settings.m_bPrinting, 0);
}

TEST_F(GraphView, PrintPreviewDrawsWithThePrintFlags)
{
    int printing = -1;
    QObject::connect(&view, &QMXGraphView::PrintPageDrawn, [&] { printing = settings.m_bPrinting; });
    // The preview draws its page when it opens; then it is closed as a user would.
    QTimer closer;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && (printing >= 0 || waited.elapsed() > 10000))
            modal->close();
    });
    closer.start(20);
    view.OnFilePrintPreview();
    EXPECT_EQ(printing, 1);
    EXPECT_EQ(settings.m_bPrinting, 0);
}

// A system without printers gives a PDF writer with no file as the current printer: Print
// Setup and the direct print say that no printer is installed and print nothing. With
// printers, Print Setup offers them.
TEST_F(GraphView, WithoutAPrinterPrintSetupAndTheDirectPrintSaySo)
{
    QPrinter& printer = view.CurrentPrinter();
    printer.setOutputFileName(QString());
    printer.setOutputFormat(QPrinter::PdfFormat);
    int pages = 0;
    QObject::connect(&view, &QMXGraphView::PrintPageDrawn, [&] { ++pages; });
    for (void (QMXGraphView::*command)() : {&QMXGraphView::OnFilePrintSetup, &QMXGraphView::OnFilePrintDirect}) {
        ui.Clear();
        (view.*command)();
        ASSERT_EQ(ui.Boxes().size(), 1u);
        EXPECT_EQ(ui.Boxes()[0].text, QString::fromLatin1(kNoPrinterMessage));
        EXPECT_EQ(ui.Boxes()[0].type, UINT(MB_OK | MB_ICONEXCLAMATION));
    }
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(view.printDialogs, 0);
    EXPECT_TRUE(view.setups.empty());

    view.printers = {QStringLiteral("Office"), QStringLiteral("Lab")};
    ui.Clear();
    view.OnFilePrintSetup();
    EXPECT_TRUE(ui.Boxes().empty());
    EXPECT_EQ(view.setups, (std::vector<QStringList>{view.printers}));
}

// The direct print prints on the current printer, here the PDF file the print dialog chose
// or one set by the program, and never opens a dialog.
TEST_F(GraphView, DirectPrintGoesToTheCurrentPrinterWithoutADialog)
{
    view.pdfPath = Path("chosen.pdf");
    view.OnFilePrint();
    ASSERT_EQ(view.printDialogs, 1);
    ASSERT_TRUE(QFile::remove(Path("chosen.pdf")));

    // Any dialog that opened would be recorded and closed.
    int modals = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++modals;
            modal->close();
        }
    });
    watch.start(0);
    std::vector<int> printing;
    QObject::connect(&view, &QMXGraphView::PrintPageDrawn, [&] { printing.push_back(settings.m_bPrinting); });
    view.OnFilePrintDirect();
    EXPECT_TRUE(ReadAll(Path("chosen.pdf")).startsWith("%PDF"));
    view.CurrentPrinter().setOutputFileName(Path("set.pdf"));
    view.OnFilePrintDirect();
    EXPECT_TRUE(ReadAll(Path("set.pdf")).startsWith("%PDF"));
    QCoreApplication::processEvents();
    EXPECT_EQ(modals, 0);
    EXPECT_EQ(view.printDialogs, 1);
    EXPECT_EQ(printing, (std::vector<int>{1, 1}));
    EXPECT_EQ(settings.m_bPrinting, 0);
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
}

// Print Setup from the keyboard: every control has a name for a screen reader and a key; OK
// puts the paper size and orientation into the printer. (The printers here are not the
// system's, so the printer itself stays; that part was tried by hand with CUPS.)
TEST(PrintSetupDialog, PrinterPaperAndOrientationFromTheKeyboard)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFileName(QString());
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageOrientation(QPageLayout::Portrait);
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "Enter" : "Escape");
        CPrintSetupDialog dialog(printer, {QStringLiteral("Office"), QStringLiteral("Lab")});
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(&dialog))
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
            EXPECT_FALSE(a->text(QAccessible::Name).contains(QLatin1Char('&'))) << a->text(QAccessible::Name).toStdString();
        }
        // It starts on the printer's set-up.
        EXPECT_EQ(dialog.PrinterName(), QStringLiteral("Office"));
        EXPECT_TRUE(dialog.PageSize().isEquivalentTo(QPageSize(QPageSize::Letter)));
        EXPECT_EQ(dialog.Orientation(), QPageLayout::Portrait);

        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(&dialog, Qt::Key_N, Qt::AltModifier);
        ASSERT_EQ(QApplication::focusWidget(), dialog.PrinterBox());
        QTest::keyClick(dialog.PrinterBox(), Qt::Key_Down);
        EXPECT_EQ(dialog.PrinterName(), QStringLiteral("Lab"));
        QTest::keyClick(&dialog, Qt::Key_Z, Qt::AltModifier);
        ASSERT_EQ(QApplication::focusWidget(), dialog.PaperBox());
        // A printer that names no sizes offers A4, Letter, Legal, A3, A5, ...
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(dialog.PaperBox(), Qt::Key_Down);
        EXPECT_TRUE(dialog.PageSize().isEquivalentTo(QPageSize(QPageSize::A5)));
        QTest::keyClick(&dialog, Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(dialog.LandscapeButton()->isChecked());
        QTest::keyClick(QApplication::focusWidget(), ok ? Qt::Key_Return : Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), ok ? QDialog::Accepted : QDialog::Rejected);
        if (ok)
            dialog.ApplyTo(printer);
    }
    EXPECT_TRUE(printer.pageLayout().pageSize().isEquivalentTo(QPageSize(QPageSize::A5)));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
}

// ---- export ----------------------------------------------------------------------------

TEST_F(GraphView, ExportWritesPngSvgAndPdfAtTheTypedSize)
{
    view.exportSize = QSize(321, 234);
    for (const char* name : {"plot.png", "plot.svg", "plot.pdf", "noext"}) {
        SCOPED_TRACE(name);
        ui.Clear();
        ui.QueueFile(Path(name));
        view.OnExportPlot();
        EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
    }
    QImage png;
    ASSERT_TRUE(png.load(Path("plot.png")));
    EXPECT_EQ(png.size(), QSize(321, 234));
    ASSERT_TRUE(png.load(Path("noext.png")));
    QSvgRenderer svg(Path("plot.svg"));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 321, 234));
    const QByteArray pdf = ReadAll(Path("plot.pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // 321 x 234 pixels at 96 per inch are 240.75 x 175.5 points, which the page rounds.
    EXPECT_TRUE(pdf.contains("/MediaBox [0 0 241.000000 176.000000]"));
    EXPECT_EQ(chart.LastLayout().size, view.size());

    // The view's size is proposed, and at that size the file shows what the view shows.
    EXPECT_EQ(view.proposedSize, view.size());
    view.exportSize = view.size();
    ui.QueueFile(Path("same.png"));
    view.OnExportPlot();
    ASSERT_TRUE(png.load(Path("same.png")));
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), view.RenderViewImage());
}

TEST_F(GraphView, ExportRefusesUnknownTypesAndKeepsCancelled)
{
    view.exportSize = QSize(100, 100);
    ui.QueueFile(Path("plot.gif"));
    view.OnExportPlot();
    ASSERT_EQ(ui.BoxTexts().size(), 1);
    EXPECT_TRUE(ui.BoxTexts()[0].startsWith("Can't export the plot: unknown output format"))
        << ui.BoxTexts()[0].toStdString();

    view.exportSize.reset();  // size dialog cancelled
    ui.QueueFile(Path("plot.png"));
    view.OnExportPlot();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

}  // namespace
