// Test entry: a QApplication (offscreen in CI) so that widget and event-loop tests can run.
#include "common/TsanDefaults.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QM_SOURCE_DIR"))
        qputenv("QM_SOURCE_DIR", QM_DEFAULT_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("QM_BIN_DIR"))
        qputenv("QM_BIN_DIR", QM_DEFAULT_BIN_DIR);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
