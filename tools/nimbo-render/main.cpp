// nimbo-render: draws the plot of a QMX 12 ".asc" file into an image, SVG or PDF file
// without the window (batch plotting).
//
//   nimbo-render [--settings FILE] [--size WxH] [--layout FILE.json] DATA.asc OUT
//
// Settings come from FILE, else "nimbo.cfg" in the working directory (as nimbo-convert and
// NimboDev read it), else the defaults. OUT's extension chooses the format: .png,
// .bmp, .jpg, .svg, .pdf. Exit 0 written, 1 nothing read (the reader's message on standard
// error), 2 bad usage or an output that cannot be written.
#include "common/UserInterface.h"
#include "common/Version.h"
#include "plotter/chart/Chart.h"
#include "plotter/chart/ChartImage.h"
#include "plotter/datafile/DataFileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cerrno>
#include <fontconfig/fontconfig.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
const char kUsage[] =
    "Usage: nimbo-render [--settings FILE] [--size WxH] [--layout FILE.json] DATA.asc OUT\n"
    "  or:  nimbo-render --version | --help\n"
    "Draws the plot of a QMX 12 data file into a picture, without a window.\n"
    "\n"
    "The plot is drawn as NimboDev's window shows it, at 96 dots per inch. OUT's extension\n"
    "chooses the format: .png, .bmp, .jpg, .svg or .pdf.\n"
    "\n"
    "Options:\n"
    "  --settings FILE     plot settings in nimbo.cfg form (default: nimbo.cfg in the working\n"
    "                      folder, as nimbo-convert and NimboDev read it, else the built-in\n"
    "                      defaults; --settings wins over nimbo.cfg)\n"
    "  --size WxH          picture size in pixels (default 1000x700)\n"
    "  --layout FILE.json  also write what was drawn where as JSON\n"
    "  -h, --help          print this help and exit\n"
    "  --version           print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  OUT was written\n"
    "  1  no data was read (the reader's message is on standard error)\n"
    "  2  bad usage, or OUT cannot be written\n";

class CStderrUI : public IUserInterface {
public:
    int MessageBox(QWidget*, const QString& text, const QString&, UINT type) override
    {
        std::fprintf(stderr, "nimbo-render: %s\n", text.toLocal8Bit().constData());
        return (type & 0x0Fu) == MB_YESNO ? IDNO : IDOK;
    }
    std::optional<QString> FileDialog(QWidget*, const FileDialogRequest&) override { return std::nullopt; }
    std::optional<COLORREF> ChooseColor(QWidget*, COLORREF) override { return std::nullopt; }
};

int Usage(const char* why = nullptr)
{
    if (why)
        std::fprintf(stderr, "nimbo-render: %s\n", why);
    std::fputs(kUsage, stderr);
    return 2;
}

