/*
 * Looks up elements in a reply tree, writes the tree out as XML text and frees it. Lookup handles
 * one path segment per call, while writing and deletion keep their own list of pending nodes. A
 * failed file write comes back as FALSE through the callers and ends the output there, so what was
 * already written stays in the file.
 */
#include "XMLNode.h"

#include <algorithm>

namespace {

BOOL WriteBytes(COutputFile& file, const char* data, size_t count)
{
    if (count == 0)
        return TRUE;
    DWORD written = 0;
    return file.Write(data, static_cast<DWORD>(count), written);
}

BOOL WriteBytes(COutputFile& file, std::string_view s) { return WriteBytes(file, s.data(), s.size()); }

} // namespace

BOOL CXMLAttribute::Write(COutputFile& file)
{
    std::string out;
    // The 4 covers the leading space, the equals sign and the two quotes.
    out.reserve(m_strName.size() + m_strValue.size() + 4);
    out += ' ';
    out += m_strName;
    out += '=';
    out += m_cQuote;
    out += m_strValue;
    out += m_cQuote;
    return WriteBytes(file, out);
}

CXMLElementNode* CXMLNodeContainer::FindChild(std::string_view name)
{
    const int n = GetChildCount();
    for (int i = 0; i < n; ++i) {
        CXMLElementNode* e = GetChild(i)->AsElement();
        if (e && e->Name() == name)
            return e;
    }
    return nullptr;
}

CXMLElementNode* CXMLNodeContainer::FindByPath(std::string_view path)
{
    // Ends the descent: "A/" leaves an empty rest, which names A itself.
    if (path.empty() || path == "/")
        return Self();
    if (GetChildCount() == 0)
        return nullptr;
    std::string_view first = path;
    std::string_view rest;
    const size_t slash = path.find('/');
    if (slash != std::string_view::npos && slash != 0) {
        first = path.substr(0, slash);
        rest = path.substr(slash + 1);
    }
    // Only the first child of that name is followed: "A/B" finds nothing when the first A has no
    // B, even if a second A has one.
    CXMLElementNode* child = FindChild(first);
    return child ? child->FindByPath(rest) : nullptr;
}

BOOL CXMLTextNode::Write(COutputFile& file)
{
    for (char c : m_bytes)
        if (!file.PutChar(c))
            return FALSE;
    return file.Flush();
}

std::string CXMLTextNode::GetText(int n) const
{
    // A negative n becomes 0; cast directly to size_t it would be huge and return the whole run.
    return m_bytes.substr(0, static_cast<size_t>(std::max(n, 0)));
}

BOOL CXMLCDataNode::Write(COutputFile& file)
{
    return WriteBytes(file, "<![CDATA[") && WriteBytes(file, m_bytes.data(), m_bytes.size())
        && WriteBytes(file, "]]>");
}

// Replies can nest as deep as the input goes, so neither deleting nor writing a tree recurses:
// a deep reply must not exhaust the reader thread's stack.
CXMLElementNode::~CXMLElementNode()
{
    std::vector<std::unique_ptr<CXMLNode>> pending = std::move(m_children);
    while (!pending.empty()) {
        std::unique_ptr<CXMLNode> node = std::move(pending.back());
        pending.pop_back();
        if (CXMLElementNode* e = node->AsElement()) {
            for (auto& c : e->m_children)
                pending.push_back(std::move(c));
            // The moved-from entries are null, and the destructor of this node would dereference
            // them. With the list empty it has nothing to walk, so destructors nest only one
            // level.
            e->m_children.clear();
        }
    }
}

bool CXMLElementNode::HasChild(const CXMLNode* node) const
{
    return std::any_of(m_children.begin(), m_children.end(),
                       [node](const auto& c) { return c.get() == node; });
}

namespace {

BOOL WriteStartTag(COutputFile& file, CXMLElementNode* e)
{
    std::string open;
    open.reserve(e->Name().size() + 1);
    open += '<';
    open += e->Name();
    if (!WriteBytes(file, open))
        return FALSE;
    for (int i = 0; i < e->GetAttributeCount(); ++i)
        if (!e->GetAttribute(i)->Write(file))
            return FALSE;
    // An element without children is closed here, so callers must write an end tag only when
    // GetChildCount() is not zero.
    return WriteBytes(file, e->GetChildCount() ? std::string_view(">") : std::string_view("/>"));
}

BOOL WriteEndTag(COutputFile& file, CXMLElementNode* e)
{
    std::string close;
    close.reserve(e->Name().size() + 3);
    close += "</";
    close += e->Name();
    close += '>';
    return WriteBytes(file, close);
}

} // namespace

BOOL CXMLElementNode::Write(COutputFile& file)
{
    if (!WriteStartTag(file, this))
        return FALSE;
    if (m_children.empty())
        return TRUE;
    struct Frame {
        CXMLElementNode* element;
        int next;
    };
    // Each frame is an element whose start tag is out and whose end tag is still owed; next is the
    // child to write. For A holding an empty B and a text, A's frame writes B's tag, then the
    // text, then A's end tag.
    std::vector<Frame> stack{{this, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.element->GetChildCount()) {
            // Copied before pop_back, which destroys the frame that top refers to.
            CXMLElementNode* done = top.element;
            stack.pop_back();
            if (!WriteEndTag(file, done))
                return FALSE;
            continue;
        }
        // Advance before the push below: push_back may move the frames and leave top dangling.
        CXMLNode* child = top.element->GetChild(top.next++);
        if (CXMLElementNode* e = child->AsElement()) {
            if (!WriteStartTag(file, e))
                return FALSE;
            if (e->GetChildCount())
                stack.push_back({e, 0});
        } else if (!child->Write(file)) {
            return FALSE;
        }
    }
    return TRUE;
}
