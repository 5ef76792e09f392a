/*
 * Runs the command panel: a tree of commands, rows for up to two arguments, a help box and a
 * preview of the line to be sent. WM_COMMANDVIEW_FINAL_CONSTRUCT creates the controls, and
 * WM_COMMAND_SET_STATE fills or clears the tree. A selection sets m_pSelectedCommand and the
 * prefix and arranges the rows, from which both the preview and OnExecute read. OnExecute locks
 * the panel, builds the line and gives it to the session; WM_COMMAND_FINISHED with a nonzero
 * wParam unlocks it. The controls report their keys to the panel, which runs its own tab order.
 */
#include "CommandView.h"

#include "common/Trace.h"
#include "common/UserInterface.h"
#include "support/Diagnostics.h"
#include "support/LogLine.h"
#include "terminal/commands/ArgumentNames.h"
#include "terminal/commands/BuildTreeCtrlXML.h"
#include "terminal/res/resource.h"
#include "terminal/session/TerminalSession.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <type_traits>
#include <vector>

// --- key-trap controls ----------------------------------------------------------------------

int VirtualKeyOf(int qtKey)
{
    // Turns a Qt key into the Windows virtual-key code that the panel's messages carry. Tab and
    // Shift+Tab (Backtab) both give 0x09, so both move forward in the tab order.
    switch (qtKey) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Delete: return 0x2E;
    default: break;
    }
    // The function keys are consecutive in both sets: F6 gives 0x70 + 5 = 0x75, the code
    // keyPressEvent tests for.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 0x70 + (qtKey - Qt::Key_F1);
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey;  // the same codes as the virtual keys
    // Just the low byte, which need not be the key's virtual-key code: Home, 0x01000010 in Qt,
    // gives 0x10. A key that needs its own code needs a case above.
    return qtKey & 0xFF;
}

// Reports each key press to the parent with the control's id. A trapped key is accepted and kept
// from the control; any other key is handled by the control first. A control with id 0 reports
// nothing.
template <class Base>
bool CKeyTrap<Base>::event(QEvent* e)
{
    // Tab is taken here, before the framework's own focus chain sees it.
    if (e->type() != QEvent::KeyPress)
        return Base::event(e);
    auto* key = static_cast<QKeyEvent*>(e);
    const int vk = VirtualKeyOf(key->key());
    bool handled = true;
    if (!IsTrappedKey(vk))
        handled = Base::event(e);
    else
        e->accept();
    // Sent after the control has dealt with the key, so that a change of focus made by the panel
    // comes last. Without "this->" parentWidget would not be found, as it belongs to a base that
    // depends on the template argument.
    if (QWidget* parent = this->parentWidget(); parent && m_nId != 0)
        SendMsg(parent, WM_KEY_TRAPPED, static_cast<WPARAM>(vk), m_nId);
    // For a key that is not trapped the base's answer is passed on, so Qt can still offer an
    // ignored key to the panel.
    return handled;
}

// The template's event is defined in this source file, so each base class in use needs its
// instantiation here, or the program does not link.
template class CKeyTrap<QPushButton>;
template class CKeyTrap<QComboBox>;
template class CKeyTrap<QLineEdit>;
template class CKeyTrap<QPlainTextEdit>;
template class CKeyTrap<QTreeWidget>;

// --- the tree -------------------------------------------------------------------------------

namespace {
// The item's data under this role is the address of its command node, stored as an integer.
constexpr int kNodeRole = Qt::UserRole;
}

CKeyTrapTreeCtrl::CKeyTrapTreeCtrl(QWidget* parent, int id) : CKeyTrap<QTreeWidget>(parent, id)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
}

// Replaces the style's branch drawing with dotted lines and plus or minus boxes. Qt calls it for a
// row with the indentation area to the left of the item; each level of the tree has one column in
// it.
void CKeyTrapTreeCtrl::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    const int indent = indentation();
    std::vector<QModelIndex> chain;  // the item, its parent, ... up to the root level
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        chain.push_back(i);
    // 0 for an item at the root level, 1 for its child, and so on.
    const int depth = static_cast<int>(chain.size()) - 1;
    const int cy = rect.top() + rect.height() / 2;
    auto hasNextSibling = [](const QModelIndex& i) { return i.sibling(i.row() + 1, 0).isValid(); };

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(palette().color(QPalette::Dark));
    // Every other pixel, on one grid for the whole view, so that the lines of adjacent rows join.
    auto vline = [&](int x, int y0, int y1) {
        // Starts on a pixel whose x + y is even and then skips every other one: for x = 5 and y0 =
        // 2 the sum 7 is odd, so the first dot is at y = 3. hline uses the same rule, so the two
        // meet on one pattern.
        for (int y = y0 + ((x + y0) & 1); y <= y1; y += 2)
            painter->drawPoint(x, y);
    };
    auto hline = [&](int y, int x0, int x1) {
        for (int x = x0 + ((x0 + y) & 1); x <= x1; x += 2)
            painter->drawPoint(x, y);
    };
    for (int level = 0; level <= depth; ++level) {
        // The chain starts with the item itself, so it is read backwards: level 0 is the root
        // ancestor. With depth 1, an indent of 20 and a right edge at 40, level 0 starts at x = 0
        // and level 1 at x = 20, with its line at 30.
        const QModelIndex& item = chain[static_cast<size_t>(depth - level)];
        const int x0 = rect.right() + 1 - (depth + 1 - level) * indent;  // the level's column
        const int cx = x0 + indent / 2;
        if (level < depth) {
            // An ancestor's column: its line runs on to the ancestor's next sibling.
            if (hasNextSibling(item))
                vline(cx, rect.top(), rect.bottom());
            continue;
        }
        // The first row of the whole tree has nothing above it, so its line starts at the middle
        // of the row, not at the top.
        const bool veryFirst = depth == 0 && item.row() == 0;
        // With a sibling below, the line runs through the row to meet the next one; the last
        // child's line ends at the middle, where the horizontal line makes a corner of it.
        vline(cx, veryFirst ? cy : rect.top(), hasNextSibling(item) ? rect.bottom() : cy);
        hline(cy, cx, x0 + indent - 1);
        if (model()->hasChildren(item)) {
            // Filled before it is framed, so that the dotted lines do not show through the box.
            const QRect box(cx - 4, cy - 4, 8, 8);  // 9 by 9 pixels with its border
            painter->fillRect(box, palette().color(QPalette::Base));
            painter->drawRect(box);
            painter->setPen(palette().color(QPalette::Text));
            painter->drawLine(cx - 2, cy, cx + 2, cy);
            // The upright stroke turns the minus of an open branch into the plus of a closed one.
            if (!isExpanded(item))
                painter->drawLine(cx, cy - 2, cx, cy + 2);
            painter->setPen(palette().color(QPalette::Dark));
        }
    }
    painter->restore();
}

