// soak_corvane: a restless user of Corvane. Starts qmx64-sim on a pseudo-terminal (with faults
// chosen from the seed), opens Corvane's real main window in this process and acts only through
// its widgets, keys and menus, with random pauses, checking after every action what must always
// hold. The same seed makes the same actions; a broken invariant prints the seed, the actions so
// far and what broke. The command-line tools (corvane-upload, corvane-cmd) run as child
// processes against a simulator of their own and are killed (SIGKILL) in the middle of their work.
#include "SoakCommon.h"
#include "common/TsanDefaults.h"

#include "common/EscapedBytes.h"
#include "ScriptedUI.h"
#include "support/CorvaneSettings.h"
#include "support/Diagnostics.h"
#include "terminal/commands/CommandSetModel.h"
#include "terminal/res/resource.h"
#include "terminal/session/CorvaneEdit.h"
#include "terminal/shell/ChildFrames.h"
#include "terminal/shell/CommandView.h"
#include "terminal/shell/CorvaneApp.h"
#include "terminal/shell/CorvaneMainFrm.h"
#include "terminal/shell/StatusBar.h"
#include "terminal/upload/UploadDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMetaEnum>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using soak::CChoices;

constexpr int kSettleMs = 30000;  // longest command time-out the instrument sets (20 s) and more
// What the terminal's keyboard and paste send: letters no command line consists of alone.
constexpr char kTypedAlphabet[] = "qxz ";

std::string Str(const QString& s) { return s.toStdString(); }

// The simulator as a child process on a fixed symbolic link, so a restarted one is the same
// device path to Corvane.
class CSimProcess {
public:
    // errors: a file for its standard error (empty: the driver's).
    bool Start(const QString& bin, const QStringList& args, const QString& errors = {})
    {
        std::vector<std::string> strings{bin.toStdString()};
        for (const QString& a : args)
            strings.push_back(a.toStdString());
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            // A failed run ends the driver with _Exit: the simulator goes with it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(out[1], STDOUT_FILENO);
            if (!errors.isEmpty()) {
                const int fd = ::open(QFile::encodeName(errors).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
                if (fd >= 0)
                    ::dup2(fd, STDERR_FILENO);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The first line is the device path: it is ready then.
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            char buf[256];
            ssize_t n = 0;
            if (::poll(&p, 1, 10000) <= 0 || (n = ::read(out[0], buf, sizeof buf)) <= 0)
                break;
            line.append(buf, static_cast<size_t>(n));
        }
        m_out = out[0];
        return line.find('\n') != std::string::npos;
    }
    bool Alive()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_ended = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                          : "ended with exit status " + std::to_string(WEXITSTATUS(status));
            return false;
        }
        return true;
    }
    // How the last run ended on its own (empty while it runs or after Kill).
    const std::string& Ended() const { return m_ended; }
    // SIGSTOP: the instrument hangs, silent, until SIGCONT.
    void Signal(int sig)
    {
        if (m_pid > 0)
            ::kill(m_pid, sig);
    }
    void Kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
    }
    ~CSimProcess() { Kill(); }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_ended;
};

struct SUploadExpectation {
    int first = 0;
    long count = 0;
};

class CCorvaneSoak {
public:
    CCorvaneSoak(const soak::SOptions& o, const QString& dir)
        : m_options(o), m_choices(o.seed), m_log(o, "soak_corvane"), m_dir(dir)
    {
    }

    int Run()
    {
        Prepare();
        soak::CWatchdog watchdog(m_log, m_options.watchdogMs);
        m_watchdog = &watchdog;
        soak::CRssSampler rss(m_options, "soak_corvane", m_log);
        StartSimulator();
        StartCorvane();
        soak::CBudget budget(m_options);
        long done = 0;
        while (budget.More(done)) {
            Act();
            ++done;
            const int wait = m_choices.Percent(30) ? 0 : m_choices.Between(1, 400);
            QTest::qWait(wait);
            NoteBoxes();
            CheckAlways();
            if (m_choices.Percent(4))
                Settle("settle point");
        }
        Settle("end of run");
        m_log.Add("close Corvane");
        StopCorvane();
        CheckCaptures();
        CheckSent();
        m_watchdog = nullptr;
        std::printf("soak_corvane: seed %llu: %ld actions, %d uploads checked, %d captures compared (%d across a link change read only), "
                    "%ld lines sent checked: clean; action list %zu KB;%s%s\n",
                    static_cast<unsigned long long>(m_options.seed), done, m_uploadsChecked, m_capturesChecked,
                    m_capturesWithGaps, m_linesChecked, m_log.Bytes() / 1024, m_log.IgnoredSummary().c_str(), watchdog.Summary().c_str());
        return 0;
    }

private:
    // ---- set-up --------------------------------------------------------------------------
    void Prepare()
    {
        qputenv("XDG_CONFIG_HOME", QDir(m_dir).filePath("config").toLocal8Bit());
        QDir().mkpath(QDir(m_dir).filePath("config"));
        QDir::setCurrent(m_dir);
        const QString source = qEnvironmentVariable("QM_SOURCE_DIR", QStringLiteral(QM_SOURCE_DIR));
        QFile::remove(QDir(m_dir).filePath("QMX_64_2_CommandSet.XML"));
        QFile::copy(QDir(source).filePath("terminal/res/QMX_64_2_CommandSet.XML"), QDir(m_dir).filePath("QMX_64_2_CommandSet.XML"));
        // The instrument's memory, from the seed.
        const int size = m_choices.Between(200, 20000);
        m_memory.resize(static_cast<size_t>(size));
        for (char& c : m_memory)
            c = static_cast<char>(m_choices.Below(256));
        QFile mem(QDir(m_dir).filePath("memory.bin"));
        mem.open(QIODevice::WriteOnly);
        mem.write(m_memory.data(), static_cast<qint64>(m_memory.size()));
        mem.close();
        m_link = QDir(m_dir).filePath("qmx64");
        m_simLog = QDir(m_dir).filePath("sim.log");
        QFile::remove(m_simLog);
        m_simSent = QDir(m_dir).filePath("sim.sent");
        QFile::remove(m_simSent);
        m_toolLink = QDir(m_dir).filePath("qmx64-tools");
        m_toolSimLog = QDir(m_dir).filePath("tools-sim.log");
        QFile::remove(m_toolSimLog);
        m_simArgs = QStringList{"--link", m_link, "--memory", QDir(m_dir).filePath("memory.bin"), "--log", m_simLog, "--sent", m_simSent};
        if (m_choices.Percent(30))
            m_simArgs << "--baud" << (m_choices.Percent(50) ? "9600" : "38400");
        auto list = [this] {
            QStringList n;
            for (int i = m_choices.Between(1, 3); i > 0; --i)
                n << QString::number(m_choices.Between(1, 30));
            return n.join(',');
        };
        const int fault = m_choices.Below(100);
        static const char* kBlockFaults[] = {"--corrupt-crc", "--wrong-count", "--missing-crc", "--error-reply"};
        if (fault < 40)
            m_simArgs << kBlockFaults[m_choices.Below(4)] << list();
        else if (fault < 55)
            m_simArgs << "--stall-in-block" << QString::number(m_choices.Between(1, 20));
        else if (fault < 65)
            m_simArgs << "--vanish-in-block" << QString::number(m_choices.Between(1, 20));
        m_log.Setup("work folder " + Str(m_dir));
        m_log.Setup("memory " + std::to_string(size) + " bytes; qmx64-sim " + Str(m_simArgs.mid(8).join(' ')));
        WriteSerialPortSettings({115200, 0, m_link});
        CAlgorithm::SetConfigureRunner([this](QWidget*, int& port, int& baud, QString& device) {
            // The choice was made with the action; the dialog only applies it.
            if (!m_configure.accept)
                return false;
            baud = m_configure.baud;
            device = m_configure.device;
            (void)port;
            return true;
        });
    }

