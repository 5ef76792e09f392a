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
