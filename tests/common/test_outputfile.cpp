/*
 * Pins down how COutputFile treats its path, its file and its buffer. The calls build on each
 * other: SetPath stores an accepted path, Create replaces what lies there, and Write and Flush
 * need the open file to deliver their data. Results are read back from disk through a separate
 * handle, which shows what has really left the buffer and what is still waiting in it.
 */
#include "common/OutputFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace {

// A file that cannot be opened gives a marker text, so it cannot pass for an empty one where a
// test expects size 0.
QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(OutputFile, SetPathLimits)
{
    const std::string ok259(259, 'p');
    const std::string long260(260, 'p');
    std::string cyrillic259, cyrillic260, threeByte259;
    for (int i = 0; i < 259; ++i) {
        cyrillic259 += "\xD0\xB6";   // U+0436
        threeByte259 += "\xE2\x82\xAC";  // U+20AC
    }
    cyrillic260 = cyrillic259 + "\xD0\xB6";
    struct Case {
        const char* path;
        int length;
        BOOL result;
        std::string stored;
    };
    // length is an upper bound in characters, not bytes: 3 keeps three two-byte letters, six bytes
    // in all, while 518, 777 or 100 simply exceed what the path holds. A refusal leaves the stored
    // path empty.
    const Case cases[] = {
        {nullptr, 5, FALSE, ""},
        {"/tmp/x", 0, FALSE, ""},
        {ok259.c_str(), 259, TRUE, ok259},
        {long260.c_str(), 260, FALSE, ""},
        {long260.c_str(), 10, FALSE, ""},  // the path's own length counts
        {"/tmp/abcdef", 6, TRUE, "/tmp/a"},
        {"/tmp/ab", 100, TRUE, "/tmp/ab"},
        // The limit counts characters: 259 two-byte letters fit, 260 do not.
        {cyrillic259.c_str(), 518, TRUE, cyrillic259},
        {cyrillic260.c_str(), 520, FALSE, ""},
        {threeByte259.c_str(), 777, TRUE, threeByte259},
        {cyrillic259.c_str(), 3, TRUE, "\xD0\xB6\xD0\xB6\xD0\xB6"},  // cut after whole characters
    };
    for (const auto& c : cases) {
        // A new object for each case, so no path is left over from the one before.
        COutputFile file;
        EXPECT_EQ(file.SetPath(c.path, c.length), c.result) << c.length;
        EXPECT_EQ(std::string(file.GetPath()), c.stored);
    }
}

TEST(OutputFile, CreateReplacesAndReportsErrors)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.cap");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    const QByteArray p = path.toLocal8Bit();
    COutputFile file;
    DWORD error = 0;
    ASSERT_TRUE(file.SetPath(p.constData(), p.size()));
    ASSERT_TRUE(file.Create(error));
    DWORD written = 0;
    EXPECT_TRUE(file.Write("new", 3, written));
    EXPECT_EQ(written, 3u);
    file.Close();
    EXPECT_EQ(Contents(path), "new");
    EXPECT_FALSE(file.Write("x", 1, written));  // closed

    COutputFile missing;
    const QByteArray bad = dir.filePath("no/such/dir/f").toLocal8Bit();
    ASSERT_TRUE(missing.SetPath(bad.constData(), bad.size()));
    EXPECT_FALSE(missing.Create(error));
    // The error is the errno value: the parent folder does not exist, and Create does not make it.
    EXPECT_EQ(error, static_cast<DWORD>(ENOENT));

    COutputFile refused;  // a refused path leaves nothing to create
    const std::string tooLong(300, 'p');
    EXPECT_FALSE(refused.SetPath(tooLong.c_str(), 300));
    EXPECT_FALSE(refused.Create(error));
}

TEST(OutputFile, PutCharWritesFullBuffersAndFlushWritesTheRest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("buffered");
    const QByteArray p = path.toLocal8Bit();
    COutputFile file;
    DWORD error = 0;
    ASSERT_TRUE(file.SetPath(p.constData(), p.size()) && file.Create(error));
    // One short of a full buffer: nothing reaches the disk yet, and the next character sends the
    // whole buffer out at once.
    for (int i = 0; i < COutputFile::kBufferSize - 1; ++i)
        ASSERT_TRUE(file.PutChar(static_cast<char>('a' + i % 26)));
    EXPECT_EQ(Contents(path).size(), 0);
    ASSERT_TRUE(file.PutChar('!'));
    EXPECT_EQ(Contents(path).size(), COutputFile::kBufferSize);
    file.PutChar('x');
    file.PutChar('y');
    EXPECT_TRUE(file.Flush());
    EXPECT_TRUE(file.Flush());  // nothing left: no second write
    // Had the second Flush written the two characters again, the size would be kBufferSize + 4.
    const QByteArray all = Contents(path);
    ASSERT_EQ(all.size(), COutputFile::kBufferSize + 2);
    EXPECT_EQ(all.at(COutputFile::kBufferSize - 1), '!');
    EXPECT_EQ(all.right(2), "xy");

    // Characters buffered for a file that is gone make the flush fail.
    file.PutChar('z');
    file.Close();
    EXPECT_FALSE(file.Flush());
}

} // namespace
