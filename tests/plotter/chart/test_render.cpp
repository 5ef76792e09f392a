// nimbo-render as its users run it: every output format, the layout file and the exit status.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
// Exit codes below zero come from the harness and not from the tool: -1 stays when the tool is
// absent or timed out, -2 marks a crash. Neither equals the 0, 1 or 2 the tests expect, so such a
// run cannot pass as a real status.
struct RenderRun {
    int exitCode = -1;
    QByteArray out, err;
};

// unprivileged: run as nobody through setpriv when the test runs as root (users are not root,
// so a directory root may write to is not a test of a refused write).
RenderRun Render(const QStringList& args, bool unprivileged = false, const QString& workDir = QString())
{
    RenderRun run;
    // A folder without nimbo.cfg unless the test gives one: the tool reads the working folder's.
    static QTemporaryDir emptyDir;
    // QM_BIN_DIR, when set, replaces the folder of the test binary as the place to look for the
    // tool.
    const QString binDir = qEnvironmentVariable("QM_BIN_DIR", QCoreApplication::applicationDirPath());
    const QString tool = QDir(binDir).filePath("nimbo-render");
    if (!QFile::exists(tool)) {
        ADD_FAILURE() << "build the nimbo-render target first: " << tool.toStdString();
        return run;
    }
    QProcess p;
    // Relative paths in args would resolve against this folder, so the tests pass paths built from
    // their own temporary folder.
    p.setWorkingDirectory(workDir.isEmpty() ? emptyDir.path() : workDir);
    if (unprivileged && geteuid() == 0)
        p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", tool} + args);
    else
        p.start(tool, args);
    // This also returns false when the process could not start, for example if setpriv is not
    // installed, and the run then ends with exitCode still -1.
    if (!p.waitForFinished(60000)) {
        ADD_FAILURE() << "nimbo-render did not finish";
        // Killing and then waiting lets the child end before p goes out of scope; destroying a
        // QProcess that still runs makes Qt warn and block.
        p.kill();
        p.waitForFinished(10000);
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash gets its own
    // value.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// A failed ASSERT returns from this helper only; the calling test records the failure and runs on.
// An existing file is truncated, bytes go out without line-end translation, and the file is closed
// on return, so the tool sees the whole content.
void WriteFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A file that cannot be opened reads as empty, so the callers' checks on its content fail instead
// of needing a separate existence test.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A settings file with the defaults except the lines given (1-based).
QByteArray Settings(std::initializer_list<std::pair<int, const char*>> changes)
{
    QList<QByteArray> lines = {"QMX 12 Data", "24", "12", "9", "0", "16777215", "0", "0", "0", "0", "Time",
                               "0", "0", "1", "1000.0", "0.0", "0", "1", "1", "1", "0", "Temperature",
                               "255", "255", "1", "35.0", "0.0", "1", "1", "1", "1", "2", "0", "Pressure",
                               "16711680", "16711680", "1", "1000.0", "0.0", "1", "1", "1", "1", ""};
    // The line number is not checked and must lie in 1 to 44.
    for (const auto& [line, value] : changes)
        lines[line - 1] = value;
    return lines.join("\r\n") + "\r\n";
}

// Columns are temperature, pressure, date and time. LayoutFile depends on there being five rows:
// on a scans axis they run from 0 to 4, and 4 is the last label it expects.
const QByteArray kData =
    "* QMX 12 test file\r\nstart sample number 1\r\n\r\n"
    "10.5, 1012.5, 1998-01-25, 08:00:00\r\n"
    "11.0, 1013.0, 1998-01-25, 08:30:00\r\n"
    "12.5, 1013.5, 1998-01-25, 09:00:00\r\n"
    "12.0, 1014.0, 1998-01-25, 09:30:00\r\n"
    "11.5, 1013.0, 1998-01-25, 10:00:00\r\n";
} // namespace

TEST(NimboRender, EveryFormat)
{
    QTemporaryDir dir;
    const QString data = dir.filePath("d.asc");
    WriteFile(data, kData);
    // The extension picks the format whatever its case, hence p.JPEG. p.bmp has to come before
    // p.png, because the PNG pass loads the bitmap written earlier to compare pixels.
    struct Case {
        const char* name;
        QByteArray magic;
    } cases[] = {
        {"p.bmp", "BM"}, {"p.png", "\x89PNG"}, {"p.jpg", "\xFF\xD8\xFF"}, {"p.JPEG", "\xFF\xD8\xFF"},
        {"p.svg", "<?xml"}, {"p.pdf", "%PDF"},
    };
    for (const Case& c : cases) {
        const QString out = dir.filePath(c.name);
        const RenderRun r = Render({"--size", "320x240", data, out});
        EXPECT_EQ(r.exitCode, 0) << c.name << r.err.constData();
        const QByteArray bytes = ReadFile(out);
        EXPECT_TRUE(bytes.startsWith(c.magic)) << c.name;
        if (c.magic.startsWith("<?xml")) {
            EXPECT_TRUE(bytes.contains("<svg")) << c.name;
            EXPECT_TRUE(bytes.contains("width=\"320")) << c.name;
        }
        QImage image;
        // Qt may have plugins that load SVG or PDF, so the magic, not just a successful load,
        // keeps those two out of the pixel checks. A raster file that fails to load lands in the
        // else branch and fails there.
        if (image.load(out) && !c.magic.startsWith("%PDF") && !c.magic.startsWith("<?xml")) {
            EXPECT_EQ(image.size(), QSize(320, 240)) << c.name;
            // The red series and the white background are there.
            bool red = false;
            for (int y = 0; y < image.height() && !red; ++y)
                for (int x = 0; x < image.width() && !red; ++x) {
                    const QColor px = image.pixelColor(x, y);
                    // The thresholds leave room for the colour shifts of JPEG and for smoothed
                    // line edges.
                    red = px.red() > 200 && px.green() < 60 && px.blue() < 60;
                }
            EXPECT_TRUE(red) << c.name;
            EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white)) << c.name;
            // The lossless formats carry the same pixels.
            if (c.magic.startsWith("\x89PNG")) {
                QImage bmp;
                ASSERT_TRUE(bmp.load(dir.filePath("p.bmp")));
                // Images of different formats compare unequal in Qt, so both are brought to RGB32
                // first, which also leaves alpha out of the comparison.
                EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), bmp.convertToFormat(QImage::Format_RGB32));
            }
        } else {
            EXPECT_TRUE(c.magic.startsWith("%PDF") || c.magic.startsWith("<?xml")) << c.name << " does not load";
        }
    }
}

