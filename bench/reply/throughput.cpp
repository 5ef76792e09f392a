// Reply parser throughput on a ~20 MB reply stream, beside expat fed the same stream one byte
// per call (the way replies arrive). Compare the bytes_per_second of the two:
//   bench_reply_throughput --benchmark_counters_tabular=true
#include "CommandParserXML.h"
#include "CommandRequest.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <string>

namespace {

// Elements with attributes (one holding '>'), text runs, CDATA, comments and CR LF line breaks,
// inside one root element so that expat accepts it as a document.
const std::string& ReplyStream()
{
    static const std::string stream = [] {
        std::string s = "<Reply>\r\n";
        char buf[512];
        unsigned x = 12345;
        for (int n = 0; s.size() < 20u * 1024 * 1024; ++n) {
            x = x * 1103515245u + 12345u;
            std::snprintf(buf, sizeof buf,
                          "<Sample n=\"%d\" unit='degC' range=\"a>b\">\r\n"
                          "  <Temp>23.%03u</Temp>\r\n"
                          "  <Press kind='abs' q=\"1\">1013.%u</Press>\r\n"
                          "  <Raw><![CDATA[%08X%08X<%08X>%08X]]></Raw>\r\n"
                          "  <Note>reading taken at scan %d, nothing to report</Note>\r\n"
                          "</Sample>\r\n",
                          n, x % 1000, x % 97, x, x ^ 0x5A5A5A5Au, x * 7u, x + 3u, n);
            s += buf;
            if (n % 64 == 0)
                s += "<!-- block boundary -->\r\n<Status/>\r\n";
        }
        s += "</Reply>\r\n";
        return s;
    }();
    return stream;
}

// Parsing and building the tree. The previous reply's tree is deleted when the next command
// starts, not while a reply arrives: with cleanup=1 that deletion is timed too.
void BM_ReplyParser(benchmark::State& state)
{
    const bool timeCleanup = state.range(0) != 0;
    const std::string& stream = ReplyStream();
    CCommandRequest request;
    request.m_targets.push_back(std::make_unique<CReplyTarget>("NeverSent", 205));
    CCommandParserXML parser;
    size_t nodes = 0;
    for (auto _ : state) {
        if (!timeCleanup)
            state.PauseTiming();
        parser.BeginExecutingCommand(&request);
        if (!timeCleanup)
            state.ResumeTiming();
        for (char c : stream)
            parser.ProcessCharacter(c);
        if (parser.GetState() != CCommandParserXML::STATE_CONTENT)
            state.SkipWithError("the reply did not parse");
        CXMLElementNode* root = parser.FindChild("Reply");
        nodes = root ? static_cast<size_t>(root->GetChildCount()) : 0;
    }
    state.counters["top_children"] = static_cast<double>(nodes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ReplyParser)->ArgName("cleanup")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

struct ExpatCounts {
    size_t elements = 0;
    size_t text = 0;
};

void BM_ExpatByteByByte(benchmark::State& state)
{
    const std::string& stream = ReplyStream();
    ExpatCounts counts;
    for (auto _ : state) {
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetUserData(p, &counts);
        XML_SetElementHandler(
            p, [](void* d, const XML_Char*, const XML_Char**) { ++static_cast<ExpatCounts*>(d)->elements; },
            [](void*, const XML_Char*) {});
        XML_SetCharacterDataHandler(
            p, [](void* d, const XML_Char*, int len) { static_cast<ExpatCounts*>(d)->text += static_cast<size_t>(len); });
        bool ok = true;
        for (size_t i = 0; i < stream.size() && ok; ++i)
            ok = XML_Parse(p, stream.data() + i, 1, 0) == XML_STATUS_OK;
        ok = ok && XML_Parse(p, nullptr, 0, 1) == XML_STATUS_OK;
        XML_ParserFree(p);
        if (!ok)
            state.SkipWithError("expat rejected the stream");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ExpatByteByByte)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
