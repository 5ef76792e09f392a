// NimboDev with a screen reader and with the keyboard alone: every window and dialog read
// through QAccessible (names, mnemonics), the plot view's name and description after a load,
// a zoom and a settings change, and a file opened, an axis changed, the plot zoomed and saved
// as a bitmap with key events only.
#include "NimboTestSupport.h"
#include "AccessibilityWalk.h"
#include "MainFrame.h"
#include "NimboDevApp.h"
#include "NimboDevDoc.h"
#include "NimboDevView.h"
#include "ProgressStatusBar.h"
#include "ScriptedUI.h"
#include "plotter/config/ConfigurePlotSheet.h"
#include "plotter/res/resource.h"
#include "plotter/view/PrintSetupDialog.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

#include <functional>

namespace nimbo_a11y {

using QmAccessibility::Problems;


std::string Joined(const QStringList& problems) { return problems.join(QLatin1Char('\n')).toStdString(); }

// Runs open(), which shows a modal dialog; inside its loop, work(dialog) runs once it shows.
// work ends the dialog (a key or reject()); a dialog that never shows fails the test.
void WithModal(const std::function<void()>& open, const std::function<void(QWidget*)>& work)
{
    bool done = false;
    QDeadlineTimer deadline(20000);
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (done || !modal || !modal->isVisible()) {
            if (deadline.hasExpired())
                poll.stop();
            return;
        }
        done = true;
        poll.stop();
        work(modal);
    });
    poll.start();
    open();
    EXPECT_TRUE(done) << "no dialog showed";
}

class AccessibleNimboDev : public ::testing::Test {
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        m_oldDir = QDir::currentPath();
        ASSERT_TRUE(m_dir.isValid());
        QDir::setCurrent(m_dir.path());
    }
    void TearDown() override
    {
        CConfigurePlotSheet::SetModalRunner(nullptr);
        QDir::setCurrent(m_oldDir);
    }
    // The sample plotted from the command line, the window shown and active.
    void Start(CNimboDevApp& app)
    {
        ASSERT_TRUE(app.InitInstance({SamplePath()}));
        ASSERT_TRUE(WaitFor([&] { return app.Document()->chart.HasDisplay(); }));
        CMainFrame* frame = app.MainFrame();
        frame->show();
        frame->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == frame; }));
        frame->View()->repaint();
    }

    QTemporaryDir m_dir;
    QString m_oldDir;
    CScriptedUI ui;
};

