// The reply tree: elements with attributes, text runs and CDATA sections, plus the base of
// the smart nodes that take over the character stream for one element.
#pragma once
#include "common/OutputFile.h"
#include "common/WinTypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CCommandParserXML;
class CCommandRequest;
class CXMLElementNode;

class CXMLNode {
public:
    enum : int { ELEMENT = 1, TEXT = 2, CDATA = 4 };

    explicit CXMLNode(int type) : m_nType(type) {}
    virtual ~CXMLNode() = default;
    // Writes the node as XML text; FALSE as soon as a file write fails.
    virtual BOOL Write(COutputFile& file) = 0;

    int GetType() const { return m_nType; }
    // The element behind this node, or nullptr for every other kind.
    virtual CXMLElementNode* AsElement() { return nullptr; }

private:
    int m_nType;
};

class CXMLAttribute {
public:
    CXMLAttribute(std::string name, std::string value, char quote)
        : m_strName(std::move(name)), m_strValue(std::move(value)), m_cQuote(quote) {}
    virtual ~CXMLAttribute() = default;
    CXMLAttribute(CXMLAttribute&&) = default;
    CXMLAttribute& operator=(CXMLAttribute&&) = default;
    virtual BOOL Write(COutputFile& file);

    const std::string& GetName() const { return m_strName; }
    const std::string& GetValue() const { return m_strValue; }
    char GetQuote() const { return m_cQuote; }

private:
    std::string m_strName;
    std::string m_strValue;
    char m_cQuote;
};

// Implemented by every element and by the parser (the document root: no name, the completed
// top-level nodes as children).
class CXMLNodeContainer {
public:
    virtual ~CXMLNodeContainer() = default;
    virtual std::string GetName() const = 0;
    virtual CXMLNode* GetChild(int i) const = 0;  // 0 <= i < GetChildCount()
    virtual int GetChildCount() const = 0;
    // "A/B/C": element C in element B in the child element A. A leading '/' never matches.
    virtual CXMLElementNode* FindByPath(std::string_view path);
    // The first child element with exactly this name.
    virtual CXMLElementNode* FindChild(std::string_view name);

protected:
    // What an empty path (or "/") names: the element itself, nothing for the parser.
    virtual CXMLElementNode* Self() { return nullptr; }
};

// Bytes are kept in a std::string: any byte value, and the short runs (a line break and an
// indent) need no allocation of their own.
class CXMLTextNode : public CXMLNode {
public:
    CXMLTextNode() : CXMLNode(TEXT) {}
    BOOL Write(COutputFile& file) override;

    void Append(char c) { m_bytes.push_back(c); }
    std::string& Bytes() { return m_bytes; }
    const std::string& Bytes() const { return m_bytes; }
    // The first n bytes (fewer when the run is shorter).
    std::string GetText(int n) const;

private:
    std::string m_bytes;
};

class CXMLCDataNode : public CXMLNode {
public:
    CXMLCDataNode() : CXMLNode(CDATA) {}
    BOOL Write(COutputFile& file) override;

    void Append(char c) { m_bytes.push_back(c); }
    std::string& Bytes() { return m_bytes; }
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

class CXMLElementNode : public CXMLNode, public CXMLNodeContainer {
public:
    CXMLElementNode(std::string name, CXMLElementNode* parent)
        : CXMLNode(ELEMENT), m_strName(std::move(name)), m_pParent(parent) {}
    ~CXMLElementNode() override;
    BOOL Write(COutputFile& file) override;
    CXMLElementNode* AsElement() override { return this; }

    std::string GetName() const override { return m_strName; }
    const std::string& Name() const { return m_strName; }
    CXMLNode* GetChild(int i) const override { return m_children[static_cast<size_t>(i)].get(); }
    int GetChildCount() const override { return static_cast<int>(m_children.size()); }
    CXMLElementNode* GetParent() const { return m_pParent; }

    int GetAttributeCount() const { return static_cast<int>(m_attributes.size()); }
    const CXMLAttribute* GetAttribute(int i) const { return &m_attributes[static_cast<size_t>(i)]; }
    CXMLAttribute* GetAttribute(int i) { return &m_attributes[static_cast<size_t>(i)]; }

    void AddChild(std::unique_ptr<CXMLNode> node)
    {
        if (m_children.capacity() == 0)
            m_children.reserve(4);
        m_children.push_back(std::move(node));
    }
    // Takes ownership: a smart node that accepts its element adds itself this way.
    void AddChild(CXMLNode* node) { AddChild(std::unique_ptr<CXMLNode>(node)); }
    bool HasChild(const CXMLNode* node) const;
    void AddAttribute(std::string name, std::string value, char quote)
    {
        if (m_attributes.capacity() == 0)
            m_attributes.reserve(4);
        m_attributes.emplace_back(std::move(name), std::move(value), quote);
    }

protected:
    CXMLElementNode* Self() override { return this; }

private:
    std::string m_strName;
    CXMLElementNode* m_pParent;
    std::vector<std::unique_ptr<CXMLNode>> m_children;
    std::vector<CXMLAttribute> m_attributes;  // owned in place
};

// Reads the content of one element itself. Types are negative and chosen by the subclass.
class CXMLSmartNode : public CXMLNode {
public:
    explicit CXMLSmartNode(int type) : CXMLNode(type) {}

    // Results of OnCharacter.
    enum : int { CONTINUE = 0, DONE = 1, ELEMENT_COMPLETE = 2, FAILED = 4 };

    // The element it is attached to has just started. Non-zero: it takes the stream from the
    // next character on (and should add itself to the element's children; the parser does
    // that for it otherwise). 0: it declines and stays with its target.
    virtual int OnTargetFound(CCommandParserXML* parser, CXMLElementNode* element,
                              CCommandRequest* request) = 0;
    // Every character while it holds the stream.
    virtual int OnCharacter(char c) = 0;
};
