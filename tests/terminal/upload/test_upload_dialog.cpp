// The "Upload Data" dialog, offscreen, with the dialog facade answering.
#include "ManualClock.h"
#include "ScriptedUI.h"
#include "terminal/upload/UploadDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

// Drives the upload dialog without a user: the scripted UI supplies the file that Browse asks for
// and records message boxes and file requests. A test calls Open to reset the parameters and build
// a dialog, changes its controls, and ends with OnOK or reject. The dialog works on the fixture's
// parameters through a pointer, so the outcome is read there and from the dialog's result.
struct DialogFixture : ::testing::Test {
    CScriptedUI ui;
    CManualClock clock;
    CUploadParameters parameters;
    // Declared last, so it is destroyed before the parameters it was given a pointer to.
    std::unique_ptr<CUploadDialog> dlg;

    void Open(int stored)
    {
        parameters.Initialize();
        // Set after Initialize, so that the reset cannot undo it, and before the dialog is built,
        // which shows the number at once.
        parameters.m_nBytesStored = stored;
        // The default file name expected below starts with this folder. TearDown unsets it, or it
        // would stay set for later tests in the process.
        qputenv("USERPROFILE", "/home/user");
        dlg = std::make_unique<CUploadDialog>(&parameters, nullptr, QStringLiteral("QMX 64"), QStringLiteral("640123"));
    }
    void TearDown() override { qunsetenv("USERPROFILE"); }
    // Start with a file chosen through Browse.
    void ChooseFileAndStart()
    {
        // The answer must be queued before OnBrowse asks for a file.
        ui.QueueFile(QStringLiteral("/tmp/up.XML"));
        dlg->OnBrowse();
        dlg->OnOK();
    }
};

TEST_F(DialogFixture, OpensWithTheDefaultsAndUploadsEveryByteStored)
{
    Open(5000);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Upload Data"));
    EXPECT_TRUE(dlg->Radio(CUploadDialog::IDC_BINARY)->isChecked());
    EXPECT_TRUE(dlg->Radio(CUploadDialog::IDC_RANGE)->isChecked());
    EXPECT_EQ(dlg->Edit(CUploadDialog::IDC_FIRST_BYTE)->text(), QStringLiteral("0"));
    EXPECT_EQ(dlg->Edit(CUploadDialog::IDC_BYTE_COUNT)->text(), QStringLiteral("5000"));
    EXPECT_EQ(dlg->Edit(CUploadDialog::IDC_BLOCK_SIZE)->text(), QStringLiteral("100000"));
    EXPECT_TRUE(dlg->Edit(CUploadDialog::IDC_FILE)->text().isEmpty());
    EXPECT_EQ(dlg->BytesStoredLabel()->text(), QStringLiteral("Instrument reports 5000 bytes used"));

    // Start without a file: the message, then the save dialog with the default name; the
    // dialog stays open.
    dlg->OnOK();
    EXPECT_EQ(ui.BoxTexts(), QStringList{QStringLiteral("Please select a file.")});
    EXPECT_EQ(ui.Boxes()[0].caption, QStringLiteral("Upload Options"));
    ASSERT_EQ(ui.FileRequests().size(), 1u);
    EXPECT_EQ(ui.FileRequests()[0].initialName, QStringLiteral("/home/user/QMX 64_640123_2007_06_01.XML"));
    EXPECT_TRUE(ui.FileRequests()[0].save);
    // A QDialog that has not been finished has result 0, which is also the value of Rejected, so
    // this shows that OnOK did not accept.
    EXPECT_EQ(dlg->result(), 0);

    ChooseFileAndStart();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(parameters.m_nFormat, CUploadParameters::FORMAT_BINARY);
    EXPECT_EQ(parameters.m_nFirstByte, 0);
    // The last byte is inclusive: 0 + 5000 - 1.
    EXPECT_EQ(parameters.m_nLastByte, 4999);
    EXPECT_EQ(parameters.m_nBlockSize, 100000);
    EXPECT_STREQ(parameters.m_szFilePath, "/tmp/up.XML");
    EXPECT_STREQ(parameters.m_szFileName, "up.XML");
}

