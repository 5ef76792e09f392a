// The upload's smart nodes behind the reply parser, fed one byte at a time as the serial
// reader thread feeds them. The first byte picks the binary (bit 0) or the text form and
// whether a well-formed start of the reply comes before the rest (bit 1, with the count in
// the second byte); the rest is what the instrument sent. Afterwards the worker's view of the block is read
// as the upload does, and what the node kept must agree with its count and checksum.
#include "UploadSmartNodes.h"

#include "common/OutputFile.h"
#include "terminal/reply/CommandParserXML.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

COutputFile& Sink()
{
    static COutputFile* file = [] {
        auto* f = new COutputFile;
        DWORD error = 0;
        f->SetPath("/dev/null", 9);
        f->Create(error);
        return f;
    }();
    return *file;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const bool binary = (mode & 1) != 0;
    size_t at = 1;
    std::string stream;
    if ((mode & 2) && size >= 2) {
        stream = "<QMXDataUpload><Type>1</Type><Bytes>" + std::to_string(int(data[1])) + "</Bytes><Data>";
        at = 2;
    }
    stream.append(reinterpret_cast<const char*>(data + at), size - at);

    std::unique_ptr<CXMLSmartNodeForUpload> owned;
    if (binary)
        owned = std::make_unique<CXMLSmartNodeForBinaryUpload>();
    else
        owned = std::make_unique<CXMLSmartNodeForTextUpload>();
    CXMLSmartNodeForUpload* node = owned.get();

    // The request as the upload's command fills it: the reply element and the payload's node.
    CCommandRequest request;
    request.m_targets.push_back(std::make_unique<CReplyTarget>("QMXDataUpload", 1));
    request.m_smartTargets.push_back(std::make_unique<CReplyTarget>("Data", 0, std::move(owned)));

    CCommandParserXML parser;
    parser.BeginExecutingCommand(&request);
    for (char c : stream)
        parser.ProcessCharacter(c);

    // Whoever owns the node now (the target that kept it, or the element that adopted it),
    // it lives as long as the request and the parser's tree.
    const std::string& kept = node->Stored();
    const int count = node->GetCount();
    if (count < 0)
        std::abort();
    if (binary) {
        CCRC32 crc;
        crc.Update(kept.data(), kept.size());
        if (count != static_cast<int>(kept.size()) || crc.Value() != node->GetChecksum())
            std::abort();
        if (node->GetExpected() > 0 && count > node->GetExpected())
            std::abort();  // never a byte past the announced count
    } else {
        CCRC32 crc;
        int digits = 0;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (IsHexDigit(kept[i])) {
                crc.Update(static_cast<unsigned char>(kept[i]));
                ++digits;
            } else if (!IsSpace(kept[i]) && i + 1 < kept.size()) {
                std::abort();  // a foreign character fails the block: it can only be the last
            }
        }
        if (count != digits / 2 || crc.Value() != node->GetChecksum())
            std::abort();
        if (node->GetExpected() > 0 && count > node->GetExpected())
            std::abort();
    }

    // The worker's reading of the finished block.
    if (CXMLElementNode* reply = parser.FindChild("QMXDataUpload")) {
        if (CXMLElementNode* payload = reply->FindChild("Data"))
            if (payload->HasChild(node))
                node->Write(Sink());
    }
    for (int i = 0; i < parser.GetChildCount(); ++i)
        parser.GetChild(i)->Write(Sink());

    // The next command starts from a clean tree, as the next block's does.
    parser.BeginExecutingCommand(nullptr);
    request.Reset();
    return 0;
}
