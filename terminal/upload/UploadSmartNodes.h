// The smart nodes that read the payload of one "Data" element of an uploadData reply while it
// streams in: they count the bytes, keep the running checksum and store what came, so that
// the worker can check the block and write it to the upload file.
//
// Threads: OnTargetFound, OnCharacter and AddCharacter run on the serial reader thread under
// the parser's lock; the worker reads the count at any time (progress only) and everything
// else once the command has ended.
#pragma once
#include "CRC32.h"
#include "terminal/reply/XMLNode.h"

#include <atomic>
#include <string>

class CXMLSmartNodeForUpload : public CXMLSmartNode {
public:
    enum : int { TYPE_BINARY = -2, TYPE_TEXT = -4 };

    explicit CXMLSmartNodeForUpload(int type) : CXMLSmartNode(type) {}

    int OnTargetFound(CCommandParserXML* parser, CXMLElementNode* element, CCommandRequest* request) override;
    int OnCharacter(char c) override;
    // One byte or character of the payload: CONTINUE, DONE (the announced count is complete)
    // or FAILED.
    virtual int AddCharacter(char c) = 0;

    int GetCount() const { return m_nCount.load(std::memory_order_relaxed); }
    DWORD GetChecksum() const { return m_checksum.Value(); }
    int GetExpected() const { return m_nExpected; }
    const std::string& Stored() const { return m_store.Bytes(); }

protected:
    std::atomic<int> m_nCount{0};
    CCRC32 m_checksum;
    CXMLTextNode m_store;
    int m_nMatch = 0;
    int m_nExpected = 0;
};

// Binary form: every byte value is payload; written as upper-case hex, 16 bytes a line.
class CXMLSmartNodeForBinaryUpload : public CXMLSmartNodeForUpload {
public:
    CXMLSmartNodeForBinaryUpload() : CXMLSmartNodeForUpload(TYPE_BINARY) {}
    BOOL Write(COutputFile& file) override;
    int OnCharacter(char c) override;
    int AddCharacter(char c) override;
};

// Text form: hex digits with white space between them, written as received.
class CXMLSmartNodeForTextUpload : public CXMLSmartNodeForUpload {
public:
    CXMLSmartNodeForTextUpload() : CXMLSmartNodeForUpload(TYPE_TEXT) {}
    BOOL Write(COutputFile& file) override { return m_store.Write(file); }
    int AddCharacter(char c) override;

private:
    int m_nDigits = 0;
};
