// The command panel: the instrument's command tree, the help of the selected command, two
// argument rows, the preview of the command line, and Execute / Abort in one place. Execute
// checks the arguments (CCommandLineBuilder) and hands the line to the terminal window; the
// tree stays locked until the command processor reports the end with WM_COMMAND_FINISHED.
// Controls sit at fixed places in dialog units, measured from the panel's font.
#pragma once
#include "common/WinMessage.h"
#include "terminal/commands/CommandLine.h"
#include "terminal/commands/CommandTree.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <array>
#include <functional>

class CTerminalSession;

// What the panel needs from the main window around it.
// Where the panel belongs: the session whose commands it runs (null before it exists), the
// main window that takes WM_COMMAND and WM_FIT_COMMAND_PANEL, and the way the keyboard focus
// goes back to the terminal.
struct SCommandPanelLinks {
    CTerminalSession* session = nullptr;
    QObject* mainWindow = nullptr;
    std::function<void()> focusTerminal;
};

// Windows virtual-key code of a key event (Tab and Shift+Tab both give 9).
int VirtualKeyOf(int qtKey);

// A control that keeps Tab and F6 from its own handling and tells its parent of every key
// with WM_KEY_TRAPPED (key, control id), so the panel runs its own tab order.
template <class Base>
class CKeyTrap : public Base {
public:
    CKeyTrap(QWidget* parent, int id) : Base(parent), m_nId(id) {}
    int ControlId() const { return m_nId; }

    static bool IsTrappedKey(int vk) { return vk == 9 || vk == 0x75; }

protected:
    bool event(QEvent* e) override;

private:
    int m_nId;
};

using CKeyTrapButton = CKeyTrap<QPushButton>;
using CKeyTrapComboBox = CKeyTrap<QComboBox>;
using CKeyTrapEdit = CKeyTrap<QLineEdit>;
using CKeyTrapMultiLineEdit = CKeyTrap<QPlainTextEdit>;

// The command tree: a tree widget the command-file loader fills. Its end is the end of
// every command node (the registry's owner is the panel's tree).
class CKeyTrapTreeCtrl : public CKeyTrap<QTreeWidget>, public ICommandTree {
public:
    CKeyTrapTreeCtrl(QWidget* parent, int id);
    ~CKeyTrapTreeCtrl() override;

    HTREEITEM InsertItem(HTREEITEM parent, const QString& text, CCommandTreeNode* node, bool bold = false) override;
    void SetItemBold(HTREEITEM item, bool bold) override;
    void Expand(HTREEITEM item) override;
    void UpdateWindow() override;
    void DeleteAllItems() override;
    HTREEITEM GetChildItem(HTREEITEM parent) const override;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const override;
    QString GetItemText(HTREEITEM item) const override;
    CCommandTreeNode* GetItemData(HTREEITEM item) const override;
    bool IsItemBold(HTREEITEM item) const override;
    bool IsExpanded(HTREEITEM item) const override;

    HTREEITEM GetSelectedItem() const;
    void SelectItem(HTREEITEM item);
    void Collapse(HTREEITEM item);
    bool ItemHasChildren(HTREEITEM item) const;
    // Expands item and, depth first, every item below it that has children.
    void ExpandBranch(HTREEITEM item);

    static QTreeWidgetItem* Item(HTREEITEM h) { return reinterpret_cast<QTreeWidgetItem*>(h); }
    static HTREEITEM Handle(QTreeWidgetItem* i) { return reinterpret_cast<HTREEITEM>(i); }

protected:
    // Dotted lines join every item to its parent and its siblings, the root items too, and a
    // box with + or - marks an item with children: whatever the widget style draws there.
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
};

class CCommandView : public CMessageWindow<QFrame> {
public:
    // Control ids.
    enum : int {
        IDC_COMMAND_TREE = 1033,
        IDC_ARG1_VALUE = 1034,
        IDC_ARG1_DESCRIPTION = 1035,
        IDC_ARG2_VALUE = 1036,
        IDC_ARG2_DESCRIPTION = 1037,
        IDC_ARG1_LIST = 1038,
        IDC_ARG2_LIST = 1039,
        IDC_EXECUTE = 1041,
        IDC_ARGUMENT_GROUP = 1042,
        IDC_HELP_TITLE = 1044,
        IDC_COMMAND_LINE = 1045,
        IDC_SHRINK = 1046,
        IDC_EXPAND = 1047,
        IDC_SHRINK_ALL = 1048,
        IDC_EXPAND_ALL = 1049,
        IDC_HELP_TEXT = 1020,
        IDC_ABORT = 1063,
    };
    static constexpr std::array<int, 14> kTabOrder = {1033, 1046, 1047, 1048, 1049, 1020, 1034,
                                                      1038, 1035, 1036, 1039, 1037, 1041, 1063};