    void StartSimulator()
    {
        ++m_linkChanges;
        m_watchdog->Pause(true);
        const QString bin = qEnvironmentVariable("QM_BIN_DIR", QCoreApplication::applicationDirPath()) + "/qmx64-sim";
        if (!m_sim.Start(bin, m_simArgs))
            m_log.Fail("qmx64-sim did not start (" + Str(bin) + ")");
        m_watchdog->Pause(false);
    }

    void StartCorvane()
    {
        m_watchdog->Pause(true);  // the program's start is not a user action
        m_app = std::make_unique<CCorvaneApp>();
        m_app->InitInstance({});
        m_watchdog->Pause(false);
        // The user acts once the window is there.
        if (!QTest::qWaitFor([this] { return Frame()->GetAlgorithm() && Alg()->IsConstructed(); }, 10000))
            m_log.Fail("Corvane's terminal window was not built within 10 s");
        Frame()->activateWindow();
    }
    void StopCorvane()
    {
        if (!m_app)
            return;
        const bool capturing = Alg()->Session().Capture().GetState() != CCapture::Off;
        Frame()->close();
        if (capturing)
            CaptureEnded();
        m_app.reset();
        QMUtility::CDiagnostics::Cleanup();
    }

    CCorvaneMainFrm* Frame() { return m_app->MainFrame(); }
    CAlgorithm* Alg() { return Frame()->GetAlgorithm(); }
    CCommandView* Panel() { return Frame()->GetCommandPanel(); }
    QWidget* Ctl(int id) { return Panel() ? Panel()->Control(id) : nullptr; }
    bool Visible(int id) { QWidget* w = Ctl(id); return w && w->isVisibleTo(Panel()); }
    bool Usable(QWidget* w) { return w && w->isVisible() && w->isEnabled(); }
    bool Idle() { return Visible(CCommandView::IDC_EXECUTE) && !Visible(CCommandView::IDC_ABORT) && Panel()->Tree()->isEnabled(); }
    bool Locked() { return Visible(CCommandView::IDC_ABORT) && !Visible(CCommandView::IDC_EXECUTE); }
    bool Connected() { return Frame()->SerialFrame()->windowTitle() != QStringLiteral("Serial Port - Not Connected"); }
    QString Preview()
    {
        auto* l = dynamic_cast<QLabel*>(Ctl(CCommandView::IDC_COMMAND_LINE));
        return l ? l->text() : QString();
    }

    // ---- actions -------------------------------------------------------------------------
    void Act()
    {
        ResetUi();
        const int pick = m_choices.Below(104);
        if (pick < 14) SelectItem();
        else if (pick < 30) TypeValue();
        else if (pick < 36) ChooseListEntry();
        else if (pick < 46) ClickExecute();
        else if (pick < 56) PressKey();
        else if (pick < 60) ClickAbort();
        else if (pick < 64) MenuCommand(ID_COMMAND_ABORT, "Command > Abort");
        else if (pick < 72) Upload();
        else if (pick < 76) Capture();
        else if (pick < 79) LinkCommand(ID_SERIAL_DISCONNECT, "Serial > Disconnect");
        else if (pick < 83) LinkCommand(ID_SERIAL_CONNECT, "Serial > Connect");
        else if (pick < 85) Configure();
        else if (pick < 89) Paste();
        else if (pick < 95) TypeInTerminal();
        else if (pick < 97) RestartSimulator();
        else if (pick < 98) RestartCorvane();
        else if (pick < 100) PanelButton();
        else if (pick < 101) TypeRightAfterStart();
        else if (pick < 102) LoseDeviceDuringIdentification();
        else if (pick < 103) CaptureAcrossUpload();
        else KillToolMidway();
    }

    // Runs a panel action that may send the selected command and counts the line as one the
    // user sent when the panel went from idle to locked by it.
    template <class F>
    void MaySend(F&& action)
    {
        const bool idle = Panel() && Idle() && !(Alg()->Session().CommandFlags() & CCommandProcessor::FLAG_COMMAND_IN_PROGRESS);
        const QString preview = Preview();
        action();
        if (idle && Panel() && Locked()) {
            ++m_allowed[preview.toUtf8().toStdString()];
            m_log.Note("sent " + EscapedBytes(preview.toUtf8().toStdString()));
        }
    }

    void SelectItem()
    {
        const int n = m_choices.Below(1000);
        m_log.Add("select tree item #" + std::to_string(n));
        if (!Panel() || !Usable(Panel()->Tree()))
            return m_log.Note("tree not usable");
        std::vector<QTreeWidgetItem*> items;
        for (QTreeWidgetItemIterator it(Panel()->Tree()); *it; ++it)
            items.push_back(*it);
        if (items.empty())
            return m_log.Note("tree empty");
        QTreeWidgetItem* item = items[static_cast<size_t>(n) % items.size()];
        Panel()->Tree()->setFocus();
        // A click on the item's row, as the user selects it.
        Panel()->Tree()->scrollToItem(item);
        const QRect r = Panel()->Tree()->visualItemRect(item);
        if (r.isValid())
            QTest::mouseClick(Panel()->Tree()->viewport(), Qt::LeftButton, {}, r.center());
        else
            Panel()->Tree()->setCurrentItem(item);
        m_log.Note(Str(item->text(0)));
    }