TEST_F(AccessibleNimboDev, EveryWindowAndDialogNamesItsControlsWithoutMnemonicClashes)
{
    CNimboDevApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    CMainFrame* frame = app.MainFrame();
    QStringList named;
    EXPECT_TRUE(Problems(frame, &named).isEmpty()) << Joined(Problems(frame));
    EXPECT_TRUE(named.contains("Plot: QMX 12 Data")) << Joined(named);
    EXPECT_TRUE(QmAccessibility::Description(frame->View()).startsWith("Temperature and Pressure against Time, shown from "))
        << QmAccessibility::Description(frame->View()).toStdString();

    // The four pages of Configure Plot, each as it shows.
    WithModal([&] { frame->OnCommand(ID_SETUP_CONFIGUREPLOT); },
              [&](QWidget* sheet) {
                  auto* tabs = sheet->findChild<QTabWidget*>();
                  ASSERT_NE(tabs, nullptr);
                  // Names a page must give, among them the controls the labels stand by.
                  const QStringList expected[4] = {
                      {"Graph Title:", "Number of Input Scans to Skip Between plotted data points (Enter 0 to load all the data):",
                       "Title Color", "Background", "Plot All Data", "OK"},
                      {"Label:", "Minimum:", "Sig Digits:", "Select Label Color", "Fixed Range"},
                      {"Line Width:", "Select Plot Color", "Automatic Scaling"},
                      {"Line Width:", "Select Label Color", "Maximum:"},
                  };
                  for (int page = 0; page < tabs->count(); ++page) {
                      SCOPED_TRACE(page);
                      tabs->setCurrentIndex(page);
                      QCoreApplication::processEvents();
                      QStringList named;
                      EXPECT_TRUE(Problems(sheet, &named).isEmpty()) << Joined(Problems(sheet));
                      for (const QString& name : expected[page])
                          EXPECT_TRUE(named.contains(name)) << name.toStdString() << " not in: " << Joined(named);
                  }
                  static_cast<QDialog*>(sheet)->reject();
              });

    // Export: the file, then the size.
    ui.QueueFile(m_dir.filePath("plot.png"));
    WithModal([&] { frame->OnCommand(ID_EXPORT_PLOT); },
              [&](QWidget* dialog) {
                  QStringList named;
                  EXPECT_TRUE(Problems(dialog, &named).isEmpty()) << Joined(Problems(dialog));
                  EXPECT_TRUE(named.contains("Width:") && named.contains("Height:")) << Joined(named);
                  static_cast<QDialog*>(dialog)->reject();
              });
    // Print Setup, with printers to choose from (a machine without one gets a message instead).
    QPrinter printer;
    CPrintSetupDialog setup(printer, {QStringLiteral("Lab laser"), QStringLiteral("PDF")}, frame);
    WithModal([&] { setup.exec(); },
              [&](QWidget* dialog) {
                  QStringList named;
                  EXPECT_TRUE(Problems(dialog, &named).isEmpty()) << Joined(Problems(dialog));
                  EXPECT_FALSE(named.isEmpty());
                  static_cast<QDialog*>(dialog)->reject();
              });
    // The other print dialogs, and the about box.
    for (UINT id : {ID_FILE_PRINT_PREVIEW, ID_FILE_PRINT, ID_APP_ABOUT}) {
        SCOPED_TRACE(id);
        WithModal([&] { frame->OnCommand(id); },
                  [&](QWidget* dialog) {
                      QStringList named;
                      EXPECT_TRUE(Problems(dialog, &named).isEmpty()) << Joined(Problems(dialog));
                      EXPECT_FALSE(named.isEmpty());
                      static_cast<QDialog*>(dialog)->reject();
                  });
    }
}

// The walk itself finds what it is for: a control without a name, two controls on one key,
// two items of one menu on one key.
TEST(AccessibilityWalk, FindsUnnamedControlsAndSharedKeys)
{
    QDialog dialog;
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("&Minimum:"), new QLineEdit(&dialog));
    form->addRow(QStringLiteral("&Maximum:"), new QLineEdit(&dialog));
    auto* unnamed = new QLineEdit(&dialog);
    form->addRow(unnamed);
    auto* bar = new QMenuBar(&dialog);
    QMenu* menu = bar->addMenu(QStringLiteral("&File"));
    menu->addAction(QStringLiteral("&Open"));
    menu->addAction(QStringLiteral("Save &Other"));
    form->setMenuBar(bar);
    dialog.show();
    QCoreApplication::processEvents();
    const QStringList problems = Problems(&dialog);
    EXPECT_EQ(problems.size(), 3) << Joined(problems);
    for (const char* found : {"menu \"&File\": Alt+O for both \"&Open\" and \"Save &Other\"",
                              "Alt+M for both \"Minimum:\" and \"Maximum:\"", "no name: role 42 QLineEdit"})
        EXPECT_EQ(problems.filter(QString::fromUtf8(found)).size(), 1) << found << " in: " << Joined(problems);
}

// Runs work once on the next modal dialog that shows, from whatever event loop runs then.
class OnNextModal : public QObject {
public:
    explicit OnNextModal(std::function<void(QWidget*)> work) : m_work(std::move(work))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            // Keys go to the active window: the dialog's, once the window system made it so.
            if (!modal->isActiveWindow()) {
                modal->activateWindow();
                return;
            }
            m_timer.stop();
            m_work(modal);
            m_done = true;
        });
        m_timer.start();
    }
    bool Done() const { return m_done; }

private:
    std::function<void(QWidget*)> m_work;
    QTimer m_timer;
    bool m_done = false;
};