TEST_F(DialogFixture, RangeChoices)
{
    struct Case {
        bool all;
        QString first, count;
        int firstByte, lastByte;
    };
    // The last byte is first + count - 1: 100 and 50 give 149, and a count of 0 gives 9, one
    // before the first. For all data it is 3000 - 1 = 2999.
    const Case cases[] = {
        {true, "7", "9", 0, 2999},  // the edits are disabled and not used
        {false, "100", "50", 100, 149},
        {false, "10", "0", 10, 9},  // an empty range, passed on as typed
    };
    for (const Case& c : cases) {
        Open(3000);
        dlg->Edit(CUploadDialog::IDC_FIRST_BYTE)->setText(c.first);
        dlg->Edit(CUploadDialog::IDC_BYTE_COUNT)->setText(c.count);
        // The edits are filled before this click, so the first case has typed numbers to ignore.
        dlg->Radio(c.all ? CUploadDialog::IDC_ALL : CUploadDialog::IDC_RANGE)->click();
        EXPECT_EQ(dlg->Edit(CUploadDialog::IDC_FIRST_BYTE)->isEnabled(), !c.all);
        EXPECT_EQ(dlg->Edit(CUploadDialog::IDC_BYTE_COUNT)->isEnabled(), !c.all);
        dlg->Radio(CUploadDialog::IDC_TEXT)->click();
        ChooseFileAndStart();
        EXPECT_EQ(parameters.m_nFirstByte, c.firstByte) << c.first.toStdString();
        EXPECT_EQ(parameters.m_nLastByte, c.lastByte) << c.first.toStdString();
        EXPECT_EQ(parameters.m_nFormat, CUploadParameters::FORMAT_TEXT);
    }
}

TEST_F(DialogFixture, AnEmptyNumberOrAnOverlongPathKeepsTheDialogOpen)
{
    Open(100);
    // With a file already chosen, the empty block size is the only thing left to stop OnOK.
    ui.QueueFile(QStringLiteral("/tmp/up.XML"));
    dlg->OnBrowse();
    dlg->Edit(CUploadDialog::IDC_BLOCK_SIZE)->setText(QString());
    dlg->OnOK();
    EXPECT_EQ(dlg->result(), 0);
    EXPECT_TRUE(ui.BoxTexts().contains(QStringLiteral("Please enter an integer.")));
    // The failed read leaves the member at its default instead of zero.
    EXPECT_EQ(dlg->m_nBlockSize, 100000);

    // A path of 260 bytes or more would be cut to fit, naming another file; 259 fits whole.
    for (int length : {259, 260, 300}) {
        SCOPED_TRACE(length);
        Open(100);
        // The prefix takes 5 characters and the rest is ASCII, so the path has exactly length
        // bytes.
        const QString path = QStringLiteral("/tmp/") + QString(length - 5, QLatin1Char('a'));
        ui.QueueFile(path);
        dlg->OnBrowse();
        dlg->OnOK();
        if (length < 260) {
            EXPECT_EQ(dlg->result(), QDialog::Accepted);
            EXPECT_EQ(QString::fromLocal8Bit(parameters.m_szFilePath), path);
        } else {
            EXPECT_EQ(dlg->result(), 0);
            EXPECT_EQ(parameters.m_szFilePath[0], 0);
        }
    }
}

// Accepting with 100 bytes stored would give a last byte of 99, so the 0 from the reset shows that
// nothing was copied.
TEST_F(DialogFixture, CancelLeavesTheParametersAlone)
{
    Open(100);
    dlg->reject();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(parameters.m_nLastByte, 0);
    EXPECT_EQ(parameters.m_szFilePath[0], 0);
}

} // namespace
