// Random byte streams through the reply parser, with random targets and smart nodes that
// accept or decline, adopt themselves or not, and answer each character at random.
#include "CommandParserXML.h"
#include "ManualClock.h"
#include "common/OutputFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

namespace {

const char* const kNames[] = {"a", "b", "Data", "Executed", "SetTimeout", "QMXDataUpload", "Bytes"};

// A smart node scripted by the fuzz data: two flags fix what it does when its target is found, and
// the bytes of m_results choose its answer to each character. It keeps the characters it was given
// so that Write has something to put out.
class CFuzzSmartNode : public CXMLSmartNode {
public:
    CFuzzSmartNode(bool accept, bool addsItself, std::string results)
        : CXMLSmartNode(-2), m_bAccept(accept), m_bAddsItself(addsItself), m_results(std::move(results)) {}
    BOOL Write(COutputFile& file) override
    {
        for (char c : m_taken)
            if (!file.PutChar(c))
                return FALSE;
        return file.Flush();
    }
    int OnTargetFound(CCommandParserXML* parser, CXMLElementNode* element, CCommandRequest*) override
    {
        // Searches the tree from inside the parser's own callback, while the element is still
        // being read, so lookups meet a half-built tree.
        parser->FindByPath("QMXDataUpload/Bytes");
        if (element->GetParent())
            element->GetParent()->FindChild("Bytes");
        // Adopting is independent of the answer below, so a node may join the tree and still
        // decline, or accept without joining.
        if (m_bAddsItself)
            element->AddChild(this);
        return m_bAccept ? 1 : 0;
    }
    int OnCharacter(char c) override
    {
        m_taken += c;
        if (m_results.empty())
            return 1;
        static const int kResults[] = {0, 1, 2, 4, 3, -1};
        // The script repeats when it runs out. The unsigned cast keeps the index in range: byte
        // 0x80 becomes 128, and 128 % 6 picks entry 2, where a signed -128 would give -2.
        const unsigned char r = static_cast<unsigned char>(m_results[m_next++ % m_results.size()]);
        return kResults[r % 6];
    }

private:
    bool m_bAccept;
    bool m_bAddsItself;
    std::string m_results;
    std::string m_taken;
    size_t m_next = 0;
};

COutputFile& Sink()
{
    // Created on first use and never deleted, so one open file serves every input.
    static COutputFile* file = [] {
        auto* f = new COutputFile;
        DWORD error = 0;
        f->SetPath("/dev/null", 9);
        f->Create(error);
        return f;
    }();
    return *file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CManualClock clock;
    FuzzedDataProvider fdp(data, size);
    CCommandRequest request;
    const int targets = fdp.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < targets; ++i)
        request.m_targets.push_back(std::make_unique<CReplyTarget>(
            fdp.PickValueInArray(kNames), fdp.ConsumeIntegralInRange(1, 205)));
    const int smart = fdp.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < smart; ++i) {
        const char* name = fdp.PickValueInArray(kNames);
        const bool accept = fdp.ConsumeBool();
        const bool adopts = fdp.ConsumeBool();
        auto node = std::make_unique<CFuzzSmartNode>(accept, adopts, fdp.ConsumeRandomLengthString(8));
        request.m_smartTargets.push_back(std::make_unique<CReplyTarget>(name, 0, std::move(node)));
    }
    // Takes all that is left, so it must come after every other value drawn from fdp.
    const std::string stream = fdp.ConsumeRemainingBytesAsString();

    CCommandParserXML parser;
    parser.BeginExecutingCommand(&request);
    for (size_t i = 0; i < stream.size(); ++i) {
        parser.ProcessCharacter(stream[i]);
        // Byte 0x01 doubles as a clock tick: the parser gets it as a character first, then time
        // moves on by 4000 and the timer runs. The input thus decides where in a reply the pauses
        // fall.
        if (stream[i] == '\x01') {
            clock.Advance(4000);
            parser.OnTimer();
        }
    }
    parser.FindByPath("StatusData/MemorySummary/Bytes");
    parser.FindByPath("a/b/");
    for (int i = 0; i < parser.GetChildCount(); ++i)
        parser.GetChild(i)->Write(Sink());
    // Must run before the next command clears the tree; a target that was never matched has a null
    // element.
    for (auto& t : request.m_targets)
        if (t->m_pFoundElement)
            t->m_pFoundElement->Write(Sink());

    // A second command on the same parser starts from a clean tree; then a third without a
    // request, fed the same bytes.
    request.Reset();
    parser.BeginExecutingCommand(&request);
    parser.BeginExecutingCommand(nullptr);
    for (char c : stream)
        parser.ProcessCharacter(c);
    return 0;
}