    explicit CCommandView(QWidget* parent);
    ~CCommandView() override;

    void SetLinks(SCommandPanelLinks links) { m_links = std::move(links); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    LRESULT OnFinalConstruct();
    LRESULT OnCommandSetState(WPARAM wParam, LPARAM lParam);
    LRESULT OnEnableControls(WPARAM enable);
    LRESULT OnKeyTrapped(WPARAM key, LPARAM id);
    void OnSelChanged();
    void OnSelectNothing();
    void OnSelectCommandNode(CCommandNode* node);
    void ResetArgumentControls();
    int FillDropDown(const CCommandArgument* arg, QComboBox* list, QLineEdit* description);
    void OnArgumentSelChange(QComboBox* list, QLineEdit* description);
    void UpdateCommandLinePreview();
    // refused (may be null) gets the index of the refused argument, else -1.
    QString BuildCommandLine(int* refused = nullptr);
    QString CreateArgumentString(int index, QLineEdit* value, QComboBox* list);
    void OnExecute();
    void OnAbort();
    void OnShrink();
    void OnExpand();
    void OnShrinkAll();
    void OnExpandAll();
    void TabToNextControl(int id);

    // Dialog units to pixels, each product cut toward zero.
    QRect DialogUnitsToPixels(int x, int y, int w, int h) const;

    bool ControlsCreated() const { return m_bControlsCreated; }
    double DUXtoSUX() const { return m_dDUXtoSUXmultiplier; }
    double DUYtoSUY() const { return m_dDUYtoSUYmultiplier; }
    CCommandNode* SelectedCommand() const { return m_pSelectedCommand; }
    QString CommandPrefix() const { return m_strCommandPrefix; }
    // A control by id (null before the controls exist).
    QWidget* Control(int id) const;
    CKeyTrapTreeCtrl* Tree() const { return m_pTree; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }  // the panel runs its own tab order
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    template <class T>
    T* Create(T* control, const QString& text, const QRect& du);
    CArgumentInput ReadRow(QLineEdit* value, QComboBox* list) const;
    void SetHelpTitle(const QString& text);
    // The screen-reader names of the argument rows for command (null: none shown).
    void NameArgumentRows(const CCommandNode* command);
    void FocusRefusedArgument(int index);
    static const CDropDownOption* EntryOption(const QComboBox* list, int index);

    SCommandPanelLinks m_links;
    QString m_strCommandPrefix;
    CKeyTrapButton* m_pShrinkAll = nullptr;
    CKeyTrapButton* m_pShrink = nullptr;
    CKeyTrapButton* m_pExpandAll = nullptr;
    CKeyTrapButton* m_pExpand = nullptr;
    QLabel* m_pCommandLine = nullptr;
    QLabel* m_pHelpTitle = nullptr;
    CKeyTrapMultiLineEdit* m_pHelpText = nullptr;
    CKeyTrapEdit* m_pArg2Description = nullptr;
    CKeyTrapEdit* m_pArg2Value = nullptr;
    CKeyTrapEdit* m_pArg1Description = nullptr;
    CKeyTrapEdit* m_pArg1Value = nullptr;
    CKeyTrapComboBox* m_pArg2List = nullptr;
    CKeyTrapButton* m_pExecute = nullptr;
    CKeyTrapButton* m_pAbort = nullptr;
    CKeyTrapComboBox* m_pArg1List = nullptr;
    CKeyTrapTreeCtrl* m_pTree = nullptr;
    QGroupBox* m_pArgumentGroup = nullptr;
    bool m_bControlsCreated = false;
    bool m_bRunning = false;  // from Execute (or an upload's start) to WM_COMMAND_FINISHED
    double m_dDUYtoSUYmultiplier = 1.0;
    double m_dDUXtoSUXmultiplier = 1.0;
    CCommandNode* m_pSelectedCommand = nullptr;  // not owning
    QFont m_font;
    bool m_bFontRead = false;
};