CKeyTrapTreeCtrl::~CKeyTrapTreeCtrl()
{
    // The items hold mere addresses of the nodes, so removing the items would not release the
    // nodes; that is done here.
    DeleteAllCommandNodes();
}

HTREEITEM CKeyTrapTreeCtrl::InsertItem(HTREEITEM parent, const QString& text, CCommandTreeNode* node, bool bold)
{
    auto* item = new QTreeWidgetItem(QStringList(text));
    // The item does not own the node. A null node is allowed and comes back as null from
    // GetItemData, so callers must check for it.
    item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    // A null parent means the root level. Either way the tree takes ownership of the new item.
    if (parent)
        Item(parent)->addChild(item);
    else
        addTopLevelItem(item);
    if (bold)
        SetItemBold(Handle(item), true);
    return Handle(item);
}

void CKeyTrapTreeCtrl::SetItemBold(HTREEITEM item, bool bold)
{
    if (!item)
        return;
    // font() returns a copy, so the changed font has to be set again to take effect.
    QFont f = Item(item)->font(0);
    f.setBold(bold);
    Item(item)->setFont(0, f);
}

void CKeyTrapTreeCtrl::Expand(HTREEITEM item)
{
    if (item)
        Item(item)->setExpanded(true);
}

void CKeyTrapTreeCtrl::Collapse(HTREEITEM item)
{
    if (item)
        Item(item)->setExpanded(false);
}

void CKeyTrapTreeCtrl::UpdateWindow()
{
    // Paints at once instead of queueing an update, so the tree can show its state even while no
    // events are being processed. The viewport is the part that draws the items.
    viewport()->repaint();
}

void CKeyTrapTreeCtrl::DeleteAllItems()
{
    // Removes the items alone; their nodes live on, so a node pointer held elsewhere does not
    // dangle because of this call.
    clear();
}

HTREEITEM CKeyTrapTreeCtrl::GetChildItem(HTREEITEM parent) const
{
    // A null parent asks for the first item at the root level. Together with GetNextSiblingItem
    // this walks all children of an item, each walk ending with null.
    if (!parent)
        return topLevelItemCount() ? Handle(topLevelItem(0)) : nullptr;
    return Item(parent)->childCount() ? Handle(Item(parent)->child(0)) : nullptr;
}

HTREEITEM CKeyTrapTreeCtrl::GetNextSiblingItem(HTREEITEM item) const
{
    if (!item)
        return nullptr;
    QTreeWidgetItem* i = Item(item);
    // An item at the root level has no parent item, so its position has to be looked up in the
    // tree itself.
    if (QTreeWidgetItem* p = i->parent()) {
        const int n = p->indexOfChild(i) + 1;
        return n < p->childCount() ? Handle(p->child(n)) : nullptr;
    }
    const int n = indexOfTopLevelItem(i) + 1;
    return n < topLevelItemCount() ? Handle(topLevelItem(n)) : nullptr;
}

QString CKeyTrapTreeCtrl::GetItemText(HTREEITEM item) const
{
    return item ? Item(item)->text(0) : QString();
}

CCommandTreeNode* CKeyTrapTreeCtrl::GetItemData(HTREEITEM item) const
{
    return item ? reinterpret_cast<CCommandTreeNode*>(Item(item)->data(0, kNodeRole).value<quintptr>()) : nullptr;
}

bool CKeyTrapTreeCtrl::IsItemBold(HTREEITEM item) const
{
    return item && Item(item)->font(0).bold();
}

bool CKeyTrapTreeCtrl::IsExpanded(HTREEITEM item) const
{
    return item && Item(item)->isExpanded();
}

HTREEITEM CKeyTrapTreeCtrl::GetSelectedItem() const
{
    // The current item stays current when Ctrl+click deselects it: only a selected item counts.
    const QList<QTreeWidgetItem*> items = selectedItems();
    // Single selection is set, so the first entry is the selected one.
    return items.isEmpty() ? nullptr : Handle(items.first());
}

void CKeyTrapTreeCtrl::SelectItem(HTREEITEM item)
{
    setCurrentItem(Item(item));
}

bool CKeyTrapTreeCtrl::ItemHasChildren(HTREEITEM item) const
{
    return item && Item(item)->childCount() > 0;
}

void CKeyTrapTreeCtrl::ExpandBranch(HTREEITEM item)
{
    if (!ItemHasChildren(item))
        return;
    Expand(item);
    // Goes down depth first and opens the nested branches too. An item without children returns at
    // the top of the function, which ends the recursion.
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
        ExpandBranch(child);
}

// --- the panel ------------------------------------------------------------------------------

