// Builds the command tree of one command set from an instrument's XML command file.
// The file is read through libxml2's DOM; the first QMXInstrumentCommandSet whose
// InstrumentIdentifier lists the instrument's firmware version becomes groups, commands and
// arguments under one top item. A command file never makes the loader read another file or
// the network: external entities and DTDs are not loaded.
#pragma once
#include "CommandSetModel.h"
#include "CommandTree.h"

#include <QString>

#include <memory>
#include <vector>

struct _xmlNode;

class CBuildTreeCtrlXML {
public:
    using Node = const _xmlNode*;

    CBuildTreeCtrlXML() = delete;

    // Loads path and puts the set matching firmwareVersion under parentItem (null: the root
    // level). Returns the top item, or null when nothing was put into the tree. On a non-null
    // result the node registry has taken setNode (left empty); on null the caller keeps it.
    // A non-null result does not mean a set matched: then the top item stands alone.
    static HTREEITEM ParseCommandFile(std::unique_ptr<CCommandSetNode>& setNode, HTREEITEM parentItem,
                                      ICommandTree* tree, QString path, QString firmwareVersion);

    // True when the set lists firmwareVersion; its groups then go under topItem.
    static bool ParseCommandSet(Node setElement, HTREEITEM topItem, ICommandTree* tree, const QString& firmwareVersion);
    // Number of commands added under a new group item (a group without name adds nothing).
    static int ParseCommandGroup(ICommandTree* tree, Node groupElement, HTREEITEM parentItem);

    // A new argument, or null when the element is unreadable.
    static std::unique_ptr<CCommandArgument> ReadArgument(Node argElement);
    static std::unique_ptr<CCommandArgument> ReadIntegerArgument(Node argElement);
    static std::unique_ptr<CCommandArgument> ReadDoubleArgument(Node argElement);
    static std::unique_ptr<CCommandArgument> ReadStringArgument(Node argElement);
    static std::unique_ptr<CCommandArgument> ReadDropDownArgument(Node argElement);

    // DOM access. Names compare byte for byte (qualified name, "prefix:local" with a prefix).
    static Node FindChildElement(Node node, const char* name);
    static void FindChildElements(Node node, const char* name, std::vector<Node>& list);
    static QString GetElementText(Node element);   // first child's text when it is a text node
    static QString GetElementCData(Node element);  // first child's text when it is a CDATA section
    static QString GetAttributeValue(Node node, const char* name);  // cut to 259 characters; empty = absent
    // Drops every line's indentation and turns each line feed into CR LF.
    static QString NormalizeHelpText(const QString& text);

    // C atoi / atof of a number text, whatever the user's locale. atoi stops at the
    // first non-digit and saturates at the int range instead of wrapping.
    static int AtoI(const QString& text);
    static double AtoF(const QString& text);

    static constexpr int MAX_ATTRIBUTE_CHARS = 259;
};

namespace CV {
// One InstrumentCommand element to a command item under groupItem; 1 when an item was added.
int MakeCommandNode(ICommandTree* tree, CBuildTreeCtrlXML::Node element, HTREEITEM groupItem);
} // namespace CV
