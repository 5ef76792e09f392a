/*
 * Builds the main window and routes its commands. AddCommand creates one action per command and
 * files it in m_actions under its id; a triggered action passes that id to OnCommand, which calls
 * the application, the document or the view. The tool bar reuses the menus' actions, so the menus
 * have to be built first. The window also hands the document its status bar and a repaint
 * callback, and takes them back when it is destroyed, so the document must outlive it.
 */
#include "MainFrame.h"

#include "NimboDevApp.h"
#include "NimboDevDoc.h"
#include "NimboDevView.h"
#include "ProgressStatusBar.h"
#include "common/LargeBuffer.h"
#include "common/Trace.h"
#include "plotter/res/resource.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

CMainFrame::CMainFrame(CNimboDevApp& app, CNimboDevDoc& doc, QWidget* parent)
    : QMainWindow(parent), m_app(app), m_doc(doc)
{
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowTitle(QStringLiteral("Nimbo"));
    m_pView = new CNimboDevView(doc, app, this);
    setCentralWidget(m_pView);
    m_wndStatusBar = new CProgressStatusBar(this);
    setStatusBar(m_wndStatusBar);
    // CreateToolBar looks its actions up by id and uses them without a null check, so CreateMenus
    // must have registered them by now.
    CreateMenus();
    CreateToolBar();

    // From here on the document holds pointers to this window and its status bar, and a callback
    // that captures this; the destructor has to withdraw whatever is set here.
    doc.SetDialogParent(this);
    doc.SetProgressDisplay(m_wndStatusBar);
    m_wndStatusBar->SetCancelHandler([this] { m_doc.CancelLoad(); });
    doc.SetInvalidate([this] { m_pView->PlotChanged(); });
    resize(800, 600);
}

CMainFrame::~CMainFrame()
{
    // The child widgets are deleted after this body, while the document lives on. If a load is
    // still running, the document's own destructor stops it and then reports to the progress
    // display, which would be a deleted status bar if it stayed set.
    m_doc.SetProgressDisplay(nullptr);
    m_doc.SetInvalidate(nullptr);
    m_doc.SetDialogParent(nullptr);
}

// The prompt holds the status bar text and, after a line break, the tool tip: "Open an existing
// document\nOpen" gives both, "\nConfigure Plot" only a tool tip. Without a menu the action
// belongs to the window itself, which keeps its shortcut working.
QAction* CMainFrame::AddCommand(QMenu* menu, const QString& text, UINT id, const QString& prompt)
{
    QAction* a = menu ? menu->addAction(text) : new QAction(text, this);
    if (!menu)
        addAction(a);  // an accelerator without a menu item
    a->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
    const QString tip = prompt.section(QLatin1Char('\n'), 1, 1);
    // A prompt without a line break gives an empty section here, and the action keeps the tool tip
    // Qt derives from its text.
    if (!tip.isEmpty())
        a->setToolTip(tip);
    QObject::connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    m_actions[id] = a;
    return a;
}