namespace {

// The measuring dialog's font. MS Sans Serif 8 point has Liberation Sans (metric twin of
// Arial) as its nearest stand-in on Linux.
QFont DialogFont()
{
    // The size is in points, so its pixels depend on the screen's resolution; that is why
    // OnFinalConstruct measures the font rather than rely on fixed numbers.
    QFont f(QStringLiteral("Liberation Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(8);
    return f;
}

} // namespace

CCommandView::CCommandView(QWidget* parent) : CMessageWindow<QFrame>(parent)
{
    // No control is created here: they need the links and the dialog units, and come with
    // WM_COMMANDVIEW_FINAL_CONSTRUCT.
    TRACE("CCommandView::PreCreateWindow starting\n");
    setObjectName(QStringLiteral("CCommandView"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    // The client area takes the 3D-face colour of the controls' background.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    TRACE("CCommandView::PreCreateWindow SUCCEEDED\n");
}

CCommandView::~CCommandView()
{
    // The tree goes after this object; whatever it reports on its way out finds no panel.
    if (m_pTree)
        QObject::disconnect(m_pTree, nullptr, this, nullptr);
}

LRESULT CCommandView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The wParam of WM_COMMAND_FINISHED is an enable flag: 0 locks the panel when a command
    // starts, anything else unlocks it.
    switch (message) {
    case WM_COMMANDVIEW_FINAL_CONSTRUCT: return OnFinalConstruct();
    case WM_COMMAND_SET_STATE: return OnCommandSetState(wParam, lParam);
    case WM_KEY_TRAPPED: return OnKeyTrapped(wParam, lParam);
    case WM_COMMAND_FINISHED: return OnEnableControls(wParam);
    default: return 0;
    }
}

QRect CCommandView::DialogUnitsToPixels(int x, int y, int w, int h) const
{
    // Position and size are each cut to whole pixels, so equal sizes stay equal wherever the
    // control stands. With a multiplier of 1.5, x = 10 and w = 44 give left 15 and width 66. QRect
    // takes its right and bottom corner as inside, hence the - 1: the rectangle covers 15 to 80.
    const int left = static_cast<int>(x * m_dDUXtoSUXmultiplier);
    const int top = static_cast<int>(y * m_dDUYtoSUYmultiplier);
    const int right = left + static_cast<int>(w * m_dDUXtoSUXmultiplier);
    const int bottom = top + static_cast<int>(h * m_dDUYtoSUYmultiplier);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

template <class T>
T* CCommandView::Create(T* control, const QString& text, const QRect& du)
{
    control->setGeometry(DialogUnitsToPixels(du.x(), du.y(), du.width(), du.height()));
    // Needs m_font and m_bFontRead, so OnFinalConstruct has to set them before it creates the
    // first control.
    if (m_bFontRead)
        control->setFont(m_font);
    // Decided at compile time, because not every control type has setText or setTitle. For the
    // tree, the lists and the help box the text is ignored.
    if constexpr (std::is_base_of_v<QAbstractButton, T> || std::is_base_of_v<QLabel, T> ||
                  std::is_base_of_v<QLineEdit, T>)
        control->setText(text);
    else if constexpr (std::is_base_of_v<QGroupBox, T>)
        control->setTitle(text);
    // A child added to a parent that is already visible stays hidden until it is shown.
    control->show();
    return control;
}

LRESULT CCommandView::OnFinalConstruct()
{
    // A repeated message changes nothing; a second run would create every control twice.
    if (m_bControlsCreated)
        return 1;
    // 1. Dialog units from the dialog font, measured as the system measures a dialog's base
    //    units: the average width of the alphabet and the character height.
    const QFont font = DialogFont();
    const QFontMetrics fm(font);
    // The 52 letters' width over 26 is twice the average; adding 1 before halving rounds it. A
    // width of 338 gives 13, then 14 / 2 = 7.
    const int baseX = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    const int baseY = fm.height();
    // A dialog unit is a quarter of the base width and an eighth of the base height. The length of
    // 1500 units is mapped in whole pixels and then divided by 1500: a baseX of 6 gives 2250 and a
    // multiplier of 1.5.
    const int mappedW = 1500 * baseX / 4;
    const int mappedH = 1500 * baseY / 8;
    m_dDUXtoSUXmultiplier = mappedW * 0.0006666666666666666;
    m_dDUYtoSUYmultiplier = mappedH * 0.0006666666666666666;
    m_font = font;
    // If the font measures nothing, the controls keep the font they inherit.
    m_bFontRead = baseX > 0 && baseY > 0;
    // 2.
    if (m_bFontRead)
        TRACE("FONT:\n\t%s = %s\n\t%s = %d\n\t%s = %d\n\t%s = %d\n", "FaceName",
              QFontInfo(font).family().toLocal8Bit().constData(), "Height", -QFontInfo(font).pixelSize(),
              "Width", 0, "Weight", font.weight() >= QFont::Bold ? 700 : 400);
    TRACE("m_dDUXtoSUXmultiplier = %lf\nm_dDUYtoSUYmultiplier = %lf\n", m_dDUXtoSUXmultiplier, m_dDUYtoSUYmultiplier);
    // 3.
    if (QWidget* main = qobject_cast<QWidget*>(m_links.mainWindow))
        main->move(main->pos() + QPoint(2, 2));

    // 4. and 5. The controls, in creation order.
    m_pTree = Create(new CKeyTrapTreeCtrl(this, IDC_COMMAND_TREE), {}, {10, 11, 186, 141});
    m_pShrink = Create(new CKeyTrapButton(this, IDC_SHRINK), QStringLiteral("Shrink"), {10, 157, 44, 11});
    m_pExpand = Create(new CKeyTrapButton(this, IDC_EXPAND), QStringLiteral("Expand"), {57, 157, 44, 11});
    m_pShrinkAll = Create(new CKeyTrapButton(this, IDC_SHRINK_ALL), QStringLiteral("Shrink All"), {104, 157, 44, 11});
    m_pExpandAll = Create(new CKeyTrapButton(this, IDC_EXPAND_ALL), QStringLiteral("Expand All"), {151, 157, 44, 11});
    m_pHelpTitle = Create(new QLabel(this), QStringLiteral("No command selected"), {13, 172, 185, 11});
    m_pHelpText = Create(new CKeyTrapMultiLineEdit(this, IDC_HELP_TEXT), {}, {10, 188, 186, 54});
    m_pArgumentGroup = Create(new QGroupBox(this), QStringLiteral("Arguments"), {10, 246, 186, 50});
    // In each row the edit field and the drop-down list occupy about the same place;
    // OnSelectCommandNode shows the one that suits the argument's kind.
    m_pArg1Value = Create(new CKeyTrapEdit(this, IDC_ARG1_VALUE), {}, {15, 258, 76, 13});
    m_pArg2Value = Create(new CKeyTrapEdit(this, IDC_ARG2_VALUE), {}, {15, 277, 76, 13});
    m_pArg1List = Create(new CKeyTrapComboBox(this, IDC_ARG1_LIST), {}, {15, 258, 76, 59});
    m_pArg2List = Create(new CKeyTrapComboBox(this, IDC_ARG2_LIST), {}, {13, 277, 76, 59});
    m_pArg1Description = Create(new CKeyTrapEdit(this, IDC_ARG1_DESCRIPTION), {}, {97, 258, 92, 13});
    m_pArg2Description = Create(new CKeyTrapEdit(this, IDC_ARG2_DESCRIPTION), {}, {97, 277, 92, 13});
    // Alt+E and Alt+A reach them from anywhere in the window (one of them shows at a time).
    m_pExecute = Create(new CKeyTrapButton(this, IDC_EXECUTE), QStringLiteral("&Execute"), {10, 308, 38, 14});
    // Stays so until OnSelChanged finds a command selected.
    m_pExecute->setEnabled(false);
    m_pAbort = Create(new CKeyTrapButton(this, IDC_ABORT), QStringLiteral("&Abort"), {10, 308, 38, 14});
    m_pAbort->hide();
    m_pCommandLine = Create(new QLabel(this), {}, {53, 308, 143, 14});

    // A drop-down list's height is that of its closed box; the rectangle's height is the
    // height of the open list.
    for (QComboBox* list : {static_cast<QComboBox*>(m_pArg1List), static_cast<QComboBox*>(m_pArg2List)}) {
        list->setFixedHeight(DialogUnitsToPixels(0, 0, 0, 13).height());
        list->setMaxVisibleItems(4);
        list->hide();
    }
    m_pHelpText->setReadOnly(true);
    m_pHelpText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pArg1Description->setReadOnly(true);
    m_pArg2Description->setReadOnly(true);
    m_pExecute->setDefault(true);
    m_pAbort->setDefault(true);
    m_pCommandLine->setAlignment(Qt::AlignCenter);
    // Both show what the user typed or the command file holds, never markup.
    m_pCommandLine->setTextFormat(Qt::PlainText);
    m_pHelpTitle->setTextFormat(Qt::PlainText);
    m_pCommandLine->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_pArgumentGroup->setFocusPolicy(Qt::NoFocus);
    // What a screen reader says of the controls that show no label of their own; the argument
    // rows are named again for every command shown.
    setAccessibleName(QStringLiteral("Send Commands"));
    m_pTree->setAccessibleName(QStringLiteral("QMX 64 Commands"));
    m_pCommandLine->setAccessibleDescription(QStringLiteral("Command line"));
    m_pHelpText->setAccessibleName(m_pHelpTitle->text());
    m_pArgumentGroup->lower();  // behind the rows it frames
    for (QWidget* w : std::initializer_list<QWidget*>{m_pTree, m_pShrink, m_pExpand, m_pShrinkAll, m_pExpandAll,
                                                      m_pHelpText, m_pArg1Value, m_pArg2Value, m_pArg1List,
                                                      m_pArg2List, m_pArg1Description, m_pArg2Description,
                                                      m_pExecute, m_pAbort})
        w->setFocusPolicy(Qt::StrongFocus);

    // The handlers are connected after the set-up, so nothing set above runs them. With the panel
    // as context object, Qt drops the connections when the panel goes.
    QObject::connect(m_pExecute, &QPushButton::clicked, this, [this] { OnExecute(); });
    QObject::connect(m_pAbort, &QPushButton::clicked, this, [this] { OnAbort(); });
    QObject::connect(m_pShrink, &QPushButton::clicked, this, [this] { OnShrink(); });
    QObject::connect(m_pExpand, &QPushButton::clicked, this, [this] { OnExpand(); });
    QObject::connect(m_pShrinkAll, &QPushButton::clicked, this, [this] { OnShrinkAll(); });
    QObject::connect(m_pExpandAll, &QPushButton::clicked, this, [this] { OnExpandAll(); });
    QObject::connect(m_pArg1Value, &QLineEdit::textChanged, this, [this] { UpdateCommandLinePreview(); });
    QObject::connect(m_pArg2Value, &QLineEdit::textChanged, this, [this] { UpdateCommandLinePreview(); });
    QObject::connect(m_pArg1List, &QComboBox::currentIndexChanged, this,
                     [this] { OnArgumentSelChange(m_pArg1List, m_pArg1Description); });
    QObject::connect(m_pArg2List, &QComboBox::currentIndexChanged, this,
                     [this] { OnArgumentSelChange(m_pArg2List, m_pArg2Description); });
    QObject::connect(m_pTree, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelChanged(); });

    // 6. The main window grows until the Execute button shows.
    if (m_links.mainWindow) {
        const QRect r = m_pExecute->geometry();
        // Posted, not sent, so the main window resizes after this set-up has returned. It gets the
        // button's top and the y just below its last pixel, both in screen coordinates.
        PostMsg(m_links.mainWindow, WM_FIT_COMMAND_PANEL, static_cast<WPARAM>(mapToGlobal(r.topLeft()).y()),
                static_cast<LPARAM>(mapToGlobal(QPoint(0, r.top() + r.height())).y()));
    }
    // 7.
    ResetArgumentControls();
    // Set last: until then the preview, the locking, the filling of the tree and the passing on of
    // focus do nothing, as they would meet controls that do not exist yet.
    m_bControlsCreated = true;
    return 1;
}

QWidget* CCommandView::Control(int id) const
{
    // Gives null for an id it does not know; TabToNextControl passes over such an entry.
    switch (id) {
    case IDC_COMMAND_TREE: return m_pTree;
    case IDC_SHRINK: return m_pShrink;
    case IDC_EXPAND: return m_pExpand;
    case IDC_SHRINK_ALL: return m_pShrinkAll;
    case IDC_EXPAND_ALL: return m_pExpandAll;
    case IDC_HELP_TITLE: return m_pHelpTitle;
    case IDC_HELP_TEXT: return m_pHelpText;
    case IDC_ARGUMENT_GROUP: return m_pArgumentGroup;
    case IDC_ARG1_VALUE: return m_pArg1Value;
    case IDC_ARG2_VALUE: return m_pArg2Value;
    case IDC_ARG1_LIST: return m_pArg1List;
    case IDC_ARG2_LIST: return m_pArg2List;
    case IDC_ARG1_DESCRIPTION: return m_pArg1Description;
    case IDC_ARG2_DESCRIPTION: return m_pArg2Description;
    case IDC_EXECUTE: return m_pExecute;
    case IDC_ABORT: return m_pAbort;
    case IDC_COMMAND_LINE: return m_pCommandLine;
    default: return nullptr;
    }
}

LRESULT CCommandView::OnCommandSetState(WPARAM, LPARAM lParam)
{
    if (!m_bControlsCreated)
        return 1;
    // An lParam of 0 empties the panel; any other value loads the command file that identification
    // named.
    if (lParam == 0) {
        m_pTree->DeleteAllItems();  // the nodes stay registered
        // The link has closed: a command of the cleared tree must not go to whatever is
        // connected next (or cut into its identification), so nothing stays selected.
        m_pExecute->setEnabled(false);
        OnSelectNothing();
        UpdateCommandLinePreview();
        return 1;
    }
    if (!m_links.session)
        return 1;
    // The path is held as bytes in the file system's encoding, which decodeName turns into a
    // QString.
    const QString path = QFile::decodeName(m_links.session->Identification().GetCommandFilePath());
    if (!QMUtility::IsFile(path)) {
        AfxMessageBox(QStringLiteral("Command file is missing:\n\n%1\n\nPlease contact Quellmar Electronics to obtain this file.")
                          .arg(path),
                      MB_OK, this);
        QMUtility::LogLine(0, QStringLiteral("Command file is missing: %1.").arg(path));
        return 1;
    }
    // The root of the new tree. Nothing in this branch empties the tree first: that is left to the
    // message with lParam 0.
    auto setNode = std::make_unique<CCommandSetNode>();
    setNode->SetName(QStringLiteral("QMX 64 Commands"));
    setNode->SetCommandPrefix(QString());
    // The unique_ptr goes in by reference, so the parser can take the node over once it has an
    // item for it.
    HTREEITEM top = CBuildTreeCtrlXML::ParseCommandFile(setNode, nullptr, m_pTree, path,
                                                        QString::fromLocal8Bit(m_links.session->Identification().GetFirmwareVersion()));
    // On null the node is still ours and goes with setNode.
    if (top)
        m_pTree->SetItemBold(top, true);
    return 1;
}

void CCommandView::OnSelChanged()
{
    // The three calls below accept a null item and then give false or null, so the case of no
    // selection needs no check before them.
    HTREEITEM item = m_pTree->GetSelectedItem();
    const bool children = m_pTree->ItemHasChildren(item);
    m_pShrink->setEnabled(children);
    m_pExpand->setEnabled(children);
    CCommandTreeNode* node = m_pTree->GetItemData(item);
    if (!item) {
        // Nothing selected any more (Ctrl+click took the selection away): nothing to execute.
        m_pExecute->setEnabled(false);
        OnSelectNothing();
    } else if (!node) {
        TRACE("CCommandView::OnNotify - selection has changed, but, the item data isn't there!!!\n");
    } else {
        // The kind tells the node's real type, which the static_cast below relies on.
        switch (node->GetKind()) {
        case NODE_COMMAND_SET:
        case NODE_COMMAND_GROUP:
            m_pExecute->setEnabled(false);
            OnSelectNothing();
            break;
        case NODE_COMMAND:
            OnSelectCommandNode(static_cast<CCommandNode*>(node));
            m_pExecute->setEnabled(true);
            break;
        default: break;
        }
    }
    // Comes last, when the rows show what belongs to the new selection, as the preview reads
    // whichever controls are visible.
    UpdateCommandLinePreview();
}

void CCommandView::SetHelpTitle(const QString& text)
{
    m_pHelpTitle->setText(text);
    // The help box is read under its title.
    m_pHelpText->setAccessibleName(text);
}

void CCommandView::NameArgumentRows(const CCommandNode* command)
{
    QLineEdit* values[2] = {m_pArg1Value, m_pArg2Value};
    QComboBox* lists[2] = {m_pArg1List, m_pArg2List};
    QLineEdit* descriptions[2] = {m_pArg1Description, m_pArg2Description};
    for (int row = 0; row < 2; ++row) {
        // Without a command, or when the command has no argument for this row, arg is null and the
        // row gets the names that CArgumentNames has for that case.
        const CCommandArgument* arg = command ? command->GetArgument(row) : nullptr;
        const QString name = CArgumentNames::ValueName(row, arg), takes = CArgumentNames::ValueDescription(arg);
        values[row]->setAccessibleName(name);
        values[row]->setAccessibleDescription(takes);
        // On Linux a list is read by its entry, and by a label standing by it, which this row
        // has not: its description names it.
        lists[row]->setAccessibleName(name);
        lists[row]->setAccessibleDescription(takes.isEmpty() ? name : name + QStringLiteral(". ") + takes);
        descriptions[row]->setAccessibleName(CArgumentNames::HelpName(row));
    }
}

void CCommandView::OnSelectNothing()
{
    ResetArgumentControls();
    SetHelpTitle(QStringLiteral("No command selected"));
    // The prefix keeps its old value; the preview and OnExecute look at this pointer before they
    // use it.
    m_pSelectedCommand = nullptr;
    m_pHelpText->setPlainText(QString());
}

void CCommandView::ResetArgumentControls()
{
    // The edit fields stay in view but disabled, so the panel keeps its shape with nothing
    // selected. Their values keep their text until OnSelectCommandNode clears them. The casts give
    // the braced list one common type.
    for (QLineEdit* value : {static_cast<QLineEdit*>(m_pArg1Value), static_cast<QLineEdit*>(m_pArg2Value)}) {
        value->show();
        value->setEnabled(false);
    }
    for (QLineEdit* d : {static_cast<QLineEdit*>(m_pArg1Description), static_cast<QLineEdit*>(m_pArg2Description)}) {
        d->show();
        d->setEnabled(false);
        d->clear();
    }
    m_pArg1List->hide();
    m_pArg2List->hide();
    m_pArgumentGroup->setTitle(QStringLiteral("No command selected"));
    NameArgumentRows(nullptr);
}

void CCommandView::OnSelectCommandNode(CCommandNode* node)
{
    // Clearing a filled field raises textChanged and so redraws the preview for the previous
    // command; OnSelChanged redraws it once more when the new rows are ready.
    m_pArg1Value->clear();
    m_pArg2Value->clear();
    m_pSelectedCommand = node;
    if (!node)
        return;
    CCommandSetNode* target = FindCommandTarget(node);
    if (!target) {
        TRACE("CCommandView::OnSelectCommandNode - failed to find command target\n");
        return;
    }
    // Kept in a member because the preview and OnExecute need it later, long after this search for
    // the node's target.
    m_strCommandPrefix = target->GetCommandPrefix();
    const QString command = node->GetCommandString();
    SetHelpTitle(QStringLiteral("Help for command %1").arg(command));
    // The help box shows one line per CR LF pair.
    m_pHelpText->setPlainText(QString(node->GetHelpText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    if (node->GetArgumentCount() == 0) {
        ResetArgumentControls();
        // Has to follow the reset, which puts "No command selected" into this title.
        m_pArgumentGroup->setTitle(QStringLiteral("No Arguments for command %1").arg(command));
        return;
    }
    m_pArgumentGroup->show();
    m_pArgumentGroup->setTitle(QStringLiteral("Argument%1 for command %2")
                                   .arg(node->GetArgumentCount() > 1 ? QStringLiteral("s") : QString(), command));
    NameArgumentRows(node);
    struct Row {
        QLineEdit* value;
        QComboBox* list;
        QLineEdit* description;
    } rows[2] = {{m_pArg1Value, m_pArg1List, m_pArg1Description}, {m_pArg2Value, m_pArg2List, m_pArg2Description}};
    for (int i = 0; i < 2; ++i) {
        const Row& row = rows[i];
        const CCommandArgument* arg = node->GetArgument(i);
        // A command with one argument has none for the second row, which then disappears entirely.
        if (!arg) {
            row.value->hide();
            row.list->hide();
            row.description->hide();
            continue;
        }
        row.description->show();
        row.description->setEnabled(true);
        row.description->setText(arg->GetDescription());
        // What is visible here decides more than the look: the preview and FocusRefusedArgument
        // tell from it which of the row's two controls holds the value.
        if (IsTypedArgumentKind(arg->GetKind())) {
            row.value->show();
            row.value->setEnabled(true);
            row.list->hide();
        } else if (IsDropDownArgumentKind(arg->GetKind())) {
            row.list->show();
            row.list->setEnabled(true);
            // Hidden before the list is filled, because filling redraws the preview, which would
            // take the edit field's text if it were still visible.
            row.value->hide();
            FillDropDown(arg, row.list, row.description);
        }
    }
}

const CDropDownOption* CCommandView::EntryOption(const QComboBox* list, int index)
{
    // A list without a choice has index -1, which gives null like any index out of range. The data
    // is the address that FillDropDown stored; the list does not own the option.
    if (index < 0 || index >= list->count())
        return nullptr;
    return reinterpret_cast<const CDropDownOption*>(list->itemData(index).value<quintptr>());
}

int CCommandView::FillDropDown(const CCommandArgument* arg, QComboBox* list, QLineEdit* description)
{
    // Filling is not a choice of the user's: the list reports nothing until entry 0 is taken.
    const QSignalBlocker quiet(list);
    list->clear();
    // The list is already empty here, so no entry of the previous command is left when 0 is
    // returned. The check also makes the cast below valid.
    if (!arg || arg->GetKind() != ARG_DROPDOWN)
        return 0;
    std::vector<const CDropDownOption*> options;
    // Both lists run in step: options[i] is the option shown as entries[i].
    const QStringList entries = CCommandLineBuilder::DropDownEntries(*static_cast<const CDropDownArgument*>(arg), &options);
    for (int i = 0; i < entries.size(); ++i)
        list->addItem(entries[i], QVariant::fromValue(reinterpret_cast<quintptr>(options[size_t(i)])));
    if (list->count() > 0) {
        // The blocked list does not announce this choice, so the handler is called directly to
        // show the option's help and refresh the preview.
        list->setCurrentIndex(0);
        OnArgumentSelChange(list, description);
    }
    return list->count();
}

void CCommandView::OnArgumentSelChange(QComboBox* list, QLineEdit* description)
{
    const CDropDownOption* option = EntryOption(list, list->currentIndex());
    if (!option)
        return;
    // An option without a help text leaves the description as it stands.
    if (!option->GetHelpText().isEmpty())
        description->setText(option->GetHelpText());
    UpdateCommandLinePreview();
}

void CCommandView::UpdateCommandLinePreview()
{
    // Text and list changes, as well as selections, end up here; before the controls exist there
    // is no label to write to.
    if (!m_bControlsCreated)
        return;
    QString text;
    if (m_pSelectedCommand) {
        // Shows the parts as they stand, without checking them. Prefix "@1", command "XY" and the
        // arguments 5 and 7 give "@1XY5,7": nothing separates the command from its first argument.
        text = m_strCommandPrefix + m_pSelectedCommand->GetCommandString();
        QLineEdit* values[2] = {m_pArg1Value, m_pArg2Value};
        QComboBox* lists[2] = {m_pArg1List, m_pArg2List};
        for (int i = 0; i < m_pSelectedCommand->GetArgumentCount() && i < 2; ++i) {
            // Written even when the second value is still empty, so the preview then ends in the
            // comma.
            if (i > 0)
                text += QLatin1Char(',');
            // Asks whether the control would show within the panel. isVisible would be false for
            // both controls while the window itself is hidden, and the arguments would be missing.
            if (values[i]->isVisibleTo(this))
                text += values[i]->text();
            else if (lists[i]->isVisibleTo(this))
                if (const CDropDownOption* o = EntryOption(lists[i], lists[i]->currentIndex()))
                    text += o->GetValue();
        }
    }
    m_pCommandLine->setText(text);
}

CArgumentInput CCommandView::ReadRow(QLineEdit* value, QComboBox* list) const
{
    // Reads both controls whichever of them shows, and leaves the choice to CCommandLineBuilder.
    // An empty list gives index -1 and a null option.
    CArgumentInput input;
    input.strText = value->text();
    input.nSelected = list->currentIndex();
    input.pOption = EntryOption(list, input.nSelected);
    return input;
}

QString CCommandView::CreateArgumentString(int index, QLineEdit* value, QComboBox* list)
{
    QStringList messages;
    const QString text = CCommandLineBuilder::CreateArgumentString(m_pSelectedCommand, index, ReadRow(value, list), messages);
    for (const QString& m : messages)
        AfxMessageBox(m, MB_OK, this);
    return text;
}

QString CCommandView::BuildCommandLine(int* refused)
{
    // Both rows are read before any message box opens, so the line is built from one state of the
    // panel.
    const CArgumentInput inputs[2] = {ReadRow(m_pArg1Value, m_pArg1List), ReadRow(m_pArg2Value, m_pArg2List)};
    QStringList messages;
    // An empty line means that nothing is to be sent; refused, if set, tells which argument is to
    // blame. The builder just collects its messages, and the boxes are shown here.
    const QString line = CCommandLineBuilder::BuildCommandLine(m_pSelectedCommand, inputs, messages, refused);
    for (const QString& m : messages)
        AfxMessageBox(m, MB_OK, this);
    return line;
}

void CCommandView::FocusRefusedArgument(int index)
{
    // The next key the user types corrects the value; it must not go to the instrument.
    if (index < 0 || index > 1)
        return;
    QLineEdit* value = index == 0 ? m_pArg1Value : m_pArg2Value;
    QComboBox* list = index == 0 ? m_pArg1List : m_pArg2List;
    // The row shows one of its two controls for the current argument; that is the one to correct.
    QWidget* target = value->isVisibleTo(this) ? static_cast<QWidget*>(value) : list;
    if (!target->isVisibleTo(this) || !target->isEnabled())
        return;
    // A message box has just been open, so the window may have to become active again before the
    // focus means anything. A hidden window is left alone.
    if (QWidget* frame = window(); frame && frame->isVisible())
        frame->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
    // Selected as a whole, so that the next key replaces the refused value instead of adding to
    // it.
    if (target == value)
        value->selectAll();
}

void CCommandView::OnExecute()
{
    // One command at a time: while one runs, or an upload owns the request, no key, click
    // or message of the panel starts another.
    if (m_bRunning || (m_links.session && m_links.session->Busy())) {
        TRACE("CCommandView::OnExecute - a command or an upload is running; ignored\n");
        return;
    }
    // Locks before the line is built: message boxes handle events while they are open, and
    // m_bRunning keeps those from starting a second command. Each way out that starts nothing must
    // therefore send the message with 1, or the panel stays locked.
    SendMsg(this, WM_COMMAND_FINISHED, 0, 0);
    if (!m_pSelectedCommand) {
        AfxMessageBox(QStringLiteral("Please select a command and try again."), MB_OK, this);
        SendMsg(this, WM_COMMAND_FINISHED, 1, 0);
        return;
    }
    // Stays -1 when no particular argument is at fault; FocusRefusedArgument then does nothing.
    int refused = -1;
    const QString line = BuildCommandLine(&refused);
    if (line.isEmpty()) {
        // Unlocking moves the focus from Abort to the tree; the next line then takes it on to the
        // refused value.
        SendMsg(this, WM_COMMAND_FINISHED, 1, 0);
        FocusRefusedArgument(refused);
        return;
    }
    const QString text = CCommandLineBuilder::CommandText(m_strCommandPrefix, line);
    // Printed through "%s", so that a percent sign in a typed value is not read as a format.
    TRACE("%s", text.toUtf8().constData());
    // A command that could not start will never report its end: unlock at once.
    if (!m_links.session || !m_links.session->ExecuteCommandString(text))
        SendMsg(this, WM_COMMAND_FINISHED, 1, 0);
}

LRESULT CCommandView::OnEnableControls(WPARAM enable)
{
    if (!m_bControlsCreated)
        return 1;
    // A hidden or disabled control never keeps the focus: the panel runs its own tab order,
    // so the framework would leave it there, and Return or Space on a hidden Execute would
    // start the command again. While a command runs the focus goes to Abort; afterwards to the
    // tree, where Return or Space starts nothing.
    QWidget* focus = QApplication::focusWidget();
    // When the focus is elsewhere, or the window is not active, the panel's own last focus widget
    // is taken, as that is what gets the focus when the window comes back.
    if (!focus || !isAncestorOf(focus))
        focus = focusWidget();
    // Execute is not among them: it is hidden rather than disabled, so the enabled state that
    // OnSelChanged gave it survives the lock.
    const std::initializer_list<QWidget*> locked{m_pTree, m_pExpand, m_pExpandAll, m_pShrink, m_pShrinkAll};
    const bool focusLocked = focus && (focus == m_pExecute || std::find(locked.begin(), locked.end(), focus) != locked.end());
    // The end of a command posted before an upload started arrives after the upload locked
    // the panel: it must not free the panel under the running upload, whose own end (or
    // Abort) clears the flag first.
    if (enable && m_links.session && m_links.session->GetState() == CTerminalSession::State::UploadRunning) {
        TRACE("CCommandView::OnEnableControls - an upload runs; the panel stays locked\n");
        return 1;
    }
    m_bRunning = enable == 0;
    if (enable) {
        TRACE("CCommandView::OnEnableControls ENABLING\n");
        for (QWidget* w : locked)
            w->setEnabled(true);
        m_pExecute->show();
        // The focus leaves Abort before it is hidden, as Qt would otherwise pick the next widget
        // itself. The tree can take it because the loop above has enabled it again.
        if (focus == m_pAbort)
            m_pTree->setFocus(Qt::OtherFocusReason);
        m_pAbort->hide();
        m_pExecute->update();
    } else {
        TRACE("CCommandView::OnEnableControls DISABLING\n");
        // Shown first so that it can take the focus, which then moves before Execute is hidden and
        // the other controls are disabled.
        m_pAbort->show();
        if (focusLocked)
            m_pAbort->setFocus(Qt::OtherFocusReason);
        m_pExecute->hide();
        m_pAbort->update();
        for (QWidget* w : locked)
            w->setEnabled(false);
    }
    return 1;
}

void CCommandView::OnAbort()
{
    // The main window does the aborting. The panel does not unlock itself here; that waits for
    // WM_COMMAND_FINISHED.
    if (m_links.mainWindow)
        PostMsg(m_links.mainWindow, WM_COMMAND, ID_COMMAND_ABORT, 0);
}

void CCommandView::OnExpand()
{
    // Opens just this item; nested branches stay as they were.
    if (HTREEITEM item = m_pTree->GetSelectedItem())
        m_pTree->Expand(item);
}

void CCommandView::OnShrink()
{
    if (HTREEITEM item = m_pTree->GetSelectedItem())
        m_pTree->Collapse(item);
}

void CCommandView::OnExpandAll()
{
    // Starts at the first root item, which is where the command set stands, and opens everything
    // below it.
    if (HTREEITEM top = m_pTree->GetChildItem(nullptr))
        m_pTree->ExpandBranch(top);
}

void CCommandView::OnShrinkAll()
{
    // Closes the root item alone. Branches below it keep their own state and show it again when
    // the root is opened.
    if (HTREEITEM top = m_pTree->GetChildItem(nullptr))
        m_pTree->Collapse(top);
}

LRESULT CCommandView::OnKeyTrapped(WPARAM key, LPARAM id)
{
    TRACE("CCommandView::OnKeyTrapped(wParam = %08X, lParam = %d\n", static_cast<unsigned>(key), static_cast<int>(id));
    // Tab is the one key acted on here; the others are traced and left at that.
    if (key == 9)
        TabToNextControl(static_cast<int>(id));
    return 1;
}

void CCommandView::TabToNextControl(int id)
{
    // Searches onward from the control that had the key and skips those that are hidden or
    // disabled, such as Execute while Abort shows. There is no wrap-around: after the last
    // control, or for an id that is not in kTabOrder, the focus goes to the terminal.
    const auto* it = std::find(kTabOrder.begin(), kTabOrder.end(), id);
    if (it != kTabOrder.end()) {
        for (++it; it != kTabOrder.end(); ++it) {
            QWidget* w = Control(*it);
            if (w && w->isEnabled() && w->isVisibleTo(this)) {
                w->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    }
    if (m_links.focusTerminal)
        m_links.focusTerminal();
}

void CCommandView::keyPressEvent(QKeyEvent* e)
{
    TRACE("CCommandView::OnKeyDown\n");
    const int vk = VirtualKeyOf(e->key());
    // Tab (9) and F6 (0x75) are kept from the base class; every other key goes there first. All of
    // them are then reported with id 0, as they came from the panel and not from one of its
    // controls.
    if (vk != 9 && vk != 0x75)
        CMessageWindow<QFrame>::keyPressEvent(e);
    else
        e->accept();
    SendMsg(this, WM_KEY_TRAPPED, static_cast<WPARAM>(vk), 0);
}

void CCommandView::focusInEvent(QFocusEvent* e)
{
    TRACE("CCommandView::OnSetFocus !!!!!!!!!!\n");
    CMessageWindow<QFrame>::focusInEvent(e);
    // The panel itself has no use for the focus, so it passes it to the tree, once there is one.
    if (m_bControlsCreated)
        m_pTree->setFocus();
}

void CCommandView::focusOutEvent(QFocusEvent* e)
{
    TRACE("CCommandView::OnKillFocus!!!!!!!!!!!\n");
    CMessageWindow<QFrame>::focusOutEvent(e);
}