    QString RandomValue(std::string& kind)
    {
        switch (m_choices.Below(9)) {
        case 0: kind = "small number"; return QString::number(m_choices.Between(0, 9));
        case 1: kind = "number"; return QString::number(m_choices.Between(-100000, 100000));
        case 2: kind = "empty"; return {};
        case 3: kind = "long"; return QString(m_choices.Between(100, 400), QLatin1Char('7'));
        case 4: kind = "non-ASCII"; return QString::fromUtf8("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
        case 5: kind = "line break"; return QStringLiteral("1\nInjected");
        case 6: kind = "carriage return"; return QStringLiteral("2\r\nInjected");
        case 7: kind = "text"; return QStringLiteral("Abc def");
        default: kind = "decimal"; return QStringLiteral("1.5");
        }
    }

    void TypeValue()
    {
        const int row = m_choices.Below(2);
        const bool replace = m_choices.Percent(70);
        const bool paste = m_choices.Percent(30);
        std::string kind;
        const QString value = RandomValue(kind);
        // Most users execute right after typing the value.
        const bool execute = m_choices.Percent(40);
        m_log.Add("type into value " + std::to_string(row + 1) + (replace ? " (replacing)" : "") +
                  (paste ? " by paste" : "") + ": " + kind + " \"" + EscapedBytes(value.toUtf8().toStdString()) + "\"" +
                  (execute ? ", then Execute" : ""));
        TypeInto(row, replace, paste, value);
        if (!execute)
            return;
        auto* b = dynamic_cast<QPushButton*>(Ctl(CCommandView::IDC_EXECUTE));
        if (Usable(b))
            MaySend([&] { QTest::mouseClick(b, Qt::LeftButton); });
    }

    void TypeInto(int row, bool replace, bool paste, const QString& value)
    {
        auto* edit = dynamic_cast<QLineEdit*>(Ctl(row == 0 ? CCommandView::IDC_ARG1_VALUE : CCommandView::IDC_ARG2_VALUE));
        if (!Usable(edit))
            return m_log.Note("not usable");
        edit->setFocus();
        if (replace)
            edit->selectAll();
        if (paste) {
            QGuiApplication::clipboard()->setText(value);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            return;
        }
        // Key clicks know ASCII only; other text comes as an input method types it.
        for (QChar c : value) {
            if (c.unicode() >= 0x20 && c.unicode() < 0x80)
                QTest::keyClicks(edit, QString(c));
            else
                edit->insert(QString(c));
        }
        if (value.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
    }

    void ChooseListEntry()
    {
        const int row = m_choices.Below(2);
        const int steps = m_choices.Between(1, 4);
        const bool up = m_choices.Percent(30);
        m_log.Add("list " + std::to_string(row + 1) + ": " + std::to_string(steps) + (up ? " up" : " down"));
        auto* list = dynamic_cast<QComboBox*>(Ctl(row == 0 ? CCommandView::IDC_ARG1_LIST : CCommandView::IDC_ARG2_LIST));
        if (!Usable(list))
            return m_log.Note("not usable");
        list->setFocus();
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(list, up ? Qt::Key_Up : Qt::Key_Down);
    }

    void ClickExecute()
    {
        // An impatient user presses again at once: Return or Space where the focus went,
        // or another click.
        static const std::vector<std::pair<Qt::Key, const char*>> again = {
            {Qt::Key_Return, "Return"}, {Qt::Key_Space, "Space"}, {Qt::Key_unknown, "click"}};
        const int repeat = m_choices.Percent(30) ? m_choices.Between(1, 3) : 0;
        const auto key = m_choices.Pick(again);
        m_log.Add("click Execute" + (repeat ? std::string(", then ") + key.second + " x" + std::to_string(repeat) : std::string()));
        auto* b = dynamic_cast<QPushButton*>(Ctl(CCommandView::IDC_EXECUTE));
        if (!Usable(b))
            return m_log.Note("not usable");
        MaySend([&] { QTest::mouseClick(b, Qt::LeftButton); });
        for (int i = 0; i < repeat; ++i) {
            if (key.first == Qt::Key_unknown) {
                if (Usable(b))
                    MaySend([&] { QTest::mouseClick(b, Qt::LeftButton); });
                continue;
            }
            QWidget* w = QApplication::focusWidget();
            MaySend([&] { QTest::keyClick(w ? w : Frame(), key.first); });
        }
    }

    void ClickAbort()
    {
        m_log.Add("click Abort");
        auto* b = dynamic_cast<QPushButton*>(Ctl(CCommandView::IDC_ABORT));
        if (!Usable(b))
            return m_log.Note("not usable");
        QTest::mouseClick(b, Qt::LeftButton);
    }

    void PanelButton()
    {
        static const std::vector<int> ids = {CCommandView::IDC_SHRINK, CCommandView::IDC_EXPAND,
                                             CCommandView::IDC_SHRINK_ALL, CCommandView::IDC_EXPAND_ALL};
        const int id = m_choices.Pick(ids);
        m_log.Add("click tree button " + std::to_string(id));
        auto* b = dynamic_cast<QPushButton*>(Ctl(id));
        if (!Usable(b))
            return m_log.Note("not usable");
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // A key where the focus is, after the user put it on a control of the panel (or the
    // terminal).
    void PressKey()
    {
        static const std::vector<std::pair<Qt::Key, const char*>> keys = {
            {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}, {Qt::Key_Space, "Space"},
            {Qt::Key_Tab, "Tab"}, {Qt::Key_Backtab, "Shift+Tab"}, {Qt::Key_F6, "F6"}, {Qt::Key_Escape, "Escape"}};
        const auto key = m_choices.Pick(keys);
        const int where = m_choices.Below(static_cast<int>(CCommandView::kTabOrder.size()) + 3);
        const int repeat = m_choices.Percent(20) ? m_choices.Between(2, 4) : 1;
        m_log.Add(std::string("press ") + key.second + (repeat > 1 ? " x" + std::to_string(repeat) : "") +
                  (where < static_cast<int>(CCommandView::kTabOrder.size())
                       ? " on control " + std::to_string(CCommandView::kTabOrder[static_cast<size_t>(where)])
                       : " where the focus is"));
        QWidget* target = nullptr;
        if (where < static_cast<int>(CCommandView::kTabOrder.size())) {
            target = Ctl(CCommandView::kTabOrder[static_cast<size_t>(where)]);
            if (!Usable(target) || target->focusPolicy() == Qt::NoFocus)
                return m_log.Note("not usable");
            target->setFocus();
        }
        for (int i = 0; i < repeat; ++i) {
            QWidget* w = QApplication::focusWidget();
            if (!w)
                w = Frame();
            const Qt::KeyboardModifiers mods = key.first == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
            MaySend([&] { QTest::keyClick(w, key.first, mods); });
        }
    }

    // what: the action's name; null when the action was named already.
    void MenuCommand(UINT id, const char* what)
    {
        if (what)
            m_log.Add(what);
        // Opening the menu brings its items up to date; a disabled item does nothing.
        Frame()->UpdateCommandUI();
        QAction* a = Frame()->Action(id);
        if (!a || !a->isEnabled())
            return m_log.Note("disabled");
        a->trigger();
    }

    void LinkCommand(UINT id, const char* what)
    {
        ++m_linkChanges;
        MenuCommand(id, what);
    }

    // start: the user clicks Start (no Cancel, no cancelled file dialog).
    void Upload(bool start = false)
    {
        const bool binary = m_choices.Percent(60);
        const bool all = m_choices.Percent(40);
        const int size = static_cast<int>(m_memory.size());
        const int first = m_choices.Percent(20) ? m_choices.Between(size - 5, size + 100) : m_choices.Between(0, size - 1);
        static const std::vector<int> counts = {1, 31, 100, 1000, 5000, 100000};
        const int count = m_choices.Percent(30) ? size - first + m_choices.Between(0, 300) : m_choices.Pick(counts);
        static const std::vector<QString> blocks = {"32", "33", "64", "100", "500", "1000", "100000", "31", "0", "x"};
        const QString block = m_choices.Pick(blocks);
        const int end = start ? 0 : m_choices.Below(100);  // < 80 Start, < 90 Cancel, else the file dialog cancelled
        const int n = ++m_uploads;
        const QString file = QDir(m_dir).filePath(QStringLiteral("upload%1.XML").arg(n));
        m_log.Add("Upload... " + std::string(binary ? "binary" : "text") + " " +
                  (all ? std::string("all") : "first " + std::to_string(first) + " count " + std::to_string(count)) +
                  " block " + Str(block) + (end < 80 ? " Start" : end < 90 ? " Cancel" : " Browse cancelled") +
                  " -> " + Str(QFileInfo(file).fileName()));
        CAlgorithm::SetUploadDialogRunner([=, this](QWidget* parent, CUploadParameters& p) {
            CUploadDialog dlg(&p, parent, "QMX 64", "640123");
            dlg.Radio(binary ? CUploadDialog::IDC_BINARY : CUploadDialog::IDC_TEXT)->click();
            dlg.Radio(all ? CUploadDialog::IDC_ALL : CUploadDialog::IDC_RANGE)->click();
            if (!all) {
                dlg.Edit(CUploadDialog::IDC_FIRST_BYTE)->setText(QString::number(first));
                dlg.Edit(CUploadDialog::IDC_BYTE_COUNT)->setText(QString::number(count));
            }
            dlg.Edit(CUploadDialog::IDC_BLOCK_SIZE)->setText(block);
            ResetUi();
            if (end >= 90) {
                m_ui.QueueFile(std::nullopt);
                dlg.OnBrowse();
                return false;
            }
            m_ui.QueueFile(file);
            dlg.OnBrowse();
            if (end >= 80)
                return false;
            // The dialog may refuse and stay open: then the user cancels it.
            m_ui.QueueFile(std::nullopt);
            dlg.OnOK();
            if (dlg.result() != QDialog::Accepted)
                return false;
            m_expected[file] = all ? SUploadExpectation{0, size} : SUploadExpectation{first, count};
            return true;
        });
        MenuCommand(ID_UPLOAD, nullptr);
    }

    // sure: the file dialog is not cancelled.
    void Capture(bool sure = false)
    {
        const int before = Alg()->Session().Capture().GetState();
        if (before != CCapture::Off) {
            // Ends the capture: no file dialog, so no answer is queued for one (a stale answer
            // would name the file of the next capture).
            m_log.Add("Capture (ends the capture)");
            MenuCommand(ID_CAPTURE, nullptr);
            if (before == CCapture::Capturing && Alg()->Session().Capture().GetState() == CCapture::Off)
                CaptureEnded();
            return;
        }
        const int n = ++m_captures;
        const bool cancel = !sure && m_choices.Percent(15);
        const QString file = QDir(m_dir).filePath(QStringLiteral("capture%1.cap").arg(n));
        m_log.Add(std::string("Capture") + (cancel ? " (file dialog cancelled)" : " -> " + Str(QFileInfo(file).fileName())));
        m_ui.QueueFile(cancel ? std::optional<QString>() : std::optional<QString>(file));
        MenuCommand(ID_CAPTURE, nullptr);
        const int after = Alg()->Session().Capture().GetState();
        if (before == CCapture::Off && after == CCapture::Capturing)
            m_captureList.push_back({file, m_linkChanges, SentSize()});
        else if (before == CCapture::Capturing && after == CCapture::Off)
            CaptureEnded();
    }

    qint64 SentSize() const { return QFileInfo(m_simSent).size(); }

    // The capture now open has ended: what it must equal is known once its file is closed.
    void CaptureEnded()
    {
        if (m_captureList.empty() || m_captureList.back().ended)
            return;
        SCaptureRecord& c = m_captureList.back();
        c.ended = true;
        c.sentAtEnd = SentSize();
        // Bytes still on their way when the line closed or the instrument went are lost
        // from the capture, not from the instrument's record: such a capture has gaps.
        c.whole = c.linkChanges == m_linkChanges && m_sim.Alive() && Alg()->Session().GetState() != CTerminalSession::State::WaitingForDevice;
    }

    void Configure()
    {
        static const std::vector<int> bauds = {9600, 19200, 38400, 57600, 115200};
        ++m_linkChanges;
        m_configure.accept = m_choices.Percent(70);
        m_configure.baud = m_choices.Pick(bauds);
        m_configure.device = m_choices.Percent(10) ? QDir(m_dir).filePath("no-such-device") : m_link;
        m_log.Add("Serial > Configure: " + std::string(m_configure.accept ? "OK " : "Cancel ") +
                  std::to_string(m_configure.baud) + " " + Str(QFileInfo(m_configure.device).fileName()));
        Frame()->UpdateCommandUI();
        QAction* a = Frame()->Action(ID_SERIAL_CONFIGURE);
        if (!a || !a->isEnabled())
            return m_log.Note("disabled");
        a->trigger();
    }

    QString TypedText(int maxLen, bool lineBreaks)
    {
        QString s;
        for (int i = m_choices.Between(1, maxLen); i > 0; --i) {
            if (lineBreaks && m_choices.Percent(10))
                s += QLatin1Char('\n');
            else
                s += QLatin1Char(kTypedAlphabet[m_choices.Below(sizeof kTypedAlphabet - 1)]);
        }
        return s;
    }

    void Paste()
    {
        const QString text = TypedText(200, true);
        const bool byKey = m_choices.Percent(50);
        m_log.Add("paste into the terminal " + std::to_string(text.size()) + " characters" + (byKey ? " (Ctrl+V)" : " (Edit > Paste)"));
        m_typedAnything = true;
        QGuiApplication::clipboard()->setText(text);
        if (byKey) {
            Alg()->Display()->setFocus();
            QTest::keyClick(Alg()->Display(), Qt::Key_V, Qt::ControlModifier);
        } else {
            Frame()->UpdateCommandUI();
            if (QAction* a = Frame()->Action(ID_EDIT_PASTE); a && a->isEnabled())
                a->trigger();
            else
                m_log.Note("disabled");
        }
    }

    void TypeInTerminal()
    {
        const QString text = TypedText(20, false);
        const int end = m_choices.Below(3);  // Return, Escape or nothing
        m_log.Add("type in the terminal \"" + Str(text) + "\"" + (end == 0 ? " Return" : end == 1 ? " Escape" : ""));
        m_typedAnything = true;
        Alg()->Display()->setFocus();
        QTest::keyClicks(Alg()->Display(), text);
        if (end == 0)
            QTest::keyClick(Alg()->Display(), Qt::Key_Return);
        else if (end == 1)
            QTest::keyClick(Alg()->Display(), Qt::Key_Escape);
    }

    void RestartSimulator()
    {
        m_log.Add("instrument switched off and on (qmx64-sim killed and started again on the same link)");
        m_sim.Kill();
        StartSimulator();
    }

    void RestartCorvane()
    {
        m_log.Add("close Corvane and start it again");
        StopCorvane();
        StartCorvane();
    }


    // ---- starts, losses and captures around the identification and the upload ------------
    // The terminal window, as the window holds it.
    QWidget* Terminal() { return Frame()->SerialFrame() ? Frame()->SerialFrame()->Embedded() : nullptr; }
    bool CaptureShown() { return Frame()->StatusBar()->Text(3).startsWith(QStringLiteral("Capturing to")); }

    // Where the lines the simulator receives from now on begin in its --log (its size).
    static qint64 SimLogEnd(const QString& log) { return QFileInfo(log).size(); }
    // The lines the simulator has received (its --log) from byte `from` on: only those are
    // read, so the driver's memory does not grow with the log.
    QList<QByteArray> SimLines(const QString& log, qint64 from)
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
            return {};
        QList<QByteArray> lines = f.readAll().split('\n');
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.pop_back();
        return lines;
    }
    // Waits until the simulator's log holds a new line equal to (or, with prefix, beginning
    // with) line after byte `from`; false after limitMs.
    bool WaitForSimLine(const QString& log, qint64 from, const QByteArray& line, int limitMs, bool prefix = false)
    {
        return QTest::qWaitFor([&] {
            for (const QByteArray& l : SimLines(log, from))
                if (prefix ? l.startsWith(line) : l == line)
                    return true;
            return false;
        }, limitMs);
    }

    // The user starts Corvane and types into the terminal at once, before the instrument has
    // said who it is. Corvane must come to rest identified, as after any start.
    void TypeRightAfterStart()
    {
        const QString text = TypedText(12, false);
        const bool enter = m_choices.Percent(50);
        m_log.Add("close Corvane, start it again and type \"" + Str(text) + "\"" + (enter ? " Return" : "") +
                  " at once, before the identification");
        m_typedAnything = true;
        StopCorvane();
        InstrumentSwitchedOn();
        const qint64 linesBefore = SimLogEnd(m_simLog);
        StartCorvane();
        QWidget* terminal = Terminal();
        if (!terminal)
            return m_log.Note("no terminal window");
        terminal->setFocus();
        QTest::keyClicks(terminal, text);
        if (enter)
            QTest::keyClick(terminal, Qt::Key_Return);
        const QList<QByteArray> seen = SimLines(m_simLog, linesBefore);
        m_log.Note(seen.contains("GetHD") ? "typed after GetHD reached the instrument" : "typed before GetHD reached the instrument");
        if (!StoredDeviceIsTheInstrument())
            return m_log.Note("the stored device is not the instrument: nothing to identify");
        IdentifiedAfterSettle("typing before the identification");
    }

    // An instrument a simulator fault ended is switched on before an action that needs it
    // there when Corvane opens the link (otherwise the open fails, and Corvane, as it should,
    // does not try again by itself: seed 76005).
    void InstrumentSwitchedOn()
    {
        if (m_sim.Alive())
            return;
        m_log.Note("the instrument had ended: started again");
        StartSimulator();
    }

    // Configure may have stored a device that is not there: Corvane starts unconnected then,
    // and Connect fails.
    bool StoredDeviceIsTheInstrument() const { return ReadSerialPortSettings().strDevice == m_link; }

    // Settles, then requires Corvane to be connected to the instrument (which runs then) and
    // to show its command tree within the bound: it was identified. (Idle can show for a
    // moment after a start or between the link's reopening and the identification it starts.)
    void IdentifiedAfterSettle(const char* after)
    {
        Settle((std::string("after ") + after).c_str());
        const std::int64_t began = m_log.Ms();
        auto treeFilled = [this] { return Panel() && Panel()->Tree()->topLevelItemCount() > 0; };
        const bool identified = QTest::qWaitFor([&] { return Connected() && treeFilled(); }, kSettleMs);
        m_log.Settled("the identification", began, !Connected() ? "not connected" : treeFilled() ? "command tree shown" : "no command tree");
        if (!identified) {
            // What the session says of itself, for the report.
            const CTerminalSession& session = Alg()->Session();
            const char* state = QMetaEnum::fromType<CTerminalSession::State>().valueToKey(static_cast<int>(session.GetState()));
            m_log.Broken("identified", std::string("after ") + after + ", not " + (Connected() ? "identified" : "connected") + " " +
                                           std::to_string(kSettleMs / 1000) + " s later (session state " + (state ? state : "?") +
                                           ", port open " + std::to_string(session.Link() && session.Link()->IsPortOpen()) +
                                           ", auto-reconnect " + std::to_string(session.AutoReconnect()) + ")");
        }
    }

    // The instrument goes while Corvane asks it who it is: the simulator is killed, or hangs
    // silent for a while, right after GetHD reached it (or right after the connect).
    void LoseDeviceDuringIdentification()
    {
        const int how = m_choices.Below(3);  // 0 killed, 1 killed and back at once, 2 hangs
        const int afterMs = m_choices.Percent(30) ? 0 : m_choices.Between(1, 40);
        const bool waitForGetHd = m_choices.Percent(80);
        const int hangMs = m_choices.Between(500, 25000);
        static const char* const kHow[] = {"killed", "killed and started again at once", "hangs (SIGSTOP) for "};
        m_log.Add(std::string("reconnect; the instrument ") + kHow[how] + (how == 2 ? std::to_string(hangMs) + " ms" : "") + " " +
                  std::to_string(afterMs) + " ms after " + (waitForGetHd ? "GetHD reached it" : "the connect"));
        auto enabled = [this](UINT id) {
            Frame()->UpdateCommandUI();
            QAction* a = Frame()->Action(id);
            return a && a->isEnabled();
        };
        if (enabled(ID_SERIAL_DISCONNECT))
            LinkCommand(ID_SERIAL_DISCONNECT, nullptr);
        // The link closes on its own thread: Connect comes back when it has, and once a
        // command still waiting for its reply (an identification the Disconnect cut off)
        // has timed out. The user waits for it (seed 76007: after 5 s the Connect was
        // refused, and the driver then expected an identification of a link never opened).
        if (!QTest::qWaitFor([&] { return enabled(ID_SERIAL_CONNECT); }, kSettleMs))
            m_log.Note("Connect not enabled within the bound");
        InstrumentSwitchedOn();
        const qint64 linesBefore = SimLogEnd(m_simLog);
        LinkCommand(ID_SERIAL_CONNECT, nullptr);
        if (waitForGetHd && !WaitForSimLine(m_simLog, linesBefore, "GetHD", 3000))
            m_log.Note("no GetHD within 3 s");
        if (afterMs)
            QTest::qWait(afterMs);
        ++m_linkChanges;
        if (how == 2) {
            m_sim.Signal(SIGSTOP);
            QTest::qWait(hangMs);
            m_sim.Signal(SIGCONT);
            // A hang past GetHD's time-out (3 s without a character) ends the identification
            // unanswered; Corvane does not ask again by itself, so the user connects anew.
            Settle("after the instrument's hang");
            if (Connected() && !(Panel() && Panel()->Tree()->topLevelItemCount() > 0)) {
                m_log.Note("the identification timed out during the hang: Disconnect, Connect");
                if (enabled(ID_SERIAL_DISCONNECT))
                    LinkCommand(ID_SERIAL_DISCONNECT, nullptr);
                if (!QTest::qWaitFor([&] { return enabled(ID_SERIAL_CONNECT); }, 5000))
                    m_log.Note("Connect not enabled within 5 s");
                LinkCommand(ID_SERIAL_CONNECT, nullptr);
            }
        } else {
            m_sim.Kill();
            if (how == 1)
                StartSimulator();
        }
        if (!StoredDeviceIsTheInstrument())
            return m_log.Note("the stored device is not the instrument: nothing to identify");
        IdentifiedAfterSettle("the instrument was lost during the identification");
    }

    // A capture is on while an upload runs from start to end: the capture holds every byte
    // the instrument sent for the upload, in order.
    void CaptureAcrossUpload()
    {
        m_log.Add("capture across an upload: waiting until Corvane is idle, capture on, upload, capture off");
        Settle("before a capture across an upload");
        (void)QTest::qWaitFor([this] { return Connected(); }, 5000);  // a start or a reconnection going on
        if (CaptureShown())
            Capture(true);
        if (CaptureShown() || !Connected())
            return m_log.Note(CaptureShown() ? "the capture did not end" : "not connected");
        Capture(true);
        if (!CaptureShown() || m_captureList.empty() || m_captureList.back().ended)
            return m_log.Note("the capture did not begin");
        const qint64 from = SentSize();
        const int changes = m_linkChanges;
        Upload(true);
        Settle("the upload under a capture");
        const qint64 to = SentSize();
        QTest::qWait(300);  // the echo of the last line sent comes in, captured too
        SCaptureRecord& c = m_captureList.back();
        if (m_linkChanges == changes && !c.ended) {
            c.mustFrom = from;
            c.mustTo = to;
        }
        m_log.Add("capture off after the upload (the instrument sent bytes " + std::to_string(from) + " to " + std::to_string(to) +
                  " meanwhile)");
        if (CaptureShown())
            Capture(true);
    }

    // ---- the command-line tools, killed in the middle of their work ------------------------
    // A simulator of their own, without faults: Corvane holds its own instrument's port.
    bool StartToolSimulator()
    {
        if (m_toolSim.Alive())
            return true;
        QStringList args{"--link", m_toolLink, "--memory", QDir(m_dir).filePath("memory.bin"), "--log", m_toolSimLog};
        if (const qsizetype b = m_simArgs.indexOf("--baud"); b >= 0)
            args << "--baud" << m_simArgs[b + 1];
        m_watchdog->Pause(true);
        const bool ok = m_toolSim.Start(Bin("qmx64-sim"), args, QDir(m_dir).filePath("tools-sim.err"));
        m_watchdog->Pause(false);
        if (!ok)
            m_log.Fail("the tools' qmx64-sim did not start");
        return ok;
    }
    QString Bin(const char* name) const
    {
        return qEnvironmentVariable("QM_BIN_DIR", QCoreApplication::applicationDirPath()) + "/" + QLatin1String(name);
    }
    // A tool as a child process that goes with the driver; its output to a file of its own.
    void StartTool(QProcess& p, const char* name, const QStringList& args, const QString& output)
    {
        p.setProgram(Bin(name));
        p.setArguments(args);
        p.setWorkingDirectory(m_dir);  // corvane-cmd finds the command file here
        p.setStandardOutputFile(output);
        p.setStandardErrorFile(output, QIODevice::Append);
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_watchdog->Pause(true);
        p.start();
        const bool started = p.waitForStarted(10000);
        m_watchdog->Pause(false);
        if (!started)
            m_log.Fail(std::string(name) + " did not start (" + Str(p.program()) + ")");
    }
    // Waits (the window answering meanwhile) until p ends; false after limitMs.
    bool WaitForEnd(QProcess& p, int limitMs)
    {
        return QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, limitMs);
    }
    static std::string ToolOutput(const QString& file)
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return EscapedBytes(f.readAll().right(300).toStdString());
    }

