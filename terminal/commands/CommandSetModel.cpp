/*
 * Builds, copies and looks up the nodes of a command set and their arguments. One process-wide
 * list behind g_registryMutex owns the nodes; parents, tree items and callers hold plain pointers
 * that last until DeleteAllCommandNodes. Arguments belong to their command and, like the options
 * of a drop-down, are packed from slot 0, so the stored counts serve as loop bounds.
 */
#include "CommandSetModel.h"

#include <limits>
#include <mutex>
#include <vector>

CDoubleArgument::CDoubleArgument()
    : CCommandArgument(ARG_DOUBLE),
      m_dMaxValue(std::numeric_limits<double>::infinity()),
      m_dMinValue(-std::numeric_limits<double>::infinity())
{
}

std::unique_ptr<CCommandArgument> CIntegerArgument::Clone() const
{
    return std::make_unique<CIntegerArgument>(*this);
}

std::unique_ptr<CCommandArgument> CDoubleArgument::Clone() const
{
    return std::make_unique<CDoubleArgument>(*this);
}

std::unique_ptr<CCommandArgument> CStringArgument::Clone() const
{
    return std::make_unique<CStringArgument>(*this);
}

std::unique_ptr<CCommandArgument> CDropDownArgument::Clone() const
{
    // The options sit in unique_ptrs, so this class cannot be copied by its copy constructor as
    // the others are; adding them one by one keeps their order and sets the count.
    auto copy = std::make_unique<CDropDownArgument>();
    copy->SetDescription(GetDescription());
    for (const auto& option : m_pOptions) {
        if (option)
            copy->AddOption(std::make_unique<CDropDownOption>(*option));
    }
    return copy;
}

bool CDropDownArgument::AddOption(std::unique_ptr<CDropDownOption> option)
{
    // The count is also the index of the next free slot; refusing null keeps slots 0 to count - 1
    // filled without a gap.
    if (!option || m_nOptionCount >= MAX_DROPDOWN_OPTIONS)
        return false;
    m_pOptions[m_nOptionCount++] = std::move(option);
    return true;
}

const CDropDownOption* CDropDownArgument::GetOption(int i) const
{
    if (i < 0 || i >= MAX_DROPDOWN_OPTIONS)
        return nullptr;
    return m_pOptions[i].get();
}

const CCommandArgument* CCommandNode::GetArgument(int slot) const
{
    if (slot < 0 || slot >= MAX_COMMAND_ARGUMENTS)
        return nullptr;
    return m_pArguments[slot].get();
}

void CCommandNode::SetArguments(std::array<std::unique_ptr<CCommandArgument>, MAX_COMMAND_ARGUMENTS> args, int count)
{
    if (count < 0)
        count = 0;
    if (count > MAX_COMMAND_ARGUMENTS)
        count = MAX_COMMAND_ARGUMENTS;
    for (int i = 0; i < MAX_COMMAND_ARGUMENTS; ++i)
        m_pArguments[i] = i < count ? std::move(args[i]) : nullptr;
    // Slots beyond the count stay null, so a count never names an empty slot.
    int filled = 0;
    // Counts the leading filled slots only: with count 2 and {null, X}, filled stays 0, the loop
    // below deletes X and the count becomes 0.
    while (filled < count && m_pArguments[filled])
        ++filled;
    for (int i = filled; i < MAX_COMMAND_ARGUMENTS; ++i)
        m_pArguments[i].reset();
    m_nArgumentCount = filled;
}

namespace {
std::mutex g_registryMutex;
std::vector<std::unique_ptr<CCommandTreeNode>>& Registry()
{
    // Made on first use, so it exists however early a node is registered. Callers hold
    // g_registryMutex.
    static std::vector<std::unique_ptr<CCommandTreeNode>> nodes;
    return nodes;
}
} // namespace

CCommandTreeNode* RegisterCommandNode(std::unique_ptr<CCommandTreeNode> node)
{
    CCommandTreeNode* raw = node.get();
    if (!node)
        return nullptr;
    std::lock_guard lock(g_registryMutex);
    Registry().push_back(std::move(node));
    return raw;
}

void DeleteAllCommandNodes()
{
    // Destroy outside the lock: a node's destructor never registers, but keep it simple to reason about.
    std::vector<std::unique_ptr<CCommandTreeNode>> doomed;
    {
        std::lock_guard lock(g_registryMutex);
        doomed.swap(Registry());
    }
}

int RegisteredCommandNodeCount()
{
    std::lock_guard lock(g_registryMutex);
    return static_cast<int>(Registry().size());
}

CCommandNode* SelectedCommand(CCommandTreeNode* itemData)
{
    if (!itemData || itemData->GetKind() != NODE_COMMAND)
        return nullptr;
    // The cast relies on CCommandNode being the one class that passes NODE_COMMAND to the base
    // constructor.
    return static_cast<CCommandNode*>(itemData);
}

CCommandSetNode* FindCommandTarget(const CCommandTreeNode* node)
{
    // Starts at the node itself, so a command set is its own target.
    for (const CCommandTreeNode* n = node; n; n = n->GetParent()) {
        if (n->GetKind() == NODE_COMMAND_SET)
            return static_cast<CCommandSetNode*>(const_cast<CCommandTreeNode*>(n));
    }
    return nullptr;
}
