/*
 * Parses an XML command file into a libxml2 document and copies what it needs into nodes of an
 * ICommandTree. ParseCommandFile streams the file through FileReader, gathers errors in
 * ParseErrors and tries the root's children in turn; ParseCommandSet checks the firmware version
 * before it hands groups to ParseCommandGroup, which passes their children to MakeCommandNode,
 * which reads arguments through ReadArgument. Nodes go to RegisterCommandNode, and tree items
 * refer to them by pointer. A parent item must be inserted before its children, as they find their
 * parent node through GetItemData. The document is freed when ParseCommandFile returns.
 */
#include "BuildTreeCtrlXML.h"

#include "support/LogLine.h"
#include "common/Trace.h"
#include "common/UserInterface.h"
#include "support/Diagnostics.h"

#include <QFile>
#include <QFileInfo>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if !defined(_WIN32)
#include <locale.h>
#endif

namespace {

using Node = CBuildTreeCtrlXML::Node;

// --- libxml2 plumbing -------------------------------------------------------------------

void InitXmlOnce()
{
    // The first caller runs xmlInitParser and concurrent callers wait for it, so no thread starts
    // a parser on half-initialised library globals.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Lets unique_ptr release the document with libxml2's own function, so the early returns in
// ParseCommandFile free it without further code.
struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct CtxtFree {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
using CtxtPtr = std::unique_ptr<xmlParserCtxt, CtxtFree>;

// The error a failed load reports: the first fatal one (the one that ended the parse), else
// the first error. Reached through the parser context, so loads on different threads never
// share it and nothing is left in libxml2's globals.
struct ParseErrors {
    bool have = false;
    bool fatal = false;
    int code = 0;
    int line = 0;
    int column = 0;
    QString message;

    void Take(const xmlError* e)
    {
        if (!e || e->level < XML_ERR_ERROR || fatal || (have && e->level != XML_ERR_FATAL))
            return;
        have = true;
        fatal = e->level == XML_ERR_FATAL;
        code = e->code;
        line = e->line;
        // libxml2 puts the column of a parser error in int2.
        column = e->int2;
        // Copied, because the string belongs to libxml2 and need not outlive the callback.
        message = QString::fromUtf8(e->message ? e->message : "");
    }
};

// libxml2 passes the parser context as userData, and the context's _private field carries the
// ParseErrors of the running load. While _private is null the error is dropped.
void OnParseError(void* userData, xmlErrorPtr error)
{
    auto* ctxt = static_cast<xmlParserCtxt*>(userData);
    if (ctxt && ctxt->_private)
        static_cast<ParseErrors*>(ctxt->_private)->Take(error);
}

// No network, no external entities or DTD (no NOENT, no DTDLOAD), nothing printed to stderr.
// COMPACT keeps small texts inside their nodes; the tree is never changed after the parse.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS | XML_PARSE_COMPACT;

// Hands the parser the file's bytes in the chunks it asks for.
struct FileReader {
    QFile* file;
    bool failed = false;

    // libxml2 takes 0 as the end of the input and -1 as an error. A failed read is also remembered
    // in failed, so that ParseCommandFile can report the file's own error text in place of
    // whatever the parser made of the broken-off input.
    static int Read(void* context, char* buffer, int len)
    {
        auto* self = static_cast<FileReader*>(context);
        const qint64 n = self->file->read(buffer, len);
        if (n < 0) {
            self->failed = true;
            return -1;
        }
        return static_cast<int>(n);
    }
};

// A few errors (bad input encoding) go through libxml2's generic channel, which prints to
// stderr. That channel is per thread: it is silenced for one load and then restored.
void IgnoreGenericError(void*, const char*, ...) {}

class QuietGenericErrors {
public:
    // Handler and context are saved as a pair before they are replaced. The object must be
    // destroyed on the thread that created it, since the destructor restores the channel of the
    // thread it runs on.
    QuietGenericErrors() : m_old(xmlGenericError), m_oldContext(xmlGenericErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    }
    ~QuietGenericErrors() { xmlSetGenericErrorFunc(m_oldContext, m_old); }
    QuietGenericErrors(const QuietGenericErrors&) = delete;
    QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

private:
    xmlGenericErrorFunc m_old;
    void* m_oldContext;
};

bool IsXmlBlank(const xmlChar* s)
{
    if (!s)
        return true;
    for (; *s; ++s) {
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n')
            return false;
    }
    return true;
}

// White-space-only text between elements does not count as a node: the first child of
// <HelpText> followed by an indented CDATA section is the section. libxml2 drops most such
// text itself (NOBLANKS); what it keeps is stepped over here.
Node SkipBlank(Node n)
{
    // Only plain text nodes are skipped: a CDATA section stays a node even when it holds nothing
    // but blanks. A null start, or a run of blanks up to the end, gives null.
    while (n && n->type == XML_TEXT_NODE && IsXmlBlank(n->content))
        n = n->next;
    return n;
}
Node FirstChild(Node n) { return n ? SkipBlank(n->children) : nullptr; }
// n must not be null here, unlike in FirstChild.
Node NextSibling(Node n) { return SkipBlank(n->next); }

bool NameEquals(Node node, const char* name)
{
    if (!node || !node->name)
        return false;
    const char* local = reinterpret_cast<const char*>(node->name);
    // With a prefix the whole "prefix:local" has to match: <p:Option> equals "p:Option" but not
    // "Option". A default namespace has no prefix, so there the plain name is compared.
    if (node->type == XML_ELEMENT_NODE && node->ns && node->ns->prefix) {
        const char* prefix = reinterpret_cast<const char*>(node->ns->prefix);
        size_t n = std::strlen(prefix);
        // strncmp can only succeed when name holds at least n characters, so name[n] is at worst
        // its terminating zero and may be read.
        return std::strncmp(name, prefix, n) == 0 && name[n] == ':' && std::strcmp(name + n + 1, local) == 0;
    }
    return std::strcmp(name, local) == 0;
}

bool NameEquals(const xmlAttr* attr, const char* name)
{
    if (!attr || !attr->name)
        return false;
    const char* local = reinterpret_cast<const char*>(attr->name);
    // Attributes follow the same prefix rule as elements: x:name is not found under "name".
    if (attr->ns && attr->ns->prefix) {
        const char* prefix = reinterpret_cast<const char*>(attr->ns->prefix);
        size_t n = std::strlen(prefix);
        return std::strncmp(name, prefix, n) == 0 && name[n] == ':' && std::strcmp(name + n + 1, local) == 0;
    }
    return std::strcmp(name, local) == 0;
}

QString NodeName(Node node)
{
    if (!node || !node->name)
        return QString();
    QString local = QString::fromUtf8(reinterpret_cast<const char*>(node->name));
    if (node->type == XML_ELEMENT_NODE && node->ns && node->ns->prefix)
        return QString::fromUtf8(reinterpret_cast<const char*>(node->ns->prefix)) + QLatin1Char(':') + local;
    return local;
}

// A text longer than n needs n to be at least 1, as s.at(n - 1) is read. With n = 259 and a high
// surrogate at index 258 the result has 258 units.
QString CutToChars(QString s, int n)
{
    if (s.size() <= n)
        return s;
    // Never leave half of a surrogate pair behind.
    if (s.at(n - 1).isHighSurrogate())
        --n;
    s.truncate(n);
    return s;
}

QString Text(const xmlChar* s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

QString MissingFileText(const QString& path) { return QStringLiteral("Failed to find command file:\n\n%1.").arg(path); }

QString ParseErrorText(const QString& path, QString reason, int code, int line, int column)
{
    QString text = QStringLiteral("Parse error in file: ") + path + QLatin1Char(' ') + reason;
    // Remove trailing white space (the reason usually ends in a line break).
    int end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    // Path and reason are appended and not passed through asprintf, so a percent sign in either
    // stays plain text.
    text += QString::asprintf(" Error code 0x%08X, line %d, position %d.", static_cast<unsigned>(code), line, column);
    return text;
}

} // namespace

// --- numbers -----------------------------------------------------------------------------

int CBuildTreeCtrlXML::AtoI(const QString& text)
{
    // The bytes end in a zero, which is neither blank, sign nor digit, so the pointer loops stop
    // there by themselves. Empty text therefore gives 0.
    const QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // The cap is one above INT_MAX so that the lowest int comes out exact: "-2147483648"
        // negates to INT_MIN, while "2147483650" is cut to 2147483648 and returned as INT_MAX. It
        // also keeps the next value * 10 well inside long long, however many digits follow.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;  // saturate; keep reading the digits
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double CBuildTreeCtrlXML::AtoF(const QString& text)
{
    // Under a locale with a decimal comma, plain strtod would stop "1.5" at 1. No end pointer is
    // taken, so "12abc" gives 12, a text without a number gives 0 and "1e999" gives infinity. The
    // locale object is created once and kept for later calls.
    const QByteArray bytes = text.toUtf8();
#if defined(_WIN32)
    static const _locale_t cLocale = _create_locale(LC_ALL, "C");
    return _strtod_l(bytes.constData(), nullptr, cLocale);
#else
    // strtod follows LC_NUMERIC, which the GUI sets from the user's locale; read with "C".
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(bytes.constData(), nullptr, cLocale);
#endif
}

// --- DOM access --------------------------------------------------------------------------

Node CBuildTreeCtrlXML::FindChildElement(Node node, const char* name)
{
    if (!node)
        return nullptr;
    // Direct children only, and the first match in document order wins; a later element of the
    // same name is ignored.
    for (Node child = FirstChild(node); child; child = NextSibling(child)) {
        if (child->type == XML_ELEMENT_NODE && NameEquals(child, name))
            return child;
    }
    return nullptr;
}

// Appends to list without clearing it, so a caller that reuses one vector empties it first, as
// ParseCommandSet does.
void CBuildTreeCtrlXML::FindChildElements(Node node, const char* name, std::vector<Node>& list)
{
    if (!node)
        return;
    for (Node child = FirstChild(node); child; child = NextSibling(child)) {
        if (child->type == XML_ELEMENT_NODE && NameEquals(child, name))
            list.push_back(child);
    }
}

QString CBuildTreeCtrlXML::GetElementText(Node element)
{
    // Only the first counted child is read: <Value>12<!-- x -->3</Value> gives "12", and a comment
    // or CDATA section in front gives empty text. An element holding just blanks has no counted
    // child and reads as empty too.
    Node first = FirstChild(element);
    if (!first || first->type != XML_TEXT_NODE)
        return QString();
    return Text(first->content);
}

QString CBuildTreeCtrlXML::GetElementCData(Node element)
{
    Node first = FirstChild(element);
    if (!first || first->type != XML_CDATA_SECTION_NODE)
        return QString();
    return Text(first->content);
}

QString CBuildTreeCtrlXML::GetAttributeValue(Node node, const char* name)
{
    // The properties list is read only after this check, because it belongs to elements and other
    // node kinds do not use it for attributes.
    if (!node || node->type != XML_ELEMENT_NODE)
        return QString();
    for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
        if (!NameEquals(attr, name))
            continue;
        // The value is the attribute's text; a reference to an entity of the file's own DTD
        // is kept as written rather than expanded (expansion can be made to explode).
        QString value;
        for (Node part = attr->children; part; part = part->next) {
            if (part->type == XML_TEXT_NODE)
                value += Text(part->content);
            else if (part->type == XML_ENTITY_REF_NODE)
                value += QLatin1Char('&') + Text(part->name) + QLatin1Char(';');
            // Ends the loop as soon as the text is over the limit, so a value made of many parts
            // stops growing; the cut after the loop trims the excess.
            if (value.size() > MAX_ATTRIBUTE_CHARS)
                break;
        }
        return CutToChars(value, MAX_ATTRIBUTE_CHARS);
    }
    return QString();
}

// One pass with a flag that says whether the line has shown anything but white space yet: "  a
// b\n\t c" becomes "a b\r\nc". The flag starts as true, so the first line loses its indentation as
// well. Blanks inside a line and at its end stay, and so do empty lines.
QString CBuildTreeCtrlXML::NormalizeHelpText(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    bool lineStart = true;
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\n':
            out += QLatin1String("\r\n");
            lineStart = true;
            break;
        case ' ': case '\t': case '\r': case '\v': case '\f':
            if (!lineStart)
                out += c;
            break;
        default:
            out += c;
            lineStart = false;
            break;
        }
    }
    return out;
}

// --- arguments ---------------------------------------------------------------------------

namespace {
// The text of the first child element called name, or empty when there is none.
QString ChildText(Node parent, const char* name)
{
    Node child = CBuildTreeCtrlXML::FindChildElement(parent, name);
    return child ? CBuildTreeCtrlXML::GetElementText(child) : QString();
}
} // namespace

// A limit that is absent or blank leaves the value the new argument was constructed with. A text
// without leading digits, such as "abc", is not an error and sets 0 through AtoI.
std::unique_ptr<CCommandArgument> CBuildTreeCtrlXML::ReadIntegerArgument(Node argElement)
{
    auto arg = std::make_unique<CIntegerArgument>();
    if (QString t = ChildText(argElement, "MinValue"); !t.isEmpty())
        arg->SetMinValue(AtoI(t));
    if (QString t = ChildText(argElement, "MaxValue"); !t.isEmpty())
        arg->SetMaxValue(AtoI(t));
    return arg;
}

// Absent limits are handled as in ReadIntegerArgument; AtoF reads the rest, so fractions and
// exponents count.
std::unique_ptr<CCommandArgument> CBuildTreeCtrlXML::ReadDoubleArgument(Node argElement)
{
    auto arg = std::make_unique<CDoubleArgument>();
    if (QString t = ChildText(argElement, "MinValue"); !t.isEmpty())
        arg->SetMinValue(AtoF(t));
    if (QString t = ChildText(argElement, "MaxValue"); !t.isEmpty())
        arg->SetMaxValue(AtoF(t));
    return arg;
}

std::unique_ptr<CCommandArgument> CBuildTreeCtrlXML::ReadStringArgument(Node argElement)
{
    auto arg = std::make_unique<CStringArgument>();
    if (QString t = ChildText(argElement, "MinLength"); !t.isEmpty())
        arg->SetMinLength(AtoI(t));
    if (QString t = ChildText(argElement, "MaxLength"); !t.isEmpty())
        arg->SetMaxLength(AtoI(t));
    return arg;
}

// A null return drops the options read so far, since arg owns them, and makes the whole argument
// unreadable for the caller. Children other than <Option> are skipped and do not count towards the
// limit.
std::unique_ptr<CCommandArgument> CBuildTreeCtrlXML::ReadDropDownArgument(Node argElement)
{
    if (!FirstChild(argElement))
        return nullptr;
    auto arg = std::make_unique<CDropDownArgument>();
    for (Node child = FirstChild(argElement); child; child = NextSibling(child)) {
        if (child->type != XML_ELEMENT_NODE || !NameEquals(child, "Option"))
            continue;
        if (arg->GetOptionCount() >= MAX_DROPDOWN_OPTIONS)
            return nullptr;  // a 33rd option makes the whole argument unreadable
        auto option = std::make_unique<CDropDownOption>();
        // An option may lack <Value> altogether, but a <Value> that is present without text
        // rejects the whole argument.
        if (Node value = FindChildElement(child, "Value")) {
            QString text = GetElementText(value);
            if (text.isEmpty())
                return nullptr;
            option->SetValue(text);
        }
        if (QString help = ChildText(child, "HelpText"); !help.isEmpty())
            option->SetHelpText(help);
        if (QString alias = ChildText(child, "Alias"); !alias.isEmpty())
            option->SetAlias(alias);
        arg->AddOption(std::move(option));
    }
    if (arg->GetOptionCount() == 0)
        return nullptr;
    return arg;
}

// The type is compared with case. An absent or unknown type gives null, the same result as a
// drop-down that could not be read, so callers need a single check.
std::unique_ptr<CCommandArgument> CBuildTreeCtrlXML::ReadArgument(Node argElement)
{
    const QString type = GetAttributeValue(argElement, "type");
    if (type.isEmpty())
        return nullptr;
    std::unique_ptr<CCommandArgument> arg;
    if (type == QLatin1String("STRING"))
        arg = ReadStringArgument(argElement);
    else if (type == QLatin1String("INT"))
        arg = ReadIntegerArgument(argElement);
    else if (type == QLatin1String("DROPDOWN"))
        arg = ReadDropDownArgument(argElement);
    else if (type == QLatin1String("DOUBLE"))
        arg = ReadDoubleArgument(argElement);
    if (arg) {
        // Only a text child is used here; the fallback to a CDATA section exists for a command's
        // help in MakeCommandNode, not for an argument's.
        if (Node help = FindChildElement(argElement, "HelpText"))
            arg->SetDescription(GetElementText(help));
    }
    return arg;
}

// --- tree building -----------------------------------------------------------------------

int CV::MakeCommandNode(ICommandTree* tree, CBuildTreeCtrlXML::Node element, HTREEITEM groupItem)
{
    using L = CBuildTreeCtrlXML;
    if (!element || element->type != XML_ELEMENT_NODE || !NameEquals(element, "InstrumentCommand")) {
        if (lcTrace().isDebugEnabled())
            TRACE("CV::MakeCommandNode: Expected %s, got %s.\n", "InstrumentCommand",
                  element ? NodeName(element).toUtf8().constData() : "");
        return 0;
    }
    // The registry takes ownership at once and hands back a plain pointer, so the returns below
    // free nothing and the tree item can refer to the node.
    CCommandNode* node = RegisterCommandNode(std::make_unique<CCommandNode>());
    node->SetParent(tree->GetItemData(groupItem));

    // Command string, description and help text are all required. An absent or empty one returns 0
    // before InsertItem is reached, so a half-read command never shows in the tree.
    const QString commandString = ChildText(element, "CommandString");
    if (commandString.isEmpty())
        return 0;
    node->SetCommandString(commandString);

    const QString description = ChildText(element, "CommandDescription");
    if (description.isEmpty())
        return 0;
    node->SetCommandDescription(description);

    Node helpElement = L::FindChildElement(element, "HelpText");
    if (!helpElement)
        return 0;
    QString help = L::GetElementText(helpElement);
    // Plain text is tried first; the CDATA section is read only when that gave nothing and the
    // element does have a child.
    if (help.isEmpty() && FirstChild(helpElement))
        help = L::GetElementCData(helpElement);
    if (help.isEmpty())
        return 0;
    node->SetHelpText(L::NormalizeHelpText(help));

    std::array<std::unique_ptr<CCommandArgument>, MAX_COMMAND_ARGUMENTS> args;
    int count = 0;
    static const char* const names[MAX_COMMAND_ARGUMENTS] = {"Argument1", "Argument2"};
    // The loop ends at the first absent or unreadable argument, so args[0] to args[count - 1] are
    // never null, and <Argument2> is not looked at without a readable <Argument1>. The command is
    // still added, with the arguments found up to that point.
    for (const char* name : names) {
        Node argElement = L::FindChildElement(element, name);
        if (!argElement)
            break;
        std::unique_ptr<CCommandArgument> arg = L::ReadArgument(argElement);
        if (!arg)
            break;
        args[count++] = std::move(arg);
    }
    node->SetArguments(std::move(args), count);

    if (!tree->InsertItem(groupItem, node->GetCommandDescription(), node))
        return 0;
    return 1;
}

int CBuildTreeCtrlXML::ParseCommandGroup(ICommandTree* tree, Node groupElement, HTREEITEM parentItem)
{
    CCommandGroupNode* group = RegisterCommandNode(std::make_unique<CCommandGroupNode>());
    group->SetParent(tree->GetItemData(parentItem));

    const QString name = GetAttributeValue(groupElement, "name");
    if (name.isEmpty())
        return 0;
    // The group's item has to exist before the loop, because each command takes its parent node
    // from this item's data.
    HTREEITEM groupItem = tree->InsertItem(parentItem, name, group);
    if (!groupItem)
        return 0;  // nowhere to hang its commands

    // Children are passed on unfiltered: a comment or a foreign element returns 0 from
    // MakeCommandNode, so the sum counts only commands that were inserted.
    int added = 0;
    for (Node child = FirstChild(groupElement); child; child = NextSibling(child))
        added += CV::MakeCommandNode(tree, child, groupItem);
    return added;
}

bool CBuildTreeCtrlXML::ParseCommandSet(Node setElement, HTREEITEM topItem, ICommandTree* tree, const QString& firmwareVersion)
{
    if (!FirstChild(setElement))
        return false;

    // The search for the version is finished before any group is touched, so a set meant for other
    // firmware leaves nothing under topItem.
    bool matched = false;
    const QByteArray wanted = firmwareVersion.toUtf8();
    std::vector<Node> versions;
    for (Node child = FirstChild(setElement); child && !matched; child = NextSibling(child)) {
        if (child->type != XML_ELEMENT_NODE || !NameEquals(child, "InstrumentIdentifier"))
            continue;
        versions.clear();
        FindChildElements(child, "FirmwareVersion", versions);
        for (Node version : versions) {
            // The text is compared exactly, byte for byte, as the file holds it.
            Node first = FirstChild(version);
            // A version element without text is skipped and so matches nothing, not even an empty
            // firmwareVersion. Blanks around the text do count: neither " 1.2" nor "1.20" matches
            // "1.2".
            if (!first || first->type != XML_TEXT_NODE || !first->content || !*first->content)
                continue;
            if (wanted == reinterpret_cast<const char*>(first->content)) {
                matched = true;
                break;
            }
        }
    }
    if (!matched)
        return false;

    // Groups in document order, whether they stand before or after the identifiers.
    for (Node child = FirstChild(setElement); child; child = NextSibling(child)) {
        if (child->type == XML_ELEMENT_NODE && NameEquals(child, "CommandGroup"))
            ParseCommandGroup(tree, child, topItem);
    }
    return true;
}

HTREEITEM CBuildTreeCtrlXML::ParseCommandFile(std::unique_ptr<CCommandSetNode>& setNode, HTREEITEM parentItem,
                                              ICommandTree* tree, QString path, QString firmwareVersion)
{
    if (!setNode || !tree)
        return nullptr;

    if (!QMUtility::IsFile(path)) {
        const QString text = MissingFileText(path);
        AfxMessageBox(text);
        QMUtility::LogLine(0, text);
        return nullptr;
    }
    tree->UpdateWindow();

    InitXmlOnce();
    CtxtPtr ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        QMUtility::LogLine(0, QStringLiteral("CoCreateInstance failed in CBuildTreeCtrlXML::ParseCommandFile"));
        return nullptr;
    }

