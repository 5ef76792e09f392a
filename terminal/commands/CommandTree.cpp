/*
 * Keeps a plain in-memory tree of texts, flags and node pointers, and adds a child listing and a
 * command search that work on any ICommandTree. Items are owned by their parent's child list under
 * a hidden root, which stands in wherever a null parent is passed. Node pointers are stored and
 * handed back but never freed here, so the nodes must be alive whenever the search reads them.
 */
#include "CommandTree.h"

#include "CommandSetModel.h"

std::vector<HTREEITEM> ICommandTree::Children(HTREEITEM parent) const
{
    std::vector<HTREEITEM> items;
    for (HTREEITEM i = GetChildItem(parent); i; i = GetNextSiblingItem(i))
        items.push_back(i);
    return items;
}

const CCommandNode* FindCommandNode(const ICommandTree& tree, HTREEITEM item, const QString& text, bool byDescription)
{
    // A child is tested before its own subtree, and that subtree before the next sibling, so the
    // first match in display order wins. Texts must match exactly, case included.
    for (HTREEITEM i = tree.GetChildItem(item); i; i = tree.GetNextSiblingItem(i)) {
        const CCommandNode* cmd = SelectedCommand(tree.GetItemData(i));
        if (cmd && (byDescription ? cmd->GetCommandDescription() : cmd->GetCommandString()) == text)
            return cmd;
        if (const CCommandNode* found = FindCommandNode(tree, i, text, byDescription))
            return found;
    }
    return nullptr;
}

// The parent link and index stay right because items are only appended, or removed all at once;
// removing a single item would mean renumbering the siblings after it.
struct CMemoryCommandTree::Item {
    QString text;
    CCommandTreeNode* node = nullptr;
    bool bold = false;
    bool expanded = false;
    Item* parent = nullptr;
    size_t index = 0;  // position among the parent's children
    std::vector<std::unique_ptr<Item>> children;
};

// A handle is the item's address; it only ever goes back to the tree that made it.
CMemoryCommandTree::CMemoryCommandTree() : m_root(std::make_unique<Item>()) {}
CMemoryCommandTree::~CMemoryCommandTree() = default;

HTREEITEM CMemoryCommandTree::InsertItem(HTREEITEM parent, const QString& text, CCommandTreeNode* node, bool bold)
{
    // Counts down one simulated failure per call and leaves the tree unchanged.
    if (m_nFailInsertions > 0) {
        --m_nFailInsertions;
        return nullptr;
    }
    Item* p = parent ? reinterpret_cast<Item*>(parent) : m_root.get();
    auto item = std::make_unique<Item>();
    item->text = text;
    item->node = node;
    item->bold = bold;
    item->parent = p;
    // Read before push_back, so it equals the position the item is about to take. The item lives
    // on the heap, so its handle stays valid when the vector grows.
    item->index = p->children.size();
    Item* raw = item.get();
    p->children.push_back(std::move(item));
    return reinterpret_cast<HTREEITEM>(raw);
}

void CMemoryCommandTree::SetItemBold(HTREEITEM item, bool bold)
{
    if (item)
        reinterpret_cast<Item*>(item)->bold = bold;
}

void CMemoryCommandTree::Expand(HTREEITEM item)
{
    if (item)
        reinterpret_cast<Item*>(item)->expanded = true;
}

// Every handle given out is invalid after this; the root stays, so the tree can be filled again.
void CMemoryCommandTree::DeleteAllItems() { m_root->children.clear(); }

HTREEITEM CMemoryCommandTree::GetChildItem(HTREEITEM parent) const
{
    const Item* p = parent ? reinterpret_cast<const Item*>(parent) : m_root.get();
    return p->children.empty() ? nullptr : reinterpret_cast<HTREEITEM>(p->children.front().get());
}

HTREEITEM CMemoryCommandTree::GetNextSiblingItem(HTREEITEM item) const
{
    if (!item)
        return nullptr;
    const Item* i = reinterpret_cast<const Item*>(item);
    // The parent is never null here, because the root is the only item without one and no call
    // returns it as a handle.
    const auto& siblings = i->parent->children;
    return i->index + 1 < siblings.size() ? reinterpret_cast<HTREEITEM>(siblings[i->index + 1].get()) : nullptr;
}

QString CMemoryCommandTree::GetItemText(HTREEITEM item) const
{
    return item ? reinterpret_cast<const Item*>(item)->text : QString();
}

CCommandTreeNode* CMemoryCommandTree::GetItemData(HTREEITEM item) const
{
    return item ? reinterpret_cast<const Item*>(item)->node : nullptr;
}

bool CMemoryCommandTree::IsItemBold(HTREEITEM item) const
{
    return item && reinterpret_cast<const Item*>(item)->bold;
}

bool CMemoryCommandTree::IsExpanded(HTREEITEM item) const
{
    return item && reinterpret_cast<const Item*>(item)->expanded;
}