    // corvane-upload or corvane-cmd killed (SIGKILL) in the middle of an upload or of a
    // command, then a tool run again at once: the killed upload's file does not look complete,
    // and the next run is clean (an upload brings the right bytes, a command is answered).
    void KillToolMidway()
    {
        const bool upload = m_choices.Percent(50);
        const bool nextUpload = m_choices.Percent(50);
        const bool binary = m_choices.Percent(60);
        static const std::vector<int> blocks = {100, 1000, 100000};
        const int block = m_choices.Pick(blocks);
        const int size = static_cast<int>(m_memory.size());
        const bool all = m_choices.Percent(50);
        const int first = all ? 0 : m_choices.Between(0, size - 1);
        const int count = all ? size : m_choices.Between(1, size - first);
        // How long the bytes take at the instrument's rate: the kill lands anywhere in them.
        const qsizetype b = m_simArgs.indexOf("--baud");
        const int rate = (b >= 0 ? m_simArgs[b + 1].toInt() : 115200) / 10;
        const int killMs = upload ? m_choices.Between(0, std::max(100, count * (binary ? 1 : 2) * 1000 / rate))
                                  : m_choices.Between(0, 4500);  // SelfTest stays silent about 4 s
        const int n = ++m_toolRuns;
        const QString out = QDir(m_dir).filePath(QStringLiteral("tool-upload%1.XML").arg(n));
        auto uploadArgs = [&](const QString& file) {
            QStringList a{"--device", m_toolLink, "--format", binary ? "binary" : "text", "--block-size", QString::number(block)};
            if (all)
                a << "--all";
            else
                a << "--first" << QString::number(first) << "--count" << QString::number(count);
            return a << file;
        };
        const std::string what = upload ? "corvane-upload " + std::string(binary ? "binary" : "text") + " " +
                                              (all ? std::string("all") : "first " + std::to_string(first) + " count " + std::to_string(count)) +
                                              " block " + std::to_string(block) + " -> " + Str(QFileInfo(out).fileName())
                                        : std::string("corvane-cmd SelfTest");
        m_log.Add(what + " killed (SIGKILL) " + std::to_string(killMs) + " ms into its " + (upload ? "data" : "command") +
                  ", then " + (nextUpload ? "corvane-upload" : "corvane-cmd GetStatus") + " again");
        StartToolSimulator();
        const qint64 linesBefore = SimLogEnd(m_toolSimLog);
        const QString log1 = QDir(m_dir).filePath(QStringLiteral("tool%1-killed.out").arg(n));
        {
            QProcess p;
            StartTool(p, upload ? "corvane-upload" : "corvane-cmd", upload ? uploadArgs(out) : QStringList{"--device", m_toolLink, "SelfTest"}, log1);
            const bool reached = WaitForSimLine(m_toolSimLog, linesBefore, upload ? "uploadData:" : "SelfTest", 20000, upload);
            QTest::qWait(killMs);
            const bool running = p.state() != QProcess::NotRunning;
            if (running) {
                p.kill();  // SIGKILL
                WaitForEnd(p, 10000);
                m_log.Note(std::string("killed") + (reached ? "" : " before it reached the instrument"));
            } else {
                m_log.Note("it had ended (exit " + std::to_string(p.exitCode()) + "): " + ToolOutput(log1));
            }
            // A killed upload's file is absent, or not well-formed, or whole: never a finished
            // look over missing bytes.
            if (upload && running && QFileInfo::exists(out)) {
                size_t got = 0;
                const int wellFormed = UploadData(out, first, count, &got);
                const size_t whole = std::min<size_t>(static_cast<size_t>(count), m_memory.size() - static_cast<size_t>(first));
                if (wellFormed > 0 && got != whole)
                    m_log.Broken("killed-upload-file", Str(QFileInfo(out).fileName()) + " of the killed upload is well-formed with " +
                                                           std::to_string(got) + " of " + std::to_string(whole) + " bytes: it looks complete");
                m_log.Note(wellFormed > 0 ? "its file is whole" : wellFormed == 0 ? "its file is not well-formed" : "its file is wrong");
            }
        }
        // The next run, at once.
        const QString again = QDir(m_dir).filePath(QStringLiteral("tool-upload%1-again.XML").arg(n));
        const QString log2 = QDir(m_dir).filePath(QStringLiteral("tool%1-again.out").arg(n));
        QProcess p;
        StartTool(p, nextUpload ? "corvane-upload" : "corvane-cmd", nextUpload ? uploadArgs(again) : QStringList{"--device", m_toolLink, "GetStatus"}, log2);
        const std::int64_t began = m_log.Ms();
        // The slowest upload: every byte twice (text) at 960 bytes a second, and then some.
        const bool ended = WaitForEnd(p, 60000 + size * 2 * 1000 / rate);
        m_log.Settled(std::string(nextUpload ? "corvane-upload" : "corvane-cmd") + " after the kill", began,
                      ended ? "exit " + std::to_string(p.exitCode()) : "still running");
        if (!ended) {
            p.kill();
            WaitForEnd(p, 10000);
            return m_log.Broken("tool-after-kill", std::string(nextUpload ? "corvane-upload" : "corvane-cmd") +
                                                       " after a killed run did not end: " + ToolOutput(log2));
        }
        if (!m_toolSim.Alive())
            m_log.Note("the tools' simulator " + m_toolSim.Ended());
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return m_log.Broken("tool-after-kill", std::string(nextUpload ? "corvane-upload" : "corvane-cmd GetStatus") +
                                                       " after a killed run failed (exit " + std::to_string(p.exitCode()) + "): " + ToolOutput(log2));
        if (nextUpload) {
            size_t got = 0;
            const size_t whole = std::min<size_t>(static_cast<size_t>(count), m_memory.size() - static_cast<size_t>(first));
            if (UploadData(again, first, count, &got) <= 0 || got != whole)
                m_log.Broken("tool-after-kill", "the upload after a killed run holds " + std::to_string(got) + " of the " +
                                                    std::to_string(whole) + " bytes asked for, or not the instrument's");
        } else {
            QFile f(log2);
            f.open(QIODevice::ReadOnly);
            const QByteArray text = f.readAll();
            if (!text.contains("<Status ") || !text.contains("<Executed/>"))
                m_log.Broken("tool-after-kill", "GetStatus after a killed run was not answered: " + ToolOutput(log2));
        }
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
            m_log.Note("box: " + EscapedBytes(Str(boxes[i])));
        m_boxesSeen = static_cast<int>(boxes.size());
        if (m_boxesSeen > 1000) {
            m_ui.Clear();
            m_boxesSeen = 0;
        }
    }

