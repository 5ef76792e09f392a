/*
 * Provokes two failures of OpenHelpFile and checks the box the user gets: a file that is not
 * there, and a file that the opener will not show. The fixture makes the outcome independent of
 * the machine by giving each test its own folder, its own PATH and an opener that reports failure.
 * TearDown puts the opener and PATH back, since both outlast a single test.
 */
#include "common/HelpFile.h"
#include "ScriptedUI.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A help file that exists, a browser that cannot be started, and a PATH of our own.
class HelpFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        help = dir.filePath("HELP.html");
        QFile f(help);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
        oldPath = qgetenv("PATH");
        ASSERT_TRUE(QDir().mkpath(dir.filePath("bin")));
        // The folder is still empty here, so an xdg-open installed on the machine cannot be found
        // through PATH.
        qputenv("PATH", dir.filePath("bin").toLocal8Bit());
        SetHelpOpener([](const QString&) { return false; });
    }
    void TearDown() override
    {
        SetHelpOpener(nullptr);
        qputenv("PATH", oldPath);
    }
    QTemporaryDir dir;
    QString help;
    QByteArray oldPath;
    CScriptedUI ui;
};

TEST_F(HelpFileTest, FailureNamesTheMissingLauncherOnlyWhenItIsMissing)
{
    EXPECT_FALSE(OpenHelpFile(help));
    ASSERT_EQ(ui.BoxTexts().size(), 1);
    EXPECT_TRUE(ui.BoxTexts()[0].startsWith("Cannot open the help file " + help + ".")) << ui.BoxTexts()[0].toStdString();
    EXPECT_TRUE(ui.BoxTexts()[0].contains("xdg-open")) << ui.BoxTexts()[0].toStdString();

    // With a launcher on the PATH the cause lies elsewhere: the box says no more than it knows.
    QFile launcher(dir.filePath("bin/xdg-open"));
    ASSERT_TRUE(launcher.open(QIODevice::WriteOnly));
    launcher.write("#!/bin/sh\nexit 1\n");
    launcher.close();
    // A file created by QFile normally has no execute bit, and without it the script could not be
    // run as a launcher.
    ASSERT_TRUE(launcher.setPermissions(launcher.permissions() | QFileDevice::ExeOwner));
    EXPECT_FALSE(OpenHelpFile(help));
    ASSERT_EQ(ui.BoxTexts().size(), 2);
    EXPECT_EQ(ui.BoxTexts()[1], "Cannot open the help file " + help + ".");
}

TEST_F(HelpFileTest, MissingFileIsNamed)
{
    EXPECT_FALSE(OpenHelpFile(dir.filePath("none.html")));
    ASSERT_EQ(ui.BoxTexts().size(), 1);
    EXPECT_EQ(ui.BoxTexts()[0], "Cannot find the help file " + dir.filePath("none.html") + ".");
}

} // namespace
