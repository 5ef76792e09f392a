// The command sets of an instrument in memory: the tree nodes the command panel shows (set,
// group, command), the typed arguments of a command and the choices of a drop-down argument.
// Tree items only point at nodes; the process-wide node registry owns every node.
#pragma once
#include <QString>

#include <array>
#include <memory>

// Tree node kinds and argument kinds share one numbering.
enum ECommandItemKind : int {
    NODE_COMMAND_SET = 1,
    NODE_COMMAND_GROUP = 2,
    NODE_COMMAND = 3,
    ARG_INT = 4,
    ARG_DOUBLE = 5,
    ARG_STRING = 6,
    ARG_DROPDOWN = 7,
};

inline constexpr int MAX_COMMAND_ARGUMENTS = 2;
inline constexpr int MAX_DROPDOWN_OPTIONS = 32;

// Kinds 4 to 6 are typed into an edit box, 7 is picked from a list.
inline constexpr bool IsTypedArgumentKind(int kind) { return kind >= ARG_INT && kind <= ARG_STRING; }
inline constexpr bool IsDropDownArgumentKind(int kind) { return kind == ARG_DROPDOWN; }
// The type attribute an argument kind is read from ("INT", ...); "?" for any other kind.
inline constexpr const char* ArgumentKindName(int kind)
{
    switch (kind) {
    case ARG_INT: return "INT";
    case ARG_DOUBLE: return "DOUBLE";
    case ARG_STRING: return "STRING";
    case ARG_DROPDOWN: return "DROPDOWN";
    default: return "?";
    }
}

class CCommandTreeNode {
public:
    virtual ~CCommandTreeNode() = default;
    CCommandTreeNode(const CCommandTreeNode&) = delete;
    CCommandTreeNode& operator=(const CCommandTreeNode&) = delete;

    QString GetName() const { return m_strName; }
    void SetName(const QString& name) { m_strName = name; }
    int GetKind() const { return m_nKind; }
    CCommandTreeNode* GetParent() const { return m_pParent; }
    void SetParent(CCommandTreeNode* parent) { m_pParent = parent; }

protected:
    explicit CCommandTreeNode(int kind) : m_nKind(kind) {}

private:
    QString m_strName;                      // only the command-set node fills it
    const int m_nKind;
    CCommandTreeNode* m_pParent = nullptr;  // not owning; null for the command-set node
};

class CCommandSetNode : public CCommandTreeNode {
public:
    CCommandSetNode() : CCommandTreeNode(NODE_COMMAND_SET) {}
    QString GetCommandPrefix() const { return m_strCommandPrefix; }
    void SetCommandPrefix(const QString& prefix) { m_strCommandPrefix = prefix; }

private:
    QString m_strCommandPrefix;
};

class CCommandGroupNode : public CCommandTreeNode {
public:
    CCommandGroupNode() : CCommandTreeNode(NODE_COMMAND_GROUP) {}
};

class CCommandArgument {
public:
    virtual std::unique_ptr<CCommandArgument> Clone() const = 0;
    virtual ~CCommandArgument() = default;

    int GetKind() const { return m_nKind; }
    QString GetDescription() const { return m_strDescription; }
    void SetDescription(const QString& text) { m_strDescription = text; }

protected:
    explicit CCommandArgument(int kind) : m_nKind(kind) {}
    CCommandArgument(const CCommandArgument&) = default;
    CCommandArgument& operator=(const CCommandArgument&) = delete;

private:
    const int m_nKind;
    QString m_strDescription;
};

class CIntegerArgument : public CCommandArgument {
public:
    CIntegerArgument() : CCommandArgument(ARG_INT) {}
    std::unique_ptr<CCommandArgument> Clone() const override;

    int GetMaxValue() const { return m_nMaxValue; }
    int GetMinValue() const { return m_nMinValue; }
    void SetMaxValue(int v) { m_nMaxValue = v; }
    void SetMinValue(int v) { m_nMinValue = v; }

private:
    int m_nMaxValue = 2147483647;
    int m_nMinValue = -2147483647 - 1;
};

class CDoubleArgument : public CCommandArgument {
public:
    CDoubleArgument();
    std::unique_ptr<CCommandArgument> Clone() const override;

    double GetMaxValue() const { return m_dMaxValue; }
    double GetMinValue() const { return m_dMinValue; }
    void SetMaxValue(double v) { m_dMaxValue = v; }
    void SetMinValue(double v) { m_dMinValue = v; }

private:
    double m_dMaxValue;  // +infinity without a MaxValue
    double m_dMinValue;  // -infinity without a MinValue
};

