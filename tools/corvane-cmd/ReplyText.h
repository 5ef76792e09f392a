// The reply elements of a command as corvane-cmd prints them: as received (the reply tree's
// own XML writer), or as JSON. Neither recurses, so a reply nested as deep as the instrument
// cares to send cannot exhaust the stack.
#pragma once
#include "common/JsonString.h"
#include <QString>
#include <string>

class CXMLElementNode;

// The element as XML, as the reply tree writes it to a file.
std::string ReplyElementText(CXMLElementNode* element);
// {"name": ..., "attributes": {...}, "text": ..., "children": [...]}: text is the element's own
// text and CDATA runs joined, children its child elements in order.
std::string ReplyElementJson(CXMLElementNode* element);