// A key as the keyboard sends it: to an open menu, else to the widget with the focus.
void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* to = QApplication::activePopupWidget();
    if (!to)
        to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr) << "no widget takes keys";
    QTest::keyClick(to, Qt::Key(key), modifiers);
}

void TypeText(const char* text)
{
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr) << "no widget takes keys";
    QTest::keyClicks(to, QString::fromUtf8(text));
}

TEST_F(AccessibleNimboDev, KeyboardAloneOpensAFileChangesAnAxisZoomsAndSavesABitmap)
{
    CNimboDevApp app;
    // The first start's sheet: Escape leaves it.
    OnNextModal firstSheet([](QWidget*) { Press(Qt::Key_Escape); });
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.MainFrame();
    CNimboDevView* view = frame->View();
    frame->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return firstSheet.Done() && !QApplication::activeModalWidget(); }));
    // The offscreen platform gives the window back no activation of its own after a dialog,
    // as a window manager does.
    auto backToTheWindow = [&] {
        frame->activateWindow();
        return WaitFor([&] { return QApplication::activeWindow() == frame; });
    };
    ASSERT_TRUE(backToTheWindow());
    EXPECT_EQ(QApplication::focusWidget(), view) << "the plot takes the keys";

    // Ctrl+O and the file.
    ui.QueueFile(SamplePath());
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_O, Qt::ControlModifier));
    ASSERT_TRUE(WaitFor([&] { return app.Document()->chart.HasDisplay(); }));
    ASSERT_EQ(ui.FileRequests().size(), 1u);

    // Setup > Configure Plot, the X axis page, its label and type by their keys, then OK.
    bool sheetSeen = false;
    OnNextModal sheet([&](QWidget* dialog) {
        sheetSeen = true;
        auto* tabs = dialog->findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Tab, Qt::ControlModifier));
        EXPECT_EQ(tabs->currentIndex(), 1);
        ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_L, Qt::AltModifier));
        EXPECT_EQ(QmAccessibility::Name(QApplication::focusWidget()), "Label:");
        ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_A, Qt::ControlModifier));
        ASSERT_NO_FATAL_FAILURE(TypeText("Hours from start"));
        ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_T, Qt::AltModifier));
        ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Down));
        ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Down));
        ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Return));
    });
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_S, Qt::AltModifier));
    ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "Alt+S opens Setup";
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_C));
    ASSERT_TRUE(WaitFor([&] { return sheet.Done() && !QApplication::activeModalWidget(); }));
    ASSERT_TRUE(sheetSeen);
    ASSERT_TRUE(backToTheWindow());
    EXPECT_EQ(app.m_XAxisType, X_HOURS);
    EXPECT_EQ(app.m_XAxisLabel, "Hours from start");
    // The file is read again with the new settings; the plot shown (and its description)
    // stays until it is.
    const char* const expected = "Temperature and Pressure against Hours from start, shown from ";
    WaitFor([&] {
        view->repaint();
        return !app.Document()->IsLoading() && QmAccessibility::Description(view).startsWith(expected);
    });
    const QString whole = QmAccessibility::Description(view);
    EXPECT_TRUE(whole.startsWith(expected)) << whole.toStdString();

    // The plot has the keys again: + zooms in, and the description follows.
    ASSERT_EQ(QApplication::focusWidget(), view);
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Plus, Qt::ShiftModifier));
    EXPECT_FALSE(view->ZoomStack().empty());
    view->repaint();
    EXPECT_NE(QmAccessibility::Description(view), whole);

    // File > Save Plot as Bitmap.
    const QString bitmap = m_dir.filePath("zoomed.bmp");
    ui.QueueFile(bitmap);
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_F, Qt::AltModifier));
    ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "Alt+F opens File";
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_B));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(bitmap); }));
    const QImage saved(bitmap);
    EXPECT_EQ(saved.size(), view->size() * view->devicePixelRatio());
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join(QLatin1Char('|')).toStdString();
}

} // namespace nimbo_a11y
