#include "common/InstalledFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}
} // namespace

// An installed layout: <prefix>/bin/program and <prefix>/share/corvane-nimbodev/.
TEST(InstalledFiles, NextToTheProgramFirstThenTheDataDirectory)
{
    QTemporaryDir prefix;
    const QString bin = prefix.filePath("bin");
    const QString data = prefix.filePath("share/corvane-nimbodev");
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(data));
    EXPECT_EQ(QmDataDirectory(bin), data);

    Touch(data + "/Help.html");
    Touch(data + "/Both.html");
    Touch(bin + "/Both.html");
    ASSERT_TRUE(QDir().mkpath(data + "/Folder.html"));
    EXPECT_EQ(QmFindBundledFile("Help.html", bin), data + "/Help.html");
    EXPECT_EQ(QmFindBundledFile("Both.html", bin), bin + "/Both.html");
    EXPECT_EQ(QmFindBundledFile("Missing.html", bin), QString());
    EXPECT_EQ(QmFindBundledFile("Folder.html", bin), QString());  // a folder is not the file
}

// A user's own copy in the start directory comes before the program's; a build tree's program
// folder (bin holding the files, no share beside it) before the data directory.
TEST(InstalledFiles, TheStartDirectoryFirstThenNextToTheProgramThenTheDataDirectory)
{
    QTemporaryDir prefix, start;
    const QString bin = prefix.filePath("bin");
    const QString data = prefix.filePath("share/corvane-nimbodev");
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(data));
    for (const char* name : {"All.html", "BinData.html", "Data.html"})
        Touch(data + "/" + name);
    Touch(bin + "/All.html");
    Touch(bin + "/BinData.html");
    Touch(start.filePath("All.html"));
    Touch(start.filePath("Start.html"));
    ASSERT_TRUE(QDir().mkpath(start.filePath("BinData.html")));  // a folder in the way is passed over

    const QString startDir = start.path() + "/";
    EXPECT_EQ(QmFindFile("All.html", startDir, bin), start.filePath("All.html"));
    EXPECT_EQ(QmFindFile("Start.html", startDir, bin), start.filePath("Start.html"));
    EXPECT_EQ(QmFindFile("BinData.html", startDir, bin), bin + "/BinData.html");
    EXPECT_EQ(QmFindFile("Data.html", startDir, bin), data + "/Data.html");
    EXPECT_EQ(QmFindFile("Missing.html", startDir, bin), QString());
    EXPECT_EQ(QmFindFile("All.html", QString(), bin), bin + "/All.html");  // no start directory given
}