// Uses find rather than the index operator, so asking for an unknown id returns null and leaves no
// empty entry in the map.
QAction* CMainFrame::Action(UINT id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::CreateMenus()
{
    // Menu texts keep their accelerator after a tab; Qt shows the shortcut itself.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    AddCommand(file, QStringLiteral("&Open..."), ID_FILE_OPEN, QStringLiteral("Open an existing document\nOpen"))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    AddCommand(file, QStringLiteral("Save Plot as &Bitmap"), ID_SAVE_BITMAP,
               QStringLiteral("Save Plot as Device-Independent Bitmap File"));
    AddCommand(file, QStringLiteral("Save Plot as &JPEG"), ID_SAVE_JPEG, QStringLiteral("Save Plot as JPEG File"));
    AddCommand(file, QStringLiteral("&Export Plot..."), ID_EXPORT_PLOT,
               QStringLiteral("Save Plot as PNG, SVG or PDF File"));
    file->addSeparator();
    AddCommand(file, QStringLiteral("&Print..."), ID_FILE_PRINT, QStringLiteral("Print the active document\nPrint"))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    AddCommand(file, QStringLiteral("Print Pre&view"), ID_FILE_PRINT_PREVIEW,
               QStringLiteral("Display full pages\nPrint Preview"));
    AddCommand(file, QStringLiteral("P&rint Setup..."), ID_FILE_PRINT_SETUP,
               QStringLiteral("Change the printer and printing options\nPrint Setup"));
    file->addSeparator();
    m_pRecentMenu = file;
    // The disabled placeholder marks the place of the recent files: they are inserted before it,
    // and it shows only while the list is empty.
    m_pRecentPlaceholder = file->addAction(QStringLiteral("Recent File"));
    m_pRecentPlaceholder->setEnabled(false);
    file->addSeparator();
    AddCommand(file, QStringLiteral("E&xit"), ID_APP_EXIT, QStringLiteral("Quit the application; prompts to save documents\nExit"));
    // The entries are rebuilt whenever the menu is about to open, so code that changes the list
    // need not tell the window.
    QObject::connect(file, &QMenu::aboutToShow, this, [this] { UpdateRecentFileMenu(); });

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* copy = AddCommand(edit, QStringLiteral("&Copy"), ID_EDIT_COPY,
                               QStringLiteral("Copy the selection and put it on the Clipboard\nCopy"));
    copy->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});

    QMenu* setup = menuBar()->addMenu(QStringLiteral("&Setup"));
    AddCommand(setup, QStringLiteral("&Configure Plot"), ID_SETUP_CONFIGUREPLOT, QStringLiteral("\nConfigure Plot"));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* toolbar = AddCommand(view, QStringLiteral("&Toolbar"), ID_VIEW_TOOLBAR,
                                  QStringLiteral("Show or hide the toolbar\nToggle ToolBar"));
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    // The rubber band's zoom from the keyboard (the view itself takes +, -, the arrows and Home).
    view->addSeparator();
    // Ctrl+= is there for keyboard layouts where the plus sign needs Shift.
    AddCommand(view, QStringLiteral("Zoom &In"), ID_ZOOM_IN, QStringLiteral("Zoom in around the centre of the plot\nZoom In"))
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    AddCommand(view, QStringLiteral("Zoom &Out"), ID_ZOOM_OUT, QStringLiteral("Undo the last zoom\nZoom Out"))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    AddCommand(help, QStringLiteral("&Help Topics"), ID_HELP_FINDER, QStringLiteral("List Help topics\nHelp Topics"));
    help->addSeparator();
    AddCommand(help, QStringLiteral("&About NimboDev..."), ID_APP_ABOUT,
               QStringLiteral("Display program information, version number and copyright\nAbout"));

    // Accelerators that have no menu item.
    AddCommand(nullptr, QStringLiteral("New"), ID_FILE_NEW, QStringLiteral("Create a new document\nNew"))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    AddCommand(nullptr, QStringLiteral("Save"), ID_FILE_SAVE, QStringLiteral("Save the active document\nSave"))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
}

void CMainFrame::CreateToolBar()
{
    m_wndToolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_wndToolBar->setObjectName(QStringLiteral("AFX_IDW_TOOLBAR"));
    m_wndToolBar->setIconSize(QSize(16, 15));
    m_wndToolBar->setMovable(true);
    m_wndToolBar->setFloatable(true);
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    struct Button {
        UINT id;
        const char* image;
    };
    // An id of 0 stands for a separator. Any other id must have been registered by CreateMenus.
    const Button buttons[] = {{ID_FILE_OPEN, "open"},   {0, nullptr},          {ID_SETUP_CONFIGUREPLOT, "configure"},
                              {ID_ZOOM_OUT, "zoomout"}, {0, nullptr},          {ID_EDIT_COPY, "copy"},
                              {ID_FILE_PRINT, "print"}, {0, nullptr},          {ID_HELP_FINDER, "help"}};
    for (const Button& b : buttons) {
        if (!b.id) {
            m_wndToolBar->addSeparator();
            continue;
        }
        QAction* a = Action(b.id);
        a->setIcon(QIcon(QStringLiteral(":/nimbo/toolbar/%1.xpm").arg(QString::fromLatin1(b.image))));
        // Fallback for a button without a tip of its own: "&Print..." would become "Print". text()
        // returns a copy, so the menu item keeps its mnemonic and dots.
        if (a->toolTip().isEmpty() || a->toolTip() == a->text())
            a->setToolTip(a->text().remove(QLatin1Char('&')).remove(QStringLiteral("...")));
        m_wndToolBar->addAction(a);
    }
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    // The menu item follows the tool bar however it was hidden (its context menu, a closed
    // floating bar); hidden with the whole window it still counts as shown.
    QObject::connect(m_wndToolBar, &QToolBar::visibilityChanged, this, [this] {
        if (QAction* item = Action(ID_VIEW_TOOLBAR))
            item->setChecked(!m_wndToolBar->isHidden());
    });
}