    // After every action.
    void CheckAlways()
    {
        if (!Panel())
            return;
        if (Visible(CCommandView::IDC_EXECUTE) && Visible(CCommandView::IDC_ABORT))
            m_log.Broken("panel", "Execute and Abort are both shown");
        if (Visible(CCommandView::IDC_ABORT) && Panel()->Tree()->isEnabled())
            m_log.Broken("panel", "the tree can be used while Abort is shown");
        // The panel learns of an upload by a posted message: the two may differ for a moment.
        auto executeDuringUpload = [this] { return Panel() && Idle() && Usable(Ctl(CCommandView::IDC_EXECUTE)) && (Alg()->Session().CommandFlags() & CCommandProcessor::FLAG_UPLOAD_RUNNING); };
        if (executeDuringUpload() && QTest::qWaitFor([&] { return !executeDuringUpload(); }, 500) == false)
            m_log.Broken("execute-during-upload", "Execute can be clicked while an upload runs");
    }

    bool Settled()
    {
        if (Alg()->Session().CommandFlags().load() != 0 || !Frame()->StatusBar()->Text(2).isEmpty() || Frame()->BusyIndicator()->IsBusy() ||
            Alg()->Session().GetState() == CTerminalSession::State::Pasting || Alg()->Session().GetState() == CTerminalSession::State::WaitingForDevice || Alg()->Session().UploadThreadRunning())
            return false;
        if (Connected() && Panel() && Panel()->Tree()->topLevelItemCount() > 0 && !Idle())
            return false;
        return MenuProblem().empty();
    }

