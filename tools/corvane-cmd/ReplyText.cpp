/*
 * Turns a reply element into text for printing. The XML form lets the node write itself to an
 * anonymous file in memory and reads the bytes back; the JSON form walks the tree with a stack of
 * its own, JsonHead opening each object and the loop closing it.
 */
#include "ReplyText.h"

#include "common/OutputFile.h"
#include "terminal/reply/XMLNode.h"

#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

std::string ReplyElementText(CXMLElementNode* element)
{
    // The node writes itself to a file; an anonymous one in memory holds it for reading back.
    const int fd = ::memfd_create("corvane-cmd-reply", MFD_CLOEXEC);
    if (fd < 0)
        return std::string();
    std::string out;
    {
        // COutputFile takes a path, so the memory file is named through its descriptor's entry in
        // /proc.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        COutputFile file;
        DWORD error = 0;
        if (file.SetPath(path.c_str(), static_cast<int>(path.size())) && file.Create(error) && file.AllocBuffer()) {
            element->Write(file);
            file.Flush();
        }
    }
    char buf[4096];
    ssize_t n = 0;
    off_t at = 0;
    while ((n = ::pread(fd, buf, sizeof buf, at)) > 0) {
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
    ::close(fd);
    return out;
}

namespace {

// Everything of the element up to its list of children.
std::string JsonHead(CXMLElementNode* e)
{
    std::string out = "{\"name\": " + JsonString(e->Name()) + ", \"attributes\": {";
    for (int i = 0; i < e->GetAttributeCount(); ++i) {
        const CXMLAttribute* a = e->GetAttribute(i);
        out += (i ? ", " : "") + JsonString(a->GetName()) + ": " + JsonString(a->GetValue());
    }
    // Runs are joined whatever stands between them: a<b/>c gives the text "ac".
    std::string text;
    for (int i = 0; i < e->GetChildCount(); ++i) {
        CXMLNode* c = e->GetChild(i);
        if (c->GetType() == CXMLNode::TEXT)
            text += static_cast<CXMLTextNode*>(c)->Bytes();
        else if (c->GetType() == CXMLNode::CDATA)
            text += static_cast<CXMLCDataNode*>(c)->Bytes();
    }
    // Ends inside the open children list; the caller adds the children and the closing brackets.
    return out + "}, \"text\": " + JsonString(text) + ", \"children\": [";
}

} // namespace

std::string ReplyElementJson(CXMLElementNode* element)
{
    struct Frame {
        CXMLElementNode* element;
        int next;
        bool any;  // a child was written already
    };
    std::string out = JsonHead(element);
    std::vector<Frame> stack{{element, 0, false}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.element->GetChildCount()) {
            stack.pop_back();
            out += "]}";
            continue;
        }
        // next moves on before the kind of child is known, so a text node is passed over just
        // once.
        CXMLElementNode* child = top.element->GetChild(top.next++)->AsElement();
        if (!child)
            continue;
        if (top.any)
            out += ", ";
        // Set before the push_back below, which may move the frames and leave top dangling. The
        // comma depends on this flag and not on next, because next also counts text nodes, which
        // write nothing here.
        top.any = true;
        out += JsonHead(child);
        stack.push_back({child, 0, false});
    }
    return out;
}