void CMainFrame::UpdateRecentFileMenu()
{
    // Last time's entries go first. Each leaves the menu and the map at once, so nothing can find
    // it while its deletion waits for the event loop.
    for (UINT id = ID_FILE_MRU_FILE1; id < ID_FILE_MRU_FILE1 + 4; ++id) {
        if (QAction* a = Action(id)) {
            m_pRecentMenu->removeAction(a);
            m_actions.erase(id);
            a->deleteLater();
        }
    }
    const QStringList files = m_app.RecentFiles();
    m_pRecentPlaceholder->setVisible(files.isEmpty());
    for (int i = 0; i < files.size() && i < 4; ++i) {
        const UINT id = ID_FILE_MRU_FILE1 + UINT(i);
        // The path is filled in last, so a "%2" inside a file name is not taken for a placeholder.
        auto* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(files[i])), this);
        a->setStatusTip(QStringLiteral("Open this document"));
        QObject::connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        // Inserting before the placeholder each time keeps the list's order, with the newest file
        // as number 1.
        m_pRecentMenu->insertAction(m_pRecentPlaceholder, a);
        m_actions[id] = a;
    }
}

// Can also be called directly with ids that have no action here, such as ID_FILE_PRINT_DIRECT or
// ID_HELP.
bool CMainFrame::OnCommand(UINT id)
{
    TRACE("CMainFrame::OnCommand(%u)\n", id);
    switch (id) {
    case ID_FILE_OPEN: m_doc.OnFileOpen(); return true;
    case ID_FILE_NEW: m_app.OnFileNew(); return true;
    case ID_FILE_SAVE: m_app.OnFileSave(); return true;
    // The commands that draw a picture of the plot break to the end of the switch.
    case ID_SAVE_BITMAP: m_pView->OnSaveAsBitmap(); break;
    case ID_SAVE_JPEG: m_pView->OnSaveAsJpeg(); break;
    case ID_EXPORT_PLOT: m_pView->OnExportPlot(); break;
    case ID_FILE_PRINT: m_pView->OnFilePrint(); break;
    case ID_FILE_PRINT_DIRECT: m_pView->OnFilePrintDirect(); break;
    case ID_FILE_PRINT_PREVIEW: m_pView->OnFilePrintPreview(); break;
    case ID_FILE_PRINT_SETUP: m_pView->OnFilePrintSetup(); return true;
    case ID_APP_EXIT: m_app.OnAppExit(); return true;
    case ID_EDIT_COPY: m_pView->OnEditCopy(); break;
    case ID_ZOOM_OUT: m_pView->OnZoomOut(); return true;
    case ID_ZOOM_IN: m_pView->ZoomIn(); return true;
    // Opens the sheet on its first page. With FALSE the file dialog follows only if no data file
    // is set; otherwise the data file is loaded again with the new settings.
    case ID_SETUP_CONFIGUREPLOT: m_doc.ConfigurePlot(0, FALSE); return true;
    case ID_VIEW_TOOLBAR:
        m_wndToolBar->setVisible(m_wndToolBar->isHidden());
        // A click has already flipped the check mark, a direct call has not; setting it from the
        // tool bar's state makes both agree.
        Action(ID_VIEW_TOOLBAR)->setChecked(!m_wndToolBar->isHidden());
        return true;
    case ID_APP_ABOUT: m_app.OnAppAbout(); return true;
    case ID_HELP_FINDER:
    case ID_HELP:
    case ID_CONTEXT_HELP:
    case ID_DEFAULT_HELP: m_app.OnHelpFinder(); return true;
    default:
        // The offset from the first id is the index in the recent list: ID_FILE_MRU_FILE1 + 2
        // opens index 2, the entry shown as number 3.
        if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + 4) {
            m_app.OpenRecentFile(int(id - ID_FILE_MRU_FILE1));
            return true;
        }
        return false;
    }
    // The picture was drawn and freed: its memory goes back.
    GiveBackFreedMemorySoon();
    return true;
}

// File > Exit ends up here too, through close(), with m_bExitFromMenu already set.
void CMainFrame::closeEvent(QCloseEvent* e)
{
    TRACE("CMainFrame::OnClose()\n");
    // A load still running ends here; the settings saved are those of the plot shown.
    m_doc.CancelLoad();
    // Yes or No: the window closes either way.
    m_app.SaveSettingsOnExit(this);
    e->accept();
}
