// soak_nimbodev: a restless user of NimboDev. Opens generated data files (huge ranges, one
// sample, all samples equal, dates going backwards, garbage lines, a file replaced while it
// loads, a file truncated, rewritten or deleted while the reader reads it), fills the Configure Plot sheet through its controls (OK, Cancel, refused values),
// zooms by dragging, Zoom Out, resizes, saves and copies the plot (also into a folder that
// has turned read-only), and checks after every
// action that the window answers and that every scale label lies inside the picture without
// touching its neighbour. At the end File > Exit writes nimbo.cfg, which must read back to the
// same settings.
#include "SoakCommon.h"
#include "common/TsanDefaults.h"

#include "ScriptedUI.h"
#include "plotter/chart/Chart.h"
#include "plotter/config/ConfigurePlotSheet.h"
#include "plotter/res/resource.h"
#include "plotter/shell/MainFrame.h"
#include "plotter/shell/NimboDevApp.h"
#include "plotter/shell/NimboDevDoc.h"
#include "plotter/shell/NimboDevView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QRegion>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimeZone>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::string Str(const QString& s) { return s.toStdString(); }

// While it lives, this thread works without the capabilities that let root write into any
// folder: a folder without write permission then refuses the program's save as it refuses an
// ordinary user's. Linux keeps capabilities per thread, and the saves run on this one.
class CNoOverride {
public:
    CNoOverride()
    {
        m_ok = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_ok)
            return;
        __user_cap_data_struct less[2];
        std::memcpy(less, m_saved, sizeof less);
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            less[cap / 32].effective &= ~(1u << (cap % 32));
        m_ok = ::syscall(SYS_capset, &m_header, less) == 0;
    }
    ~CNoOverride()
    {
        if (m_ok)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    CNoOverride(const CNoOverride&) = delete;
    CNoOverride& operator=(const CNoOverride&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};

// The names of a folder's entries, hidden ones too.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class CNimboSoak {
public:
    CNimboSoak(const soak::SOptions& o, const QString& dir) : m_options(o), m_choices(o.seed), m_log(o, "soak_nimbodev"), m_dir(dir) {}

    int Run()
    {
        QStandardPaths::setTestModeEnabled(true);  // the recent-file list stays away from the user's
        QDir::setCurrent(m_dir);
        QFile::remove(QDir(m_dir).filePath("nimbo.cfg"));
        m_log.Setup("work folder " + Str(m_dir));
        soak::CWatchdog watchdog(m_log, m_options.watchdogMs);
        m_watchdog = &watchdog;
        soak::CRssSampler rss(m_options, "soak_nimbodev", m_log);
        // The sheet opens modally at the first paint and from the menu: the action chose what
        // the user does in it beforehand.
        CConfigurePlotSheet::SetModalRunner([this](CConfigurePlotSheet& sh) { return FillSheet(sh); });
        StartNimbo();
        soak::CBudget budget(m_options);
        long done = 0;
        while (budget.More(done)) {
            Act();
            ++done;
            QTest::qWait(m_choices.Percent(30) ? 0 : m_choices.Between(1, 300));
            NoteBoxes();
            CheckLabels();
            if (m_choices.Percent(4))
                Settle("settle point");
        }
        Settle("end of run");
        m_log.Add("File > Exit");
        m_app->OnAppExit();
        m_app.reset();
        CheckSettingsFile();
        m_watchdog = nullptr;
        CConfigurePlotSheet::SetModalRunner(nullptr);
        std::printf("soak_nimbodev: seed %llu: %ld actions, %d label layouts checked: clean; action list %zu KB;%s%s\n",
                    static_cast<unsigned long long>(m_options.seed), done, m_layoutsChecked, m_log.Bytes() / 1024,
                    m_log.IgnoredSummary().c_str(), watchdog.Summary().c_str());
        return 0;
    }

private:
    void StartNimbo()
    {
        m_watchdog->Pause(true);
        m_sheet = SheetPlan{};  // the first sheet is cancelled
        m_app = std::make_unique<CNimboDevApp>();
        if (!m_app->InitInstance({}))
            m_log.Fail("NimboDev did not start");
        m_app->MainFrame()->resize(800, 600);
        m_watchdog->Pause(false);
    }
    CMainFrame* Frame() { return m_app->MainFrame(); }

    // ---- generated data files ------------------------------------------------------------
    // many: many lines (a load that takes a while).
    QByteArray DataFile(std::string& kind, bool many = false)
    {
        QByteArray out = "* QMX 12 Temperature and Pressure Recorder\r\n* Sample interval: 60 s\r\nstart sample number 1\r\n\r\n";
        const int shape = m_choices.Below(8);
        int lines = many || m_choices.Percent(10) ? m_choices.Between(20000, 60000) : m_choices.Between(2, 800);
        double t = 10, p = 1000;
        const double big = std::pow(10.0, m_choices.Between(6, 300));
        // UTC: no time-zone look-up for each of up to 60,000 lines.
        QDateTime when(QDate(1998 + m_choices.Below(30), 1 + m_choices.Below(12), 1 + m_choices.Below(28)), QTime(8, 0), Qt::UTC);
        int step = 60 * m_choices.Between(1, 600);
        switch (shape) {
        case 0: kind = "ordinary"; break;
        case 1: kind = "huge ranges (" + std::to_string(big) + ")"; break;
        case 2: kind = "one sample"; lines = 1; break;
        case 3: kind = "all samples equal"; break;
        case 4: kind = "dates going backwards"; step = -step; break;
        case 5: kind = "garbage lines"; break;
        case 6: kind = "tiny range"; break;
        default: kind = "seconds apart, one year long"; step = 1; lines = std::max(lines, 2); break;
        }
        kind += ", " + std::to_string(lines) + " lines";
        for (int i = 0; i < lines; ++i) {
            if (shape == 1) {
                t = (m_choices.Below(2001) - 1000) / 1000.0 * big;
                p = (m_choices.Below(2001) - 1000) / 1000.0 * big;
            } else if (shape == 6) {
                t = 10 + m_choices.Below(3) * 1e-9;
                p = 1000 + m_choices.Below(3) * 1e-9;
            } else if (shape != 3) {
                t += (m_choices.Below(201) - 100) / 100.0;
                p += (m_choices.Below(201) - 100) / 50.0;
            }
            if (shape == 5 && m_choices.Percent(15)) {
                static const char* junk[] = {"garbage", ",,,,", "1e999, nan, 1998-13-45, 25:61:61", "\x01\x02\xff", "12.5",
                                             "-, -, -, -", "9999999999999999999999, 1, 2000-01-01, 00:00:00"};
                out += junk[m_choices.Below(7)];
                out += "\r\n";
                continue;
            }
            out += QStringLiteral("%1, %2, %3\r\n")
                       .arg(t, 0, 'g', 10)
                       .arg(p, 0, 'g', 10)
                       .arg(when.toString(QStringLiteral("yyyy-MM-dd, HH:mm:ss")))
                       .toLatin1();
            when = when.addSecs(step);
            if (shape == 7 && i == lines / 2)
                when = when.addDays(365);
        }
        return out;
    }

    // ---- the sheet -----------------------------------------------------------------------
    struct SheetPlan {
        int changes = 0;
        int end = 1;  // 0 OK, 1 Cancel
        int opened = 0;
    } m_sheet;

    QString SheetValue()
    {
        static const std::vector<QString> values = {
            "", "0", "1", "-1", "2", "5", "10", "37", "100", "1000", "99999", "1e7", "1e15", "-1e300", "0.000001",
            "abc", "1,5", "3.14159", "25 January 1998", "26 January 1998 8:00:00", "1/25/1998", "2038-01-19 03:14:08",
            "1899-12-30", "9999-12-31", "Temperature", QString(300, QLatin1Char('W')), QString::fromUtf8("\xC3\xA4\xE2\x82\xAC")};
        return m_choices.Pick(values);
    }

    int FillSheet(CConfigurePlotSheet& sh)
    {
        // The sheet reopens after a range check fails: the user gives up after a few.
        if (++m_sheet.opened > 3 || m_sheet.changes < 0)
            return IDCANCEL;
        for (int i = 0; i < m_sheet.changes; ++i) {
            const int page = m_choices.Below(4);
            sh.SetActivePage(page);
            CPlotPage* p = sh.Page(page);
            const auto edits = p->findChildren<QLineEdit*>();
            const auto combos = p->findChildren<QComboBox*>();
            const auto radios = p->findChildren<QRadioButton*>();
            const int what = m_choices.Below(10);
            if (what < 6 && !edits.isEmpty()) {
                QLineEdit* e = edits[m_choices.Below(static_cast<int>(edits.size()))];
                const QString v = SheetValue();
                if (e->isEnabled()) {
                    e->setFocus();
                    e->selectAll();
                    e->insert(v);
                    m_log.Note("page " + std::to_string(page) + " " + Str(e->property("ctrlId").toString()) + " = \"" +
                               Str(v.left(40)) + "\"");
                }
            } else if (what < 8 && !combos.isEmpty()) {
                QComboBox* c = combos[m_choices.Below(static_cast<int>(combos.size()))];
                const int idx = m_choices.Below(std::max(1, c->count()));
                if (c->isEnabled()) {
                    c->setCurrentIndex(idx);
                    m_log.Note("page " + std::to_string(page) + " list " + Str(c->property("ctrlId").toString()) + " #" +
                               std::to_string(idx));
                }
            } else if (!radios.isEmpty()) {
                QRadioButton* r = radios[m_choices.Below(static_cast<int>(radios.size()))];
                if (r->isEnabled()) {
                    r->click();
                    m_log.Note("page " + std::to_string(page) + " " + Str(r->text()));
                }
            }
        }
        if (m_sheet.end != 0)
            return IDCANCEL;
        if (sh.OnOK())
            return IDOK;
        m_log.Note("OK refused; Cancel");
        return IDCANCEL;
    }

    // ---- actions -------------------------------------------------------------------------
    void Act()
    {
        ResetUi();
        const int pick = m_choices.Below(104);
        if (pick < 20) OpenFile();
        else if (pick < 40) Configure();
        else if (pick < 58) Zoom();
        else if (pick < 68) Command(ID_ZOOM_OUT, "Zoom Out");
        else if (pick < 80) Resize();
        else if (pick < 85) SaveImage(ID_SAVE_BITMAP, "bmp");
        else if (pick < 89) SaveImage(ID_SAVE_JPEG, "jpg");
        else if (pick < 93) Command(ID_EDIT_COPY, "Edit > Copy");
        else if (pick < 95) SaveImage(ID_FILE_SAVE, "nimbo");
        else if (pick < 97) PrintToPdf();
        else if (pick < 98) Restart();
        else if (pick < 101) ChangeWhileLoading();
        else SaveIntoReadOnlyFolder();
    }

    void Command(UINT id, const char* what)
    {
        m_log.Add(what);
        QAction* a = Frame()->Action(id);
        if (a && !a->isEnabled())
            return m_log.Note("disabled");
        Frame()->OnCommand(id);
    }

    void OpenFile()
    {
        std::string kind;
        m_watchdog->Pause(true);  // the driver's own work
        const QByteArray data = DataFile(kind);
        const bool replace = m_choices.Percent(15);
        std::string kind2;
        const QByteArray other = replace ? DataFile(kind2) : QByteArray();
        m_watchdog->Pause(false);
        const QString file = QDir(m_dir).filePath(QStringLiteral("data%1.asc").arg(++m_files));
        m_sheet = SheetPlan{m_choices.Below(4), m_choices.Percent(70) ? 0 : 1};
        m_log.Add("File > Open " + Str(QFileInfo(file).fileName()) + ": " + kind + (replace ? "; replaced while it loads by " + kind2 : ""));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        f.close();
        if (replace) {
            QTimer::singleShot(m_choices.Between(0, 20), [file, other] {
                QFile g(file + ".new");
                g.open(QIODevice::WriteOnly);
                g.write(other);
                g.close();
                ::rename((file + ".new").toLocal8Bit().constData(), file.toLocal8Bit().constData());
            });
        }
        m_ui.QueueFile(file);
        Frame()->OnCommand(ID_FILE_OPEN);
    }

    void Configure()
    {
        m_sheet = SheetPlan{m_choices.Between(1, 6), m_choices.Percent(70) ? 0 : 1};
        m_log.Add(std::string("Setup > Configure Plot: ") + std::to_string(m_sheet.changes) + " changes, then " +
                  (m_sheet.end == 0 ? "OK" : "Cancel"));
        // Without a data file OK asks for one: the user cancels that.
        m_ui.QueueFile(std::nullopt);
        Frame()->OnCommand(ID_SETUP_CONFIGUREPLOT);
    }

    void Zoom()
    {
        QWidget* v = Frame()->View();
        const int w = std::max(1, v->width()), h = std::max(1, v->height());
        const QPoint a(m_choices.Below(w), m_choices.Below(h));
        const QPoint b(m_choices.Percent(10) ? a.x() : m_choices.Below(w), m_choices.Percent(10) ? a.y() : m_choices.Below(h));
        m_log.Add("drag from " + std::to_string(a.x()) + "," + std::to_string(a.y()) + " to " + std::to_string(b.x()) + "," +
                  std::to_string(b.y()));
        QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, a);
        QTest::mouseMove(v, (a + b) / 2);
        QTest::mouseMove(v, b);
        QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, b);
    }

    void Resize()
    {
        const bool tiny = m_choices.Percent(15);
        const int w = tiny ? m_choices.Between(1, 120) : m_choices.Between(200, 1600);
        const int h = tiny ? m_choices.Between(1, 120) : m_choices.Between(150, 1200);
        m_log.Add("resize to " + std::to_string(w) + "x" + std::to_string(h));
        Frame()->resize(w, h);
    }

    void SaveImage(UINT id, const char* ext)
    {
        const bool cancel = m_choices.Percent(15);
        const QString file = QDir(m_dir).filePath(QStringLiteral("out%1.%2").arg(++m_saves).arg(QLatin1String(ext)));
        m_log.Add(std::string("save as ") + ext + (cancel ? " (file dialog cancelled)" : " -> " + Str(QFileInfo(file).fileName())));
        m_ui.QueueFile(cancel ? std::optional<QString>() : std::optional<QString>(file));
        Frame()->OnCommand(id);
    }

    // File > Print..., and in the print dialog the PDF printer with a file name typed, as a
    // user without a printer prints; at times into a folder that is not there, or cancelled.
    void PrintToPdf()
    {
        const int how = m_choices.Below(10);  // 0: cancel, 1: a missing folder
        const bool landscape = m_choices.Percent(50);
        const QString file = how == 1 ? QDir(m_dir).filePath(QStringLiteral("no-such-folder/print.pdf"))
                                      : QDir(m_dir).filePath(QStringLiteral("print%1.pdf").arg(++m_prints));
        m_log.Add(std::string("File > Print... to PDF") + (how == 0 ? ", cancelled" : " -> " + Str(file.mid(m_dir.size() + 1))) +
                  (landscape ? ", landscape" : ""));
        bool dialogSeen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialogSeen = true;
            if (how == 0)
                return dialog->reject();
            for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
                if (edit->objectName() == QLatin1String("filename"))
                    edit->setText(file);
            dialog->printer()->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
            dialog->accept();
        });
        const qint64 boxes = m_ui.BoxTexts().size();
        Frame()->OnCommand(ID_FILE_PRINT);
        if (!dialogSeen)
            return m_log.Note("no print dialog");
        if (how == 0 || !m_app->Document()->chart.HasDisplay())
            return;
        if (how == 1) {
            if (m_ui.BoxTexts().size() == boxes)
                m_log.Broken("print", "printing into a missing folder said nothing");
            return;
        }
        QFile pdf(file);
        const QByteArray head = pdf.open(QIODevice::ReadOnly) ? pdf.read(5) : QByteArray();
        pdf.seek(std::max<qint64>(0, pdf.size() - 8));
        if (head != "%PDF-" || !pdf.readAll().contains("%%EOF"))
            m_log.Broken("print", Str(QFileInfo(file).fileName()) + " is not a whole PDF file");
    }

    // The Y values (temperatures and pressures) the reader takes from the lines of data, as
    // it parses them; and how many lines there are. (One vector, sorted afterwards: a run's
    // resident memory should show the program's allocations, not a tree of the driver's.)
    void ValuesOf(const QByteArray& data, std::vector<double>& values, long& lines)
    {
        CDataFileReader reader;
        CNimboSettings s;
        s.m_XAxisType = X_SCANS;
        s.m_XAutoScale = 1;
        s.m_RightYAxisType = Y_NONE;
        for (const QByteArray& l : data.split('\n')) {
            ++lines;
            for (int type : {Y_TEMPERATURE, Y_PRESSURE}) {
                QByteArray text = l.endsWith('\r') ? l.chopped(1) : l;
                s.m_LeftYAxisType = type;
                CGraphDataStore store;
                if (reader.ParseDataLine(text.data(), 0, 0, 0, 0, 1, s, store))
                    values.push_back(store.GetValue(0, 1));
            }
        }
    }

    // The file changes while the reader thread reads it: cut short, rewritten in place or
    // deleted. The program must end the load with a plain message or a plot of what it read:
    // every value plotted is one the file held (a rewrite may tear a line or a few, one per
    // piece the reader takes at a time), never more points than lines.
    void ChangeWhileLoading()
    {
        std::string kind, kind2;
        m_watchdog->Pause(true);  // the driver's own work
        const bool big = m_choices.Percent(60);
        const QByteArray data = DataFile(kind, big);
        const int how = m_choices.Below(3);  // 0 cut short, 1 rewritten, 2 deleted
        const QByteArray other = how == 1 ? DataFile(kind2, m_choices.Percent(50)) : QByteArray();
        const qint64 cut = how == 0 ? m_choices.Below(static_cast<int>(data.size()) + 1) : 0;
        // The reader takes a large file in within a few milliseconds: most changes land there.
        const int delayUs = m_choices.Percent(70) ? m_choices.Below(2000) : m_choices.Below(40000);
        std::vector<double> values;
        long lines = 0;
        ValuesOf(data, values, lines);
        ValuesOf(other, values, lines);
        std::sort(values.begin(), values.end());
        m_watchdog->Pause(false);
        const QString file = QDir(m_dir).filePath(QStringLiteral("data%1.asc").arg(++m_files));
        m_sheet = SheetPlan{};
        static const char* const kHow[] = {"cut short to ", "rewritten in place with ", "deleted"};
        m_log.Add("File > Open " + Str(QFileInfo(file).fileName()) + ": " + kind + "; " + std::to_string(delayUs) + " us into the load " +
                  kHow[how] + (how == 0 ? std::to_string(cut) + " of " + std::to_string(data.size()) + " bytes" : kind2));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        f.close();
        const QByteArray path = QFile::encodeName(file);
        const qsizetype boxes = m_ui.BoxTexts().size();
        m_ui.QueueFile(file);
        // Started before the command, so that the change lands anywhere from before the file
        // is opened to after it is read.
        std::thread changer([=] {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            if (how == 0) {
                [[maybe_unused]] int rc = ::truncate(path.constData(), cut);
            } else if (how == 1) {
                const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                for (qsizetype at = 0; fd >= 0 && at < other.size();) {
                    const ssize_t n = ::write(fd, other.constData() + at, size_t(other.size() - at));
                    if (n <= 0)
                        break;
                    at += n;
                }
                if (fd >= 0)
                    ::close(fd);
            } else {
                ::unlink(path.constData());
            }
        });
        Frame()->OnCommand(ID_FILE_OPEN);
        const std::int64_t began = m_log.Ms();
        const bool ended = QTest::qWaitFor([this] { return !m_app->Document()->IsLoading(); }, 30000);
        changer.join();
        m_log.Settled("the load of " + Str(QFileInfo(file).fileName()), began, ended ? "ended" : "still loading after 30 s");
        NoteBoxes();
        if (!ended)
            return m_log.Broken("load-ends", "the load of a file changed under it did not end within 30 s");
        CNimboDevDoc& doc = *m_app->Document();
        const CDataFileReader::Result result = doc.LastResult();
        if (result != CDataFileReader::Loaded && m_ui.BoxTexts().size() == boxes)
            m_log.Broken("load-says", "the load of a file changed under it ended without a plot (result " + std::to_string(result) +
                                          ") and said nothing");
        // With both Y axes NONE the window shows an empty area by design.
        const bool anySeries = doc.Settings().m_LeftYAxisType != Y_NONE || doc.Settings().m_RightYAxisType != Y_NONE;
        if (result == CDataFileReader::Loaded && anySeries && !doc.chart.HasDisplay())
            m_log.Broken("load-says", "the load ended with data, but no plot is shown");
        // Each torn line may bring a temperature and a pressure of its own.
        const long torn = how == 1 ? 2 * (2 + std::max(data.size(), other.size()) / (1 << 20)) : 0;
        long unknown = 0, points = 0;
        double example = 0;
        for (int g : {1, 3}) {
            if (doc.chart.Store().IsShared(g))
                continue;
            points = std::max<long>(points, doc.chart.Store().GroupSize(g));
            doc.chart.Store().ForEachRun(g, [&](const double* v, int, int n) {
                for (int i = 0; i < n; ++i)
                    if (!std::binary_search(values.begin(), values.end(), v[i])) {
                        if (unknown++ == 0)
                            example = v[i];
                    }
            });
        }
        m_log.Note(std::to_string(points) + " points plotted, result " + std::to_string(result) + ", Y axis types " +
                   std::to_string(doc.Settings().m_LeftYAxisType) + "/" + std::to_string(doc.Settings().m_RightYAxisType));
        if (unknown > torn)
            m_log.Broken("plot-holds-file", std::to_string(unknown) + " values plotted that the file never held (such as " +
                                                std::to_string(example) + "; " + std::to_string(torn) + " allowed for torn lines)");
        if (points > lines)
            m_log.Broken("plot-holds-file", std::to_string(points) + " points plotted from " + std::to_string(lines) + " lines");
    }

    // A save or export into a folder whose write permission was taken away after the user
    // chose it: a message that names the file, the earlier file of that name (if any) as it
    // was, nothing else left in the folder. The folder is read-only by its mode (0555); so that
    // this holds for root too, the save runs without the capabilities that override it.
    void SaveIntoReadOnlyFolder()
    {
        struct Kind {
            UINT id;
            const char* ext;
        };
        static const std::vector<Kind> kinds = {{ID_SAVE_BITMAP, "bmp"}, {ID_SAVE_JPEG, "jpg"}, {ID_FILE_SAVE, "nimbo"},
                                                {ID_EXPORT_PLOT, "png"},  {ID_EXPORT_PLOT, "svg"}, {ID_EXPORT_PLOT, "pdf"}};
        const Kind kind = m_choices.Pick(kinds);
        const bool earlier = m_choices.Percent(50);
        const QString folder = QDir(m_dir).filePath(QStringLiteral("read-only"));
        const QByteArray folderName = QFile::encodeName(folder);
        QDir().mkpath(folder);
        ::chmod(folderName.constData(), 0755);
        for (const QString& e : Entries(folder))
            QFile::remove(QDir(folder).filePath(e));
        const QString file = QDir(folder).filePath(QStringLiteral("plot.%1").arg(QLatin1String(kind.ext)));
        const QByteArray before = "an earlier file of this name\n";
        if (earlier) {
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(before);
        }
        const QStringList entries = Entries(folder);
        m_log.Add(std::string("save as ") + kind.ext + " into a folder that turned read-only -> read-only/plot." + kind.ext +
                  (earlier ? ", over an earlier file" : ""));
        ::chmod(folderName.constData(), 0555);
        const qsizetype boxes = m_ui.BoxTexts().size();
        bool enforced = false;
        {
            CNoOverride drop;
            const QByteArray probe = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".probe")));
            const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                ::close(fd);
                ::unlink(probe.constData());
            } else {
                enforced = errno == EACCES || errno == EPERM || errno == EROFS;
            }
            if (enforced) {
                if (kind.id == ID_FILE_SAVE)
                    Frame()->OnCommand(ID_FILE_NEW);  // a new document asks for the archive's name
                if (kind.id == ID_EXPORT_PLOT) {
                    // The size the export asks for: accepted as proposed.
                    QTimer::singleShot(0, [] {
                        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                            d && d->windowTitle() == QLatin1String("Export Plot"))
                            d->accept();
                    });
                }
                m_ui.QueueFile(file);
                Frame()->OnCommand(kind.id);
            }
        }
        ::chmod(folderName.constData(), 0755);
        if (!enforced)
            return m_log.Note("the folder's mode is not enforced here: not saved");
        // What the program said, without its question whether to overwrite.
        QStringList said;
        const std::vector<CScriptedUI::Box> all = m_ui.Boxes();
        for (size_t i = static_cast<size_t>(boxes); i < all.size(); ++i)
            if ((all[i].type & 0x0Fu) != MB_YESNO)
                said << all[i].text;
        NoteBoxes();
        const bool named = std::any_of(said.begin(), said.end(), [&](const QString& t) { return t.contains(file); });
        const bool noImage = std::any_of(said.begin(), said.end(), [](const QString& t) {
            return t == QLatin1String("Create Image form bitmap failed.") || t == QLatin1String("Can't create jpeg image.");
        });
        if (!named && !noImage)
            m_log.Broken("read-only-save", said.isEmpty() ? std::string("the save into a read-only folder said nothing")
                                                          : "the save into a read-only folder said \"" + Str(said.join(" / ")) +
                                                                "\", which does not name the file");
        if (earlier) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly) || f.readAll() != before)
                m_log.Broken("read-only-save", "the earlier " + Str(QFileInfo(file).fileName()) + " was changed or removed");
        }
        if (Entries(folder) != entries)
            m_log.Broken("read-only-save", "the folder held \"" + Str(entries.join(", ")) + "\" and holds \"" +
                                               Str(Entries(folder).join(", ")) + "\" after the refused save");
    }

    // Stops acting until no load runs: within the bound the window must be one the user
    // can act in again.
    void Settle(const char* why)
    {
        m_log.Add(std::string("(") + why + ": waiting until no file loads)");
        const std::int64_t began = m_log.Ms();
        const bool settled = QTest::qWaitFor([this] { return !m_app->Document()->IsLoading(); }, 30000);
        m_log.Settled(why, began, settled ? "no load running" : "a load still running after 30 s");
        NoteBoxes();
        if (!settled)
            m_log.Broken("usable", "a file still loads 30 s later");
    }

    void Restart()
    {
        m_log.Add("File > Exit and start again");
        m_app->OnAppExit();
        m_app.reset();
        CheckSettingsFile();
        StartNimbo();
    }

    // ---- invariants ----------------------------------------------------------------------
    // A file answer no dialog took must not answer the next action's dialog.
    void ResetUi()
    {
        NoteBoxes();
        m_ui.Clear();
        m_boxesSeen = 0;
    }
    void NoteBoxes()
    {
        const QStringList boxes = m_ui.BoxTexts();
        for (int i = m_boxesSeen; i < boxes.size(); ++i)
            m_log.Note("box: " + Str(boxes[i].left(120)));
        m_boxesSeen = static_cast<int>(boxes.size());
    }

    // Draws the view as the screen shows it and looks where each scale label went.
    void CheckLabels()
    {
        CNimboDevView* v = Frame()->View();
        if (!v->isVisible() || v->width() <= 0 || v->height() <= 0)
            return;
        v->repaint();
        SRGraph& chart = m_app->Document()->chart;
        if (!chart.HasDisplay())
            return;
        const SRChartLayout& layout = chart.LastLayout();
        if (!layout.hasChart)
            return;
        ++m_layoutsChecked;
        const QRect picture(QPoint(0, 0), layout.size);
        struct Named {
            const char* name;
            const SRChartLayout::Axis* axis;
            bool horizontal;
        };
        // Too small to hold the plot: nothing is required of the labels then.
        if (layout.plot.width() < 50 || layout.plot.height() < 50)
            return;
        for (const Named& n : {Named{"bottom", &layout.bottom, true}, Named{"left", &layout.left, false},
                               Named{"right", &layout.right, false}}) {
            if (!n.axis->drawn)
                continue;
            const auto& labels = n.axis->labels;
            for (int i = 0; i < labels.size(); ++i) {
                const QRect box = labels[i].box.boundingRect();
                if (labels[i].text.isEmpty())
                    continue;
                if (!picture.contains(box))
                    m_log.Broken("label-inside", std::string("label \"") + Str(labels[i].text) + "\" of the " + n.name +
                                 " axis lies outside the " + std::to_string(layout.size.width()) + "x" +
                                 std::to_string(layout.size.height()) + " picture at " + Describe(box) + ", the plot at " + Describe(layout.plot));
                // Turned labels: their turned boxes must not share a pixel.
                if (i > 0 && !labels[i - 1].text.isEmpty() &&
                    !(QRegion(labels[i - 1].box) & QRegion(labels[i].box)).isEmpty())
                    m_log.Broken("label-overlap", std::string("labels \"") + Str(labels[i - 1].text) + "\" " +
                                 Describe(labels[i - 1].box.boundingRect()) + " and \"" + Str(labels[i].text) + "\" " +
                                 Describe(box) + " of the " + n.name + " axis overlap");
            }
        }
    }
    static std::string Describe(const QRect& r)
    {
        return "(" + std::to_string(r.left()) + "," + std::to_string(r.top()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height()) + ")";
    }

    // The settings written at exit read back to the same settings: writing them again gives
    // the same file.
    void CheckSettingsFile()
    {
        const QString cfg = QDir(m_dir).filePath("nimbo.cfg");
        QFile f(cfg);
        if (!f.open(QIODevice::ReadOnly))
            return m_log.Broken("settings-file", "File > Exit wrote no nimbo.cfg");
        const QByteArray written = f.readAll();
        f.close();
        CNimboSettings again;
        again.ReadSettingsFrom(cfg);
        again.m_SettingsFilePath = QDir(m_dir).filePath("nimbo-again.cfg");
        QFile::remove(again.m_SettingsFilePath);
        again.SaveSettings();
        QFile g(again.m_SettingsFilePath);
        g.open(QIODevice::ReadOnly);
        const QByteArray rewritten = g.readAll();
        if (rewritten != written) {
            const QList<QByteArray> a = written.split('\n'), b = rewritten.split('\n');
            int line = 0;
            while (line < a.size() && line < b.size() && a[line] == b[line])
                ++line;
            m_log.Broken("settings-file", "nimbo.cfg does not read back to the same settings: line " + std::to_string(line + 1) + " \"" +
                       a.value(line).trimmed().toStdString() + "\" reads back as \"" + b.value(line).trimmed().toStdString() + "\"");
        }
    }

    const soak::SOptions& m_options;
    soak::CChoices m_choices;
    soak::CActionLog m_log;
    soak::CWatchdog* m_watchdog = nullptr;
    QString m_dir;
    CScriptedUI m_ui;
    std::unique_ptr<CNimboDevApp> m_app;
    int m_files = 0, m_saves = 0, m_prints = 0, m_boxesSeen = 0, m_layoutsChecked = 0;
};

} // namespace

int main(int argc, char** argv)
{
    soak::SOptions options;
    if (!soak::ParseOptions(argc, argv, "soak_nimbodev", options))
        return 2;
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toLocal8Bit());
    QApplication app(argc, argv);
    std::unique_ptr<QTemporaryDir> temp;
    CNimboSoak soak(options, soak::WorkFolder(options, "soak_nimbodev", temp));
    return soak.Run();
}