    // What keeps the user from acting through the Serial and Upload menus; empty when nothing
    // does. A link that has just opened shows in the title with its status message, a moment
    // after the menus see it: the settle wait allows for that.
    std::string MenuProblem()
    {
        Frame()->UpdateCommandUI();
        auto enabled = [this](UINT id) { QAction* a = Frame()->Action(id); return a && a->isEnabled(); };
        if (Connected() && !enabled(ID_SERIAL_DISCONNECT))
            return "connected and idle, but Disconnect is disabled";
        if (!Connected() && !enabled(ID_SERIAL_CONNECT))
            return "not connected and idle, but Connect is disabled";
        if (Connected() && !enabled(ID_UPLOAD))
            return "connected and idle, but Upload... is disabled";
        return {};
    }

    // Stops acting; within the bound the program must be one the user can act in again (the
    // instrument is there then, so a wait for a lost device ends with its reconnection).
    void Settle(const char* why)
    {
        m_log.Add(std::string("(") + why + ": waiting until Corvane is idle)");
        if (!m_sim.Alive()) {
            m_log.Note("the instrument had ended: started again");
            StartSimulator();
        }
        // A long upload at a low rate takes minutes. One still moving after the bound is
        // ended by Command > Abort, as a user who stops waiting would; then the bound holds
        // again.
        // An instrument that vanishes in a block may end while the driver waits: it is
        // switched on again, as the user would.
        auto settledOrRevived = [this] {
            if (!m_sim.Alive()) {
                m_log.Note("the instrument had ended: started again");
                StartSimulator();
            }
            return Settled();
        };
        const qint64 received = QFileInfo(m_simLog).size();
        const std::int64_t began = m_log.Ms();
        bool settled = QTest::qWaitFor(settledOrRevived, kSettleMs);
        if (!settled && !Frame()->StatusBar()->Text(2).isEmpty() && QFileInfo(m_simLog).size() != received) {
            m_log.Note("an upload still moving after " + std::to_string(kSettleMs / 1000) + " s: Command > Abort");
            MenuCommand(ID_COMMAND_ABORT, nullptr);
            settled = QTest::qWaitFor(settledOrRevived, kSettleMs);
        }
        m_log.Settled(why, began, settled ? "idle" : "not idle");
        if (!settled) {
            const std::string menus = MenuProblem();
            if (!menus.empty())
                m_log.Broken("menus", menus + " after " + std::to_string(kSettleMs / 1000) + " s");
            m_log.Broken("usable", std::string("not usable again within ") + std::to_string(kSettleMs / 1000) + " s: flags " +
                       std::to_string(Alg()->Session().CommandFlags().load()) + ", upload pane \"" + Str(Frame()->StatusBar()->Text(2)) +
                       "\", busy " + std::to_string(Frame()->BusyIndicator()->IsBusy()) + ", panel " +
                       (Panel() ? (Idle() ? "idle" : Locked() ? "locked" : "mixed") : "none") +
                       ", paste going out " + std::to_string(Alg()->Session().GetState() == CTerminalSession::State::Pasting) + ", waiting for the device " +
                       std::to_string(Alg()->Session().GetState() == CTerminalSession::State::WaitingForDevice));
        }
        CheckUploads();
        CheckCaptures();
        CheckSent();
    }