class CStringArgument : public CCommandArgument {
public:
    CStringArgument() : CCommandArgument(ARG_STRING) {}
    std::unique_ptr<CCommandArgument> Clone() const override;

    int GetMinLength() const { return m_nMinLength; }
    int GetMaxLength() const { return m_nMaxLength; }  // negative: no maximum
    void SetMinLength(int v) { m_nMinLength = v; }
    void SetMaxLength(int v) { m_nMaxLength = v; }

private:
    int m_nMinLength = -1;
    int m_nMaxLength = -1;
};

class CDropDownOption {
public:
    virtual ~CDropDownOption() = default;

    QString GetAlias() const { return m_strAlias; }
    QString GetHelpText() const { return m_strHelpText; }
    QString GetValue() const { return m_strValue; }
    void SetAlias(const QString& s) { m_strAlias = s; }
    void SetHelpText(const QString& s) { m_strHelpText = s; }
    void SetValue(const QString& s) { m_strValue = s; }
    // What the list shows: the alias, or the value when there is no alias.
    QString DisplayText() const { return m_strAlias.isEmpty() ? m_strValue : m_strAlias; }

private:
    QString m_strAlias;
    QString m_strHelpText;
    QString m_strValue;
};

class CDropDownArgument : public CCommandArgument {
public:
    CDropDownArgument() : CCommandArgument(ARG_DROPDOWN) {}
    std::unique_ptr<CCommandArgument> Clone() const override;  // deep: own copies of the options

    // Puts option into the next free slot; false (option dropped) when all 32 are taken.
    bool AddOption(std::unique_ptr<CDropDownOption> option);
    // Slot i (0 .. MAX_DROPDOWN_OPTIONS-1); null when not filled or out of range.
    const CDropDownOption* GetOption(int i) const;
    int GetOptionCount() const { return m_nOptionCount; }

private:
    std::array<std::unique_ptr<CDropDownOption>, MAX_DROPDOWN_OPTIONS> m_pOptions;
    int m_nOptionCount = 0;
};

class CCommandNode : public CCommandTreeNode {
public:
    CCommandNode() : CCommandTreeNode(NODE_COMMAND) {}

    QString GetCommandString() const { return m_strCommandString; }
    QString GetCommandDescription() const { return m_strCommandDescription; }
    QString GetHelpText() const { return m_strHelpText; }
    void SetCommandString(const QString& s) { m_strCommandString = s; }
    void SetCommandDescription(const QString& s) { m_strCommandDescription = s; }
    void SetHelpText(const QString& s) { m_strHelpText = s; }

    int GetArgumentCount() const { return m_nArgumentCount; }
    // Slot 0 or 1 (null when empty or out of range).
    const CCommandArgument* GetArgument(int slot) const;
    // Fills the arguments once: the first `count` of them go into slots 0, 1, ...
    void SetArguments(std::array<std::unique_ptr<CCommandArgument>, MAX_COMMAND_ARGUMENTS> args, int count);

private:
    QString m_strCommandString;
    QString m_strCommandDescription;
    QString m_strHelpText;
    int m_nArgumentCount = 0;
    std::array<std::unique_ptr<CCommandArgument>, MAX_COMMAND_ARGUMENTS + 1> m_pArguments;  // third stays null
};

// The node registry. Touched on the GUI thread; guarded anyway so a stray call from a tool
// or test thread cannot corrupt it.
// Takes ownership and returns the node for the caller's links (null stays null).
CCommandTreeNode* RegisterCommandNode(std::unique_ptr<CCommandTreeNode> node);
template <class T>
T* RegisterCommandNode(std::unique_ptr<T> node)
{
    T* raw = node.get();
    RegisterCommandNode(std::unique_ptr<CCommandTreeNode>(std::move(node)));
    return raw;
}
// Deletes every registered node and empties the list (when the panel's tree goes away).
void DeleteAllCommandNodes();
int RegisteredCommandNodeCount();

// Lookup by selection: the data of the selected tree item.
// The command it is, or null for a set, a group, or no data.
CCommandNode* SelectedCommand(CCommandTreeNode* itemData);
// The command set a node belongs to, following the parents; null when the chain ends
// without one (the command then has no target).
CCommandSetNode* FindCommandTarget(const CCommandTreeNode* node);
