// The tree the command-file loader fills: the little the loader needs from a tree control.
// The command panel's Qt tree widget implements it; CMemoryCommandTree is a plain one for
// tests and command-line tools. Items never own their nodes (the node registry does).
#pragma once
#include <QString>

#include <memory>
#include <vector>

class CCommandTreeNode;

// An item handle, opaque to callers; null is "no item" (and, as a parent, the root level).
struct CommandTreeItem;
using HTREEITEM = CommandTreeItem*;

class ICommandTree {
public:
    virtual ~ICommandTree() = default;

    // Adds an item as the last child of parent (null: the root level), carrying node as its
    // data. Null when the item could not be made.
    virtual HTREEITEM InsertItem(HTREEITEM parent, const QString& text, CCommandTreeNode* node, bool bold = false) = 0;
    virtual void SetItemBold(HTREEITEM item, bool bold) = 0;
    virtual void Expand(HTREEITEM item) = 0;
    // Repaints at once (a long load shows its progress).
    virtual void UpdateWindow() = 0;
    // Removes every item; the nodes stay alive in the registry.
    virtual void DeleteAllItems() = 0;

    // Reading back.
    virtual HTREEITEM GetChildItem(HTREEITEM parent) const = 0;  // first child; null parent: first root item
    virtual HTREEITEM GetNextSiblingItem(HTREEITEM item) const = 0;
    virtual QString GetItemText(HTREEITEM item) const = 0;
    virtual CCommandTreeNode* GetItemData(HTREEITEM item) const = 0;
    virtual bool IsItemBold(HTREEITEM item) const = 0;
    virtual bool IsExpanded(HTREEITEM item) const = 0;

    // All children of parent, in order.
    std::vector<HTREEITEM> Children(HTREEITEM parent) const;
};

class CCommandNode;

// The first command at or below item (depth first, in tree order) whose command string, or
// with byDescription its title in the tree, is text; null when there is none.
const CCommandNode* FindCommandNode(const ICommandTree& tree, HTREEITEM item, const QString& text, bool byDescription);

class CMemoryCommandTree final : public ICommandTree {
public:
    CMemoryCommandTree();
    ~CMemoryCommandTree() override;

    HTREEITEM InsertItem(HTREEITEM parent, const QString& text, CCommandTreeNode* node, bool bold = false) override;
    void SetItemBold(HTREEITEM item, bool bold) override;
    void Expand(HTREEITEM item) override;
    void UpdateWindow() override { ++m_nRepaints; }
    void DeleteAllItems() override;

    HTREEITEM GetChildItem(HTREEITEM parent) const override;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const override;
    QString GetItemText(HTREEITEM item) const override;
    CCommandTreeNode* GetItemData(HTREEITEM item) const override;
    bool IsItemBold(HTREEITEM item) const override;
    bool IsExpanded(HTREEITEM item) const override;

    // For tests: make the next n insertions fail (a full tree control).
    void FailNextInsertions(int n) { m_nFailInsertions = n; }
    int RepaintCount() const { return m_nRepaints; }

private:
    struct Item;
    std::unique_ptr<Item> m_root;
    int m_nFailInsertions = 0;
    int m_nRepaints = 0;
};