    // A capture is every byte the instrument sent while it was on, unchanged and in order: a
    // piece of the simulator's record of what it sent, ending no later than the record did
    // when the capture ended. A capture across a closed or lost link is only read.
    static constexpr qint64 kInFlight = 256 * 1024;
    void CheckCaptures()
    {
        for (auto it = m_captureList.begin(); it != m_captureList.end() && it->ended;) {
            const SCaptureRecord c = *it;
            it = m_captureList.erase(it);
            QFile f(c.file);
            const std::string name = Str(QFileInfo(c.file).fileName());
            if (!f.open(QIODevice::ReadOnly)) {
                m_log.Broken("capture-file", name + " is missing after its capture ended");
                continue;
            }
            const QByteArray got = f.readAll();
            if (!c.whole) {
                ++m_capturesWithGaps;
                continue;
            }
            // Only the part of the record the capture can hold is read: what was sent while it
            // was on, and before it what may still have been on its way (far less than
            // kInFlight). Reading the whole record each time made the driver's own memory
            // grow with the run and hid the program's in the memory samples.
            const qint64 base = std::max<qint64>(0, c.sentAtStart - kInFlight);
            QByteArray within;
            {
                QFile r(m_simSent);
                if (r.open(QIODevice::ReadOnly) && r.seek(base))
                    within = r.read(std::max<qint64>(0, c.sentAtEnd - base));
            }
            // A capture across an upload holds every byte the instrument sent for it.
            const QByteArray must = c.mustFrom >= base ? within.mid(c.mustFrom - base, c.mustTo - c.mustFrom) : QByteArray();
            if (c.mustFrom >= 0 && got.indexOf(must) < 0) {
                qsizetype good = 0;
                for (qsizetype step = must.size(); step > 0; step /= 2)
                    while (good + step <= must.size() && got.indexOf(must.left(good + step)) >= 0)
                        good += step;
                m_log.Broken("capture-across-upload", name + " lacks bytes of the upload it ran across: of the " +
                                                          std::to_string(must.size()) + " bytes the instrument sent (from byte " +
                                                          std::to_string(c.mustFrom) + " of its record) it holds the first " +
                                                          std::to_string(good) + " in order, not \"" +
                                                          EscapedBytes(must.mid(good, 40).toStdString()) + "\"");
            }
            if (!got.isEmpty() && within.indexOf(got) < 0) {
                // The longest beginning of the capture the record holds shows where it went wrong.
                qsizetype good = 0;
                for (qsizetype step = got.size(); step > 0; step /= 2)
                    while (good + step <= got.size() && within.indexOf(got.left(good + step)) >= 0)
                        good += step;
                m_log.Broken("capture-file", name + ": its " + std::to_string(got.size()) +
                                                 " bytes are not what the instrument sent while it was on; the first " +
                                                 std::to_string(good) + " are, then \"" +
                                                 EscapedBytes(got.mid(good, 40).toStdString()) + "\"");
            }
            ++m_capturesChecked;
        }
    }