TEST(NimboRender, LayoutFile)
{
    QTemporaryDir dir;
    const QString data = dir.filePath("d.asc");
    WriteFile(data, kData);
    const QString cfg = dir.filePath("nimbo.cfg");
    // The quotes and comma in the title check that it survives both the settings file and the
    // escaping in the JSON.
    WriteFile(cfg, Settings({{1, "Bench, \"quoted\""}, {20, "0"}, {9, "4"}}));  // left NONE, SCANS axis
    const QString json = dir.filePath("l.json");
    const RenderRun r = Render({"--settings", cfg, "--layout", json, data, dir.filePath("p.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject o = QJsonDocument::fromJson(ReadFile(json)).object();
    // No --size is given here, so this is the default size.
    EXPECT_EQ(o["size"].toArray(), (QJsonArray{1000, 700}));
    const QJsonArray plot = o["plot"].toArray();
    // The four numbers are left, top, right and bottom, in pixels.
    ASSERT_EQ(plot.size(), 4);
    EXPECT_LT(plot[0].toInt(), plot[2].toInt());
    EXPECT_LT(plot[1].toInt(), plot[3].toInt());
    EXPECT_EQ(o["title"].toString(), "Bench, \"quoted\"");
    EXPECT_FALSE(o.contains("left"));
    const QJsonObject right = o["right"].toObject();
    EXPECT_EQ(right["title"].toString(), "Pressure");
    const QJsonArray bottom = o["bottom"].toObject()["labels"].toArray();
    // Stops the test before the first and last labels are read from a list that may be empty.
    ASSERT_GE(bottom.size(), 2);
    EXPECT_EQ(bottom[0].toObject()["text"].toString(), "0 ");
    EXPECT_EQ(bottom[0].toObject()["x"].toInt(), plot[0].toInt());
    // Labels stand 8 pixels below the bottom edge of the plot, the first one at its left edge.
    EXPECT_EQ(bottom[0].toObject()["y"].toInt(), plot[3].toInt() + 8);
    EXPECT_EQ(bottom.last().toObject()["text"].toString(), " 4 ");
}

// Status 1 means the input gave no data, 2 a bad command line or an output that cannot be written,
// and 0 success, including --version and --help without any files.
TEST(NimboRender, ExitStatus)
{
    QTemporaryDir dir;
    const QString data = dir.filePath("d.asc");
    WriteFile(data, kData);
    const QString empty = dir.filePath("e.asc");
    WriteFile(empty, "* header only\r\n");

    RenderRun r = Render({empty, dir.filePath("p.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("no data was read from file")) << r.err.constData();
    // A run without data must not leave an output file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("p.png")));

    r = Render({dir.filePath("missing.asc"), dir.filePath("p.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Could not Open")) << r.err.constData();

    // The data file is good in each case, so only the arguments can cause the failure. The missing
    // folder is tried with several extensions so that more than one output format is covered.
    for (const QStringList& bad : {QStringList{data}, QStringList{data, dir.filePath("p.gif")},
                                   QStringList{"--size", "0x5", data, dir.filePath("p.png")},
                                   QStringList{"--size", "100", data, dir.filePath("p.png")},
                                   QStringList{"--frobnicate", data, dir.filePath("p.png")},
                                   QStringList{data, dir.filePath("no/such/dir/p.png")},
                                   QStringList{data, dir.filePath("no/such/dir/p.svg")},
                                   QStringList{data, dir.filePath("no/such/dir/p.jpg")}}) {
        r = Render(bad);
        EXPECT_EQ(r.exitCode, 2) << bad.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }

    r = Render({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith("nimbo-render ")) << r.out.constData();
    r = Render({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("--layout"));
}

TEST(NimboRender, ReadOnlyFolderIsRefused)
{
    QTemporaryDir dir;
    // QTemporaryDir creates its folder for the owner alone. When the tool runs as nobody it must
    // still be able to enter the folder and read the data, or it would fail before reaching the
    // write under test.
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), readable));
    const QString data = dir.filePath("d.asc");
    WriteFile(data, kData);
    QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
    const QString ro = dir.filePath("ro");
    ASSERT_TRUE(QDir().mkdir(ro));
    // Taking the owner's write bit stops an ordinary user, who owns the folder; nobody is stopped
    // because group and others have no write bit anyway.
    ASSERT_TRUE(QFile::setPermissions(ro, readable & ~QFileDevice::WriteOwner));
    for (const char* name : {"p.png", "p.jpg", "p.svg", "p.pdf"}) {
        const RenderRun r = Render({data, ro + "/" + name}, true);
        EXPECT_EQ(r.exitCode, 2) << name << r.err.constData();
        EXPECT_TRUE(r.err.contains("could not write")) << name << r.err.constData();
        EXPECT_FALSE(QFile::exists(ro + "/" + name)) << name;
    }
    // Write permission comes back so that the temporary folder can be removed even if a file was
    // left inside.
    QFile::setPermissions(ro, readable);
}

TEST(NimboRender, SettingsFromTheWorkingFolderUnlessGivenAndTheCauseOfNoData)
{
    QTemporaryDir dir;
    const QString data = dir.filePath("t.asc");
    // Each row has a temperature but no pressure, so the default settings, which want both, match
    // no row.
    WriteFile(data, "20.0, 1998-01-25, 08:30:00\r\n21.0, 1998-01-25, 08:31:00\r\n");
    // The defaults want pressure on the right: nothing read, and the message says why.
    RenderRun r = Render({data, dir.filePath("p.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("no data was read from file")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("the Right Y axis expects pressure. Set its type to NONE in Configure Plot."))
        << r.err.constData();

    // nimbo.cfg in the working folder with the right axis NONE and a title of its own.
    WriteFile(dir.filePath("nimbo.cfg"), Settings({{1, "From the folder"}, {32, "0"}}));
    r = Render({"--layout", dir.filePath("l.json"), data, dir.filePath("p.png")}, false, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(ReadFile(dir.filePath("l.json")).contains("From the folder"));

    // --settings wins over the folder's file.
    WriteFile(dir.filePath("other.cfg"), Settings({{1, "Given"}, {32, "0"}}));
    // The nimbo.cfg titled "From the folder" is still in the working folder, and l.json still
    // holds that title from the previous run, so finding "Given" shows that the option won and the
    // layout was rewritten.
    r = Render({"--settings", dir.filePath("other.cfg"), "--layout", dir.filePath("l.json"), data, dir.filePath("p.png")},
               false, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(ReadFile(dir.filePath("l.json")).contains("Given"));
    r = Render({"--help"});
    EXPECT_TRUE(r.out.contains("nimbo.cfg in the working")) << r.out.constData();
}