    // The file is read here and streamed to the parser, so the path is never taken as a URL
    // or a compressed stream, and a large file is never held twice.
    DocPtr doc;
    ParseErrors errors;
    QFile file(path);
    // The parser reaches file through reader, and errors through the context, so these locals must
    // stay alive until xmlCtxtReadIO returns.
    FileReader reader{&file};
    if (!file.open(QIODevice::ReadOnly)) {
        errors.have = true;
        errors.code = XML_IO_LOAD_ERROR;
        errors.message = QStringLiteral("The file could not be read: ") + file.errorString();
    } else {
        {
            QuietGenericErrors quiet;
            ctxt->sax->serror = OnParseError;
            ctxt->_private = &errors;
            const QByteArray url = path.toUtf8();
            // There is no close callback because the QFile closes itself. The url only names the
            // document for libxml2; the bytes come from reader.
            doc.reset(xmlCtxtReadIO(ctxt.get(), FileReader::Read, nullptr, &reader, url.constData(), nullptr, kParseOptions));
            // The context lives on after the parse; with the pointer cleared, a later callback
            // finds no ParseErrors and drops its error.
            ctxt->_private = nullptr;
        }
        // A document that is not well-formed is thrown away, so it takes the error path below and
        // is never loaded in part.
        if (doc && !ctxt->wellFormed)
            doc.reset();
        // A read failure overrides both a finished document and any parser error, since input that
        // breaks off can look like bad XML. Line and column become 0, as no place in the document
        // caused it.
        if (reader.failed) {
            doc.reset();
            errors.have = true;
            errors.code = XML_IO_LOAD_ERROR;
            errors.line = errors.column = 0;
            errors.message = QStringLiteral("The file could not be read: ") + file.errorString();
        } else if (!doc && !errors.have) {
            // Used when the callback kept nothing. The context's last error goes through Take,
            // which still turns a warning away; if that leaves have false, a fixed message steps
            // in, so the report below has a reason to show.
            const xmlError* last = xmlCtxtGetLastError(ctxt.get());
            if (last && last->code != XML_ERR_OK) {
                errors.Take(last);
            }
            if (!errors.have) {
                errors.have = true;
                errors.code = XML_ERR_INTERNAL_ERROR;
                errors.message = QStringLiteral("The document could not be read.");
            }
        }
    }
    if (!doc) {
        const QString text = ParseErrorText(path, errors.message, errors.code, errors.line, errors.column);
        QMUtility::LogLine(0, text);
        AfxMessageBox(text, MB_ICONSTOP);
        return nullptr;
    }
    tree->UpdateWindow();

    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) {
        QMUtility::LogLine(0, QStringLiteral("GetDocumentElement failed when parsing %1.").arg(path));
        return nullptr;
    }
    if (root->type != XML_ELEMENT_NODE) {
        QMUtility::LogLine(0, QStringLiteral("GetNodeTypeString failed when parsing %1.").arg(path));
        return nullptr;
    }

    // The tree gets the raw pointer while setNode still owns the node, and ownership moves to the
    // registry only after the insertion succeeded. In the other order a failed insertion would
    // return null with the caller's setNode already empty.
    HTREEITEM topItem = tree->InsertItem(parentItem, setNode->GetName(), setNode.get(), true);
    if (!topItem) {
        QMUtility::LogLine(0, QStringLiteral("CBuildTreeCtrlXML failed to insert the top level node in the tree."));
        return nullptr;
    }
    RegisterCommandNode(std::move(setNode));

    if (!FirstChild(root)) {
        QMUtility::LogLine(2, QStringLiteral("CBuildTreeCtrlXML - nothing in the tree!!!."));
    } else {
        bool matched = false;
        // Sets are tried in document order until one matches. A misplaced <InstrumentIdentifier>
        // ends the search at once, while a misplaced <CommandGroup> is logged and passed over.
        for (Node child = FirstChild(root); child && !matched; child = NextSibling(child)) {
            if (child->type != XML_ELEMENT_NODE)
                continue;
            if (NameEquals(child, "InstrumentIdentifier")) {
                QMUtility::LogLine(0, QStringLiteral("CBuildTreeCtrlXML::ParseCommandFile got <InstrumentIdentifier> at wrong level."));
                break;
            }
            if (NameEquals(child, "CommandGroup")) {
                QMUtility::LogLine(0, QStringLiteral("CBuildTreeCtrlXML::ParseCommandFile got <CommandGroup> at wrong level."));
            } else if (NameEquals(child, "QMXInstrumentCommandSet")) {
                TRACE("Got the QMXInstrumentCommandSet tag!\n");
                matched = ParseCommandSet(child, topItem, tree, firmwareVersion);
            } else if (lcTrace().isDebugEnabled()) {
                TRACE("Wrong tag - %s\n", NodeName(child).toUtf8().constData());
            }
        }
        if (!matched)
            QMUtility::LogLine(2, QStringLiteral("Failed to find or parse a command set that matches the firmware version."));
    }

    tree->Expand(topItem);
    tree->UpdateWindow();
    return topItem;
}