    // Reads an upload file: 0 when it is not well-formed XML, -1 when it is but its raw data
    // are not the instrument's memory from byte first (at most count bytes), 1 when they
    // are. *got: the bytes of raw data; *why: what is wrong.
    int UploadData(const QString& file, int firstByte, long count, size_t* got, std::string* why = nullptr)
    {
        auto wrong = [&](int r, const std::string& text) {
            if (why)
                *why = text;
            return r;
        };
        xmlDocPtr doc = xmlReadFile(file.toLocal8Bit().constData(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!doc) {
            const xmlError* err = xmlGetLastError();
            return wrong(0, " is not well-formed XML" + (err ? ": line " + std::to_string(err->line) + ": " + err->message : std::string()));
        }
        std::string hex;
        std::vector<xmlNodePtr> stack{xmlDocGetRootElement(doc)};
        while (!stack.empty()) {
            xmlNodePtr n = stack.back();
            stack.pop_back();
            for (; n; n = n->next) {
                if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "InstrumentRawData")) {
                    xmlChar* text = xmlNodeGetContent(n);
                    hex = reinterpret_cast<const char*>(text);
                    xmlFree(text);
                } else if (n->children) {
                    stack.push_back(n->children);
                }
            }
        }
        xmlFreeDoc(doc);
        // An upload that ended before the memory (a failed status or configuration
        // reply) has no raw data section: no bytes, which is as right as a prefix.
        std::string digits, data;
        for (char c : hex) {
            if (std::isxdigit(static_cast<unsigned char>(c)))
                digits += c;
            else if (!std::isspace(static_cast<unsigned char>(c)))
                return wrong(-1, ": InstrumentRawData holds '" + std::string(1, c) + "'");
        }
        if (digits.size() % 2)
            return wrong(-1, ": an odd number of hex digits");
        for (size_t i = 0; i + 1 < digits.size(); i += 2)
            data += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
        *got = data.size();
        const size_t first = static_cast<size_t>(firstByte);
        const size_t avail = first < m_memory.size() ? m_memory.size() - first : 0;
        const size_t most = std::min(avail, static_cast<size_t>(count));
        if (data.size() > most || data != m_memory.substr(std::min(first, m_memory.size()), data.size()))
            return wrong(-1, ": its " + std::to_string(data.size()) + " bytes are not the instrument's memory from byte " +
                                 std::to_string(first) + " (at most " + std::to_string(most) + ")");
        return 1;
    }

    // Every upload file is well-formed and holds the instrument's bytes from its first byte on.
    void CheckUploads()
    {
        for (auto it = m_expected.begin(); it != m_expected.end();) {
            const QString file = it->first;
            const SUploadExpectation e = it->second;
            it = m_expected.erase(it);
            if (!QFileInfo::exists(file))
                continue;
            size_t got = 0;
            std::string why;
            if (UploadData(file, e.first, e.count, &got, &why) <= 0)
                m_log.Broken("upload-file", Str(QFileInfo(file).fileName()) + why);
            ++m_uploadsChecked;
        }
    }

    // Every line the instrument received came from an action: a command line the panel sent
    // (each at most as often as the user sent it), the upload and identification protocol,
    // or text typed and pasted into the terminal.
    void CheckSent()
    {
        QFile f(m_simLog);
        if (!f.open(QIODevice::ReadOnly))
            return;
        f.seek(m_simLogOffset);
        const QByteArray text = f.readAll();
        for (qsizetype at = 0, end; (end = text.indexOf('\n', at)) >= 0; at = end + 1) {
            m_simLogOffset += end + 1 - at;
            const std::string escaped = text.mid(at, end - at).toStdString();
            const std::string received = Unescaped(escaped);
            ++m_linesChecked;
            // The panel's command line goes without an Escape before it: what was typed into
            // the terminal without a line end is the start of the line the instrument gets.
            std::string line = received;
            // Typed keys go out at once, also between an upload's Escape and its command.
            if (const size_t k = line.find_first_not_of(kTypedAlphabet);
                m_typedAnything && k != std::string::npos && k > 0 && !m_allowed.count(line) &&
                (m_allowed.count(line.substr(k)) || IsProtocolLine(line.substr(k))))
                line = line.substr(k);
            if (auto it = m_allowed.find(line); it != m_allowed.end() && it->second > 0) {
                --it->second;
                continue;
            }
            // Abort and Return send bare line ends.
            if (line.empty() || IsProtocolLine(line))
                continue;
            if (m_typedAnything && line.find_first_not_of(std::string(kTypedAlphabet) + "\r") == std::string::npos)
                continue;
            if (m_allowed.count(line))
                m_log.Broken("sent-twice", "the instrument received \"" + escaped +
                                               "\" once more than the user executed it");
            else
                m_log.Broken("sent", "the instrument received \"" + escaped + "\", which no action sent");
        }
    }

    static bool IsProtocolLine(const std::string& line)
    {
        static const QRegularExpression re(QStringLiteral("^(GetHD|GetSD|GetCD|Stop|SetUploadType=[01]|uploadData:\\d+,\\d+)$"));
        return re.match(QString::fromStdString(line)).hasMatch();
    }

    static std::string Unescaped(const std::string& s)
    {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] != '\\' || i + 1 >= s.size()) {
                out += s[i];
                continue;
            }
            const char c = s[++i];
            if (c == 'r') out += '\r';
            else if (c == 'n') out += '\n';
            else if (c == 't') out += '\t';
            else if (c == 'x' && i + 2 < s.size()) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else out += c;
        }
        return out;
    }

    const soak::SOptions& m_options;
    CChoices m_choices;
    soak::CActionLog m_log;
    soak::CWatchdog* m_watchdog = nullptr;
    QString m_dir, m_link, m_simLog, m_simSent;
    QStringList m_simArgs;
    std::string m_memory;
    CSimProcess m_sim;
    CSimProcess m_toolSim;  // the command-line tools' own instrument
    QString m_toolLink, m_toolSimLog;
    int m_toolRuns = 0;
    CScriptedUI m_ui;
    std::unique_ptr<CCorvaneApp> m_app;
    struct {
        bool accept = false;
        int baud = 115200;
        QString device;
    } m_configure;
    std::map<QString, SUploadExpectation> m_expected;
    struct SCaptureRecord {
        QString file;
        int linkChanges = 0;  // m_linkChanges when it began
        qint64 sentAtStart = 0;  // the simulator's record's size when it began
        bool ended = false;
        qint64 sentAtEnd = 0;
        bool whole = false;
        qint64 mustFrom = -1, mustTo = -1;  // what it must hold of the record, in order
    };
    std::vector<SCaptureRecord> m_captureList;  // in order; only the last may still be open
    int m_linkChanges = 0;  // connects, disconnects, configurations and instrument starts
    int m_capturesChecked = 0, m_capturesWithGaps = 0;
    std::map<std::string, int> m_allowed;
    bool m_typedAnything = false;
    int m_uploads = 0, m_captures = 0, m_boxesSeen = 0, m_uploadsChecked = 0;
    long m_linesChecked = 0;
    qint64 m_simLogOffset = 0;
};

} // namespace

int main(int argc, char** argv)
{
    soak::SOptions options;
    if (!soak::ParseOptions(argc, argv, "soak_corvane", options))
        return 2;
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toLocal8Bit());
    QApplication app(argc, argv);
    std::unique_ptr<QTemporaryDir> temp;
    CCorvaneSoak soak(options, soak::WorkFolder(options, "soak_corvane", temp));
    return soak.Run();
}
