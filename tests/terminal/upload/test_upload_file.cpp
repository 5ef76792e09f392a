// The upload file's layout, the checksum and the smart nodes that read a block's payload.
#include "UploadTestSupport.h"
#include "terminal/reply/CommandParserXML.h"
#include "terminal/upload/CRC32.h"
#include "terminal/upload/UploadParameters.h"
#include "terminal/upload/UploadThread.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(CRC32, RegisterWithoutFinalInversion)
{
    struct Case {
        std::string bytes;
        DWORD value;
    };
    const Case cases[] = {
        {"", 0xFFFFFFFFu},
        {"abc", 0xCADBBE3Du},
        {"123456789", ~0xCBF43926u},  // the standard check value, complemented
        {std::string(1, '\0'), ~0xD202EF8Du},
    };
    for (const Case& c : cases) {
        CCRC32 crc;
        for (char b : c.bytes)
            crc.Update(static_cast<unsigned char>(b));
        EXPECT_EQ(crc.Value(), c.value) << c.bytes;
        CCRC32 block;
        block.Update(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(block.Value(), c.value) << c.bytes;
    }
}

// Feeds a reply through a parser whose current command has the node as its smart target.
struct NodeRun {
    CCommandRequest request;
    CCommandParserXML parser;
    CXMLSmartNodeForUpload* node;
    explicit NodeRun(std::unique_ptr<CXMLSmartNodeForUpload> n) : node(n.get())
    {
        request.m_targets.push_back(std::make_unique<CReplyTarget>("QMXDataUpload", 205));
        request.m_smartTargets.push_back(std::make_unique<CReplyTarget>("Data", 0, std::move(n)));
        parser.BeginExecutingCommand(&request);
    }
    void Feed(const std::string& s)
    {
        for (char c : s)
            parser.ProcessCharacter(c);
    }
};

std::string Reply(int bytes, const std::string& data)
{
    return "<QMXDataUpload><Type>1</Type><Bytes>" + std::to_string(bytes) + "</Bytes><Data>" + data +
           "</Data><DataCRC>0</DataCRC></QMXDataUpload>";
}

TEST(UploadSmartNode, TextKeepsWhiteSpaceAndChecksumsDigitsOnly)
{
    NodeRun run(std::make_unique<CXMLSmartNodeForTextUpload>());
    run.Feed(Reply(2, "0A FF"));
    EXPECT_EQ(run.node->Stored(), "0A FF");
    EXPECT_EQ(run.node->GetCount(), 2);
    CCRC32 crc;
    crc.Update("0AFF", 4);
    EXPECT_EQ(run.node->GetChecksum(), crc.Value());
    EXPECT_EQ(run.parser.GetState(), CCommandParserXML::STATE_DONE);  // the reply completed
}

TEST(UploadSmartNode, TextFailsOnAForeignCharacter)
{
    NodeRun run(std::make_unique<CXMLSmartNodeForTextUpload>());
    run.Feed(Reply(2, "0A#F"));
    EXPECT_EQ(run.parser.GetState(), CCommandParserXML::STATE_ERROR);
}

// A '<' in a text block that turns out to begin no end tag is a foreign character too: kept,
// it would stand in the upload file's XML, and the checksum (digits only) cannot see it.
TEST(UploadSmartNode, TextFailsOnABracketThatBeginsNoEndTag)
{
    const std::string payloads[] = {"0A<FF", "0A</FF", "0A </Da FF", "0A</Dat>FF", "0A<</Data>"};
    for (const std::string& payload : payloads) {
        NodeRun run(std::make_unique<CXMLSmartNodeForTextUpload>());
        run.Feed(Reply(2, payload));
        EXPECT_EQ(run.parser.GetState(), CCommandParserXML::STATE_ERROR) << payload;
        EXPECT_EQ(run.node->Stored().find('<'), run.node->Stored().size() - 1) << payload;  // only as the failing character
    }
}

TEST(UploadSmartNode, BinaryStoresEveryByteValueInOrder)
{
    // "</D" runs, a whole "</Data>" and every byte value: the announced count decides.
    std::string data = "A</Dx</D</Data><B";
    for (int b = 0; b < 256; ++b)
        data += static_cast<char>(b);
    NodeRun run(std::make_unique<CXMLSmartNodeForBinaryUpload>());
    run.Feed(Reply(static_cast<int>(data.size()), data));
    EXPECT_EQ(run.node->Stored(), data);
    EXPECT_EQ(run.node->GetCount(), static_cast<int>(data.size()));
    CCRC32 crc;
    crc.Update(data.data(), data.size());
    EXPECT_EQ(run.node->GetChecksum(), crc.Value());
    EXPECT_EQ(run.parser.GetState(), CCommandParserXML::STATE_DONE);
}

TEST(UploadSmartNode, DeclinesWithoutAUsableByteCount)
{
    const std::string replies[] = {
        "<QMXDataUpload><Data>00</Data></QMXDataUpload>",                         // no Bytes
        "<QMXDataUpload><Bytes>0</Bytes><Data>00</Data></QMXDataUpload>",         // zero
        "<QMXDataUpload><Bytes></Bytes><Data>00</Data></QMXDataUpload>",          // no text
        "<Other><Bytes>1</Bytes><Data>00</Data></Other>",                         // wrong parent
        "<QMXDataUpload><Bytes>4294967298</Bytes><Data>00</Data></QMXDataUpload>", // 2^32 + 2, not 2
        "<QMXDataUpload><Bytes>-2</Bytes><Data>00</Data></QMXDataUpload>",        // negative
    };
    for (const std::string& reply : replies) {
        NodeRun run(std::make_unique<CXMLSmartNodeForBinaryUpload>());
        run.Feed(reply);
        EXPECT_TRUE(run.node->Stored().empty()) << reply;
        EXPECT_EQ(run.node->GetCount(), 0) << reply;
    }
}

// The worker's file operations without a run.
struct FileFixture : ::testing::Test {
    QTemporaryDir dir;
    CUploadParameters parameters;
    CCommandRequest request;
    CUploadThread worker{&parameters, &request, nullptr, nullptr};
    QString path = dir.filePath("up.XML");

    void Create()
    {
        DWORD error = 0;
        const QByteArray p = path.toLocal8Bit();
        ASSERT_TRUE(worker.CreateFile(p.constData(), error));
    }
    // The binary form of the given blocks of bytes, written as the worker writes accepted blocks.
    std::string Blocks(const std::vector<std::string>& blocks)
    {
        Create();
        EXPECT_TRUE(worker.WriteOpenTag(CUploadThread::TAG_INSTRUMENT_RAW_DATA));
        for (const std::string& b : blocks) {
            NodeRun run(std::make_unique<CXMLSmartNodeForBinaryUpload>());
            run.Feed(Reply(static_cast<int>(b.size()), b));
            EXPECT_TRUE(run.node->Write(*worker.OutputFile()));
        }
        worker.CloseFile();
        return ReadAll(path);
    }
};

TEST_F(FileFixture, HeaderApplicationDataAndTagStack)
{
    Create();
    EXPECT_TRUE(worker.WriteHeader());
    EXPECT_TRUE(worker.WriteOpenTag(CUploadThread::TAG_UPLOAD_FILE));
    EXPECT_TRUE(worker.WriteOpenTag(CUploadThread::TAG_APPLICATION_DATA));
    EXPECT_TRUE(worker.WriteOpenTag(CUploadThread::TAG_CORVANE_APP_DATA));
    EXPECT_TRUE(worker.WriteElement(CUploadThread::TAG_SOFTWARE_VERSION, "1.01"));
    EXPECT_TRUE(worker.WriteElement(CUploadThread::TAG_BUILD_DATE, "23-Mar-2007"));
    EXPECT_TRUE(worker.WriteClosingTag());
    EXPECT_TRUE(worker.WriteClosingTag());
    EXPECT_TRUE(worker.WriteOpenTag(CUploadThread::TAG_INSTRUMENT_STATE));
    EXPECT_FALSE(worker.WriteOpenTag(7));  // outside the table: nothing written
    EXPECT_FALSE(worker.WriteOpenTag(-1));
    EXPECT_FALSE(worker.WriteElement(7, "x"));
    worker.CloseFile();  // closes InstrumentState and the root, in that order
    const std::string text = ReadAll(path);
    EXPECT_EQ(text,
              "<?xml version=\"1.0\"?>\r\n<!-- Corvane -->\r\n<QMXDataUploadFile>\r\n<ApplicationData>\r\n"
              "<CorvaneAppData>\r\n<SoftwareVersion>1.01</SoftwareVersion>\r\n<BuildDate>23-Mar-2007</BuildDate>\r\n"
              "</CorvaneAppData>\r\n</ApplicationData>\r\n<InstrumentState>\r\n</InstrumentState>\r\n"
              "</QMXDataUploadFile>\r\n");
    EXPECT_TRUE(WellFormed(text));
    EXPECT_FALSE(worker.WriteClosingTag());  // the stack is empty
}

TEST_F(FileFixture, BinaryBlocksStartLinesOfSixteenBytes)
{
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += static_cast<char>(0xF0 + (i % 16) - (i < 16 ? 0 : 0xA0));
    const std::string lines20 = "\r\nF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF\r\n50515253</InstrumentRawData>\r\n";
    struct Case {
        std::vector<std::string> blocks;
        std::string raw;
    };
    const Case cases[] = {
        {{twenty}, lines20},
        {{twenty.substr(0, 16), twenty.substr(16)}, lines20},  // the same bytes as one block
    };
    for (const Case& c : cases)
        EXPECT_EQ(Blocks(c.blocks), "<InstrumentRawData>\r\n" + c.raw) << c.blocks.size();
    // Blocks of 24 bytes: every block starts a new line, so its second line holds 16 digits.
    std::string line16, line8;
    for (int i = 0; i < 16; ++i)
        line16 += "0A";
    for (int i = 0; i < 8; ++i)
        line8 += "0A";
    const std::string b24(24, '\x0a');
    const std::string block = "\r\n" + line16 + "\r\n" + line8;
    EXPECT_EQ(Blocks({b24, b24}), "<InstrumentRawData>\r\n" + block + block + "</InstrumentRawData>\r\n");
}

TEST_F(FileFixture, AnExistingFileIsReplacedAndAnUnwritablePathFails)
{
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(std::string(10000, 'x').c_str());
    }
    Create();
    worker.CloseFile();
    EXPECT_EQ(ReadAll(path), "");
    DWORD error = 0;
    EXPECT_FALSE(worker.CreateFile(dir.filePath("missing/up.XML").toLocal8Bit().constData(), error));
    EXPECT_NE(error, 0u);
    EXPECT_EQ(worker.OutputFile(), nullptr);
}

} // namespace