bool ParseSize(const char* text, QSize* size)
{
    int w = 0, h = 0;
    char x = 0, extra = 0;
    if (std::sscanf(text, "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X'))
        return false;
    if (w < 1 || h < 1 || w > 20000 || h > 20000)
        return false;
    *size = QSize(w, h);
    return true;
}

QJsonObject AxisJson(const SRChartLayout::Axis& a)
{
    QJsonArray labels;
    for (const SRChartLayout::Label& l : a.labels)
        labels.append(QJsonObject{{"text", l.text}, {"x", l.point.x()}, {"y", l.point.y()}});
    return QJsonObject{{"title", a.title}, {"labels", labels}};
}

QByteArray LayoutJson(const SRChartLayout& layout)
{
    QJsonObject o;
    o.insert("size", QJsonArray{layout.size.width(), layout.size.height()});
    o.insert("plot", QJsonArray{layout.plot.left(), layout.plot.top(), layout.plot.right(), layout.plot.bottom()});
    if (layout.hasChart)
        o.insert("title", layout.title);
    if (layout.bottom.drawn)
        o.insert("bottom", AxisJson(layout.bottom));
    if (layout.left.drawn)
        o.insert("left", AxisJson(layout.left));
    if (layout.right.drawn)
        o.insert("right", AxisJson(layout.right));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}
} // namespace

int main(int argc, char** argv)
{
    QString settingsPath, layoutPath, dataPath, outPath;
    QSize size(1000, 700);
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--version") == 0) {
            QmPrintVersion("nimbo-render");
            return 0;
        }
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(a, "--settings") == 0 || std::strcmp(a, "--size") == 0 || std::strcmp(a, "--layout") == 0) {
            if (i + 1 >= argc)
                return Usage("missing value after an option");
            const char* v = argv[++i];
            if (a[2] == 's' && a[3] == 'e')
                settingsPath = QString::fromLocal8Bit(v);
            else if (a[2] == 'l')
                layoutPath = QString::fromLocal8Bit(v);
            else if (!ParseSize(v, &size))
                return Usage("the size must be WxH with W and H from 1 to 20000");
        } else if (a[0] == '-' && a[1] != '\0') {
            return Usage("unknown option");
        } else if (dataPath.isEmpty()) {
            dataPath = QString::fromLocal8Bit(a);
        } else if (outPath.isEmpty()) {
            outPath = QString::fromLocal8Bit(a);
        } else {
            return Usage("too many arguments");
        }
    }
    if (dataPath.isEmpty() || outPath.isEmpty())
        return Usage();
    if (ChartFileFormatFor(outPath) == ChartFileFormat::Unknown)
        return Usage("OUT must end in .png, .bmp, .jpg, .svg or .pdf");

    // Fonts need a GUI application, but never a display: the offscreen platform has the
    // fonts (a platform such as "minimal" would draw every letter as a box).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a runtime folder (a cron job, a container) Qt warns on standard error that it
    // takes its own; take the same one quietly, so the error stream carries only our messages.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray dir = QFile::encodeName(QDir::tempPath()) + "/runtime-" + QByteArray::number(::getuid());
        struct stat st;
        if ((::mkdir(dir.constData(), 0700) == 0 || errno == EEXIST) && ::lstat(dir.constData(), &st) == 0
            && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700)
            qputenv("XDG_RUNTIME_DIR", dir);
    }
    // The font configuration (some sixty files and the font caches, 8 ms) is read on another
    // core while the application starts and the data is read; the first text drawn would
    // otherwise wait for it. Qt's own font set-up finds it done.
    std::jthread fontConfiguration([] { FcInit(); });
    QGuiApplication app(argc, argv);

    CStderrUI ui;
    SetUI(&ui);
    SetMessageBoxTitle(QStringLiteral("NimboDev"));

    CNimboSettings settings;
    if (settingsPath.isEmpty()) {
        settings.ReadSettings();
    } else {
        if (!QFileInfo(settingsPath).isReadable()) {
            std::fprintf(stderr, "nimbo-render: Could not Open %s\n", settingsPath.toLocal8Bit().constData());
            return 2;
        }
        settings.ReadSettingsFrom(settingsPath);
    }
    settings.m_DataFilePath = QFileInfo(dataPath).absoluteFilePath();

    SRGraph chart;
    chart.Compose(settings);
    CDataFileReader reader;
    if (reader.ReadDataFile(dataPath, settings, chart.Store()) != CDataFileReader::Loaded)
        return 1;
    chart.StyleAndAttach();

    fontConfiguration.join();
    QString error;
    if (!WriteChartFile(chart, size, outPath, &error)) {
        std::fprintf(stderr, "nimbo-render: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    if (!layoutPath.isEmpty()) {
        QSaveFile f(layoutPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(LayoutJson(chart.LastLayout())) < 0 || !f.commit()) {
            std::fprintf(stderr, "nimbo-render: could not write %s\n", layoutPath.toLocal8Bit().constData());
            return 2;
        }
    }
    SetUI(nullptr);
    // Everything is written and committed: the process ends here without taking down the
    // font database, the application and the samples piece by piece, which only cost time
    // (several milliseconds, more for a large file).
    std::fflush(nullptr);
    std::_Exit(0);
}
