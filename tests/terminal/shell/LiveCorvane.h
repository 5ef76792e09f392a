// What the tests of Corvane's whole window against the simulated instrument share: settings in
// a temporary configuration folder, command files in a temporary start directory, dialogs
// answered by script, a clock that stands still (commands time out only when a test moves it
// on), the command panel's messages recorded, and qmx64-sim from the build. The simulator is
// built with these tests: a test that cannot start it fails.
#pragma once
#include "ManualClock.h"
#include "PanelMessages.h"
#include "ScriptedUI.h"
#include "SerialTestSupport.h"
#include "support/CorvaneSettings.h"
#include "support/Diagnostics.h"
#include "terminal/session/Algorithm.h"
#include "terminal/shell/CorvaneApp.h"
#include "terminal/shell/CorvaneMainFrm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

struct LiveCorvane : ::testing::Test {
    QTemporaryDir config, work;
    QString oldDir = QDir::currentPath();
    CScriptedUI ui;
    CManualClock clock;
    CPanelMessages panelMessages;
    std::unique_ptr<CSimulator> sim;
    std::unique_ptr<CCorvaneApp> app;

    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QDir::setCurrent(work.path());
        CommandLineIdentity() = {};
        // A configuration dialog would wait for a person: refused, should one come.
        CAlgorithm::SetConfigureRunner([](QWidget*, int&, int&, QString&) { return false; });
    }
    void TearDown() override
    {
        app.reset();
        sim.reset();
        CAlgorithm::SetUploadDialogRunner(nullptr);
        QMUtility::CDiagnostics::Cleanup();
        CAlgorithm::SetConfigureRunner(nullptr);
        CommandLineIdentity() = {};
        QDir::setCurrent(oldDir);
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Starts the simulator with these arguments (call through ASSERT_NO_FATAL_FAILURE).
    void StartSimulator(const QStringList& args = {})
    {
        const QString program = qEnvironmentVariable("QM_BIN_DIR") + "/qmx64-sim";
        ASSERT_TRUE(QFileInfo(program).isExecutable()) << "qmx64-sim is not built: " << program.toStdString();
        sim = std::make_unique<CSimulator>(args);
        ASSERT_TRUE(sim->Started()) << "qmx64-sim did not start";
    }
    // Starts it and makes it the configured device (COM1, 115200 baud).
    void StartSimulatorAsCom1(const QStringList& args = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartSimulator(args));
        WriteSerialPortSettings({115200, 0, sim->Path()});
    }
    // The command file of the sources in the start directory.
    void CopyBundledCommandFile()
    {
        const QString sample = QDir(qEnvironmentVariable("QM_SOURCE_DIR")).filePath("terminal/res/QMX_64_2_CommandSet.XML");
        EXPECT_TRUE(QFile::copy(sample, work.filePath("QMX_64_2_CommandSet.XML"))) << sample.toStdString();
    }

    CCorvaneMainFrm* Frame() { return app->MainFrame(); }
    CAlgorithm* Alg() { return Frame()->GetAlgorithm(); }
};
