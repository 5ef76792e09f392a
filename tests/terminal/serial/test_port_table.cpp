// The port table's order and names, and the configuration dialog's lists and preselection
// on a fake machine.
#include "SerialTestSupport.h"

#include "terminal/serial/ConfigureSerialPort.h"
#include "terminal/serial/PortTable.h"
#include "terminal/serial/SerialDevice.h"
#include "ScriptedUI.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the serial port table and the configuration dialog against a made-up list of ports instead
// of the machine's own. SetSerialPortSource installs callbacks that list the paths, say which are
// available and say which the user may not open; the table functions and the dialog then answer
// from these. The source is shared by the whole process, so a test that installs one puts the
// empty source back at its end, or leaves that to the fixture. Dialog tests call OnInitDialog to
// fill the lists, act on the combo boxes, call OnOK and read the result back. Where real device
// behaviour matters, a pseudo-terminal stands in for the port.
TEST(PortTable, OrdersBuiltInPortsFirstThenAdaptersByNameAndNumber)
{
    std::vector<std::string> found = {"/dev/ttyUSB10", "/dev/ttyS1", "/dev/ttyACM0", "/dev/ttyUSB2",
                                      "/dev/ttyS10", "/dev/ttyS0", "/dev/ttyS2"};
    // The by-id name replaces the node's path in the result but takes the node's place in the
    // order: it stands where ttyUSB2 would, before ttyUSB10. Sorted by its own text it would land
    // elsewhere.
    std::map<std::string, std::string> byId = {{"/dev/ttyUSB2", "/dev/serial/by-id/usb-FTDI_QMX-if00-port0"}};
    // Numbers compare as numbers: ttyS2 comes before ttyS10, which a plain string sort would turn
    // round.
    EXPECT_EQ(OrderSerialDevices(found, byId),
              (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyACM0",
                                        "/dev/serial/by-id/usb-FTDI_QMX-if00-port0", "/dev/ttyUSB10"}));
}

TEST(PortTable, StoredDeviceWinsOverTheNumber)
{
    // The index counts from zero while names count from one, so index 1 is ttyUSB0 here and shows
    // as COM2.
    SetSerialPortSource({[] { return std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0"}; }, {}, {}});
    EXPECT_EQ(SerialDevicePath(1, ""), "/dev/ttyUSB0");
    EXPECT_EQ(SerialDevicePath(1, "/dev/pts/4"), "/dev/pts/4");
    // An index outside the two-entry table, above or below, gives an empty path rather than
    // another port.
    EXPECT_EQ(SerialDevicePath(2, ""), "");
    EXPECT_EQ(SerialDevicePath(-1, ""), "");
    EXPECT_EQ(SerialPortName(1, "/dev/ttyUSB0"), "COM2 (/dev/ttyUSB0)");
    // With no path known, the name is the COM number alone, without brackets.
    EXPECT_EQ(SerialPortName(2, ""), "COM3");
    SetSerialPortSource({});
}

TEST(PortTable, PortHeldOpenElsewhereIsStillListedAndMissingOneIsNot)
{
    CPtyPair pty;
    CSerialDevice holder;  // opens for exclusive use, like another program holding the port
    ASSERT_EQ(holder.Open(pty.SlavePath()), 0);
    // The probe has to say yes although an exclusive open is in force; a probe that relied on
    // opening the port would drop busy ports from the list.
    EXPECT_TRUE(ProbeSerialPort(pty.SlavePath()));
    EXPECT_FALSE(ProbeSerialPort("/dev/qm-test-no-such-tty"));
    CSerialDevice second;
    // Shows that the holder really blocked the port, without which the probe above would prove
    // nothing.
    EXPECT_NE(second.Open(pty.SlavePath()), 0);
}

// COM1 missing, COM2 free, COM3 missing, COM4 an adapter in use by another program.
class ConfigureDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The availability callback reads the set at each call, so a test may change it after
        // SetUp. It also captures the fixture, which is why TearDown must remove the source before
        // the fixture goes.
        SetSerialPortSource({[] {
                                 return std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
                                                                 "/dev/serial/by-id/usb-QMX"};
                             },
                             [this](const std::string& p) { return available.count(p) > 0; }, {}});
    }
    void TearDown() override { SetSerialPortSource({}); }

    // /dev/pts/9 is available but not in the table of four: it stands for a device that is known
    // only by its stored path.
    std::set<std::string> available = {"/dev/ttyS1", "/dev/serial/by-id/usb-QMX", "/dev/pts/9"};
};

TEST_F(ConfigureDialogTest, ListsAvailablePortsAndRatesAndPreselects)
{
    struct Case {
        const char* name;
        int portIndex, baudRate;
        QString device;
        QString port, baud;
    };
    // A stored device decides first, then the index, then the first available port. Rates not in
    // the list, such as 14400 or -1, fall back to 1200. A pseudo-terminal keeps a number beyond
    // the table (7 gives COM8), but index 1 belongs to /dev/ttyS1, so there it moves to the first
    // free index, 4, shown as COM5.
    const Case cases[] = {
        {"nothing configured", -1, -1, "", "COM2 (/dev/ttyS1)", "1200"},
        {"stored port missing", 2, 19200, "", "COM2 (/dev/ttyS1)", "19200"},
        {"stored port present", 3, 57600, "", "COM4 (/dev/serial/by-id/usb-QMX)", "57600"},
        {"unknown rate", 1, 14400, "", "COM2 (/dev/ttyS1)", "1200"},
        {"device wins over index", 1, 33600, "/dev/serial/by-id/usb-QMX", "COM4 (/dev/serial/by-id/usb-QMX)", "33600"},
        {"stored device gone", 3, 9600, "/dev/ttyUSB7", "COM2 (/dev/ttyS1)", "9600"},
        {"pseudo-terminal keeps its index", 7, 9600, "/dev/pts/9", "COM8 (/dev/pts/9)", "9600"},
        {"pseudo-terminal on a table index", 1, 9600, "/dev/pts/9", "COM5 (/dev/pts/9)", "9600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConfigureSerialPort dlg(nullptr, c.portIndex, c.baudRate, c.device);
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.PortList()->currentText(), c.port);
        EXPECT_EQ(dlg.BaudList()->currentText(), c.baud);
    }

    CConfigureSerialPort dlg(nullptr, -1, -1, "");
    dlg.OnInitDialog();
    QStringList ports, rates;
    for (int i = 0; i < dlg.PortList()->count(); ++i)
        ports << dlg.PortList()->itemText(i);
    for (int i = 0; i < dlg.BaudList()->count(); ++i)
        rates << dlg.BaudList()->itemText(i);
    // Unavailable ports leave gaps in the numbering: each entry keeps the COM number of its table
    // position, so a port's name does not change when another is missing.
    EXPECT_EQ(ports, (QStringList{"COM2 (/dev/ttyS1)", "COM4 (/dev/serial/by-id/usb-QMX)"}));
    EXPECT_EQ(rates, (QStringList{"1200", "2400", "4800", "9600", "19200", "33600", "38400", "57600", "115200"}));
    EXPECT_EQ(dlg.windowTitle(), "Serial Port Configuration");
}

TEST_F(ConfigureDialogTest, PortTheUserMayNotOpenIsListedAndMarked)
{
    // Replaces the fixture's source: both ports are present, and the third callback marks only the
    // first as denied.
    SetSerialPortSource({[] { return std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1"}; },
                         [](const std::string&) { return true; },
                         [](const std::string& p) { return p == "/dev/ttyS0"; }});
    CConfigureSerialPort dlg(nullptr, 0, 9600, "");
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.PortList()->count(), 2);
    EXPECT_EQ(dlg.PortList()->itemText(0), "COM1 (/dev/ttyS0) - no permission");
    EXPECT_EQ(dlg.PortList()->itemText(1), "COM2 (/dev/ttyS1)");
    EXPECT_EQ(dlg.PortList()->currentIndex(), 0);  // still the stored choice
    dlg.OnOK();
    // The mark belongs to the shown text only; the device handed back must be the bare path, or it
    // could not be opened later.
    EXPECT_EQ(dlg.Device(), "/dev/ttyS0");
}

TEST(PortTable, DeviceWithoutPermissionIsListedAndMarked)
{
    // A device as the system sets one up: owned by root and a group this user is not in.
    CPtyPair pty;
    const std::string path = pty.SlavePath();
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    } else if (before.st_uid == ::geteuid()) {
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);  // the user's own pty: take the rights away
    }
    // With the other two callbacks left empty, availability and permission are checked on the real
    // device, which is what this test is about.
    SetSerialPortSource({[path] { return std::vector<std::string>{path}; }, {}, {}});
    const std::vector<SerialPortChoice> ports = AvailableSerialPorts(0, "");
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].denied, ::geteuid() != 0);  // root may open anything
    SetSerialPortSource({});
}

TEST_F(ConfigureDialogTest, OkTakesTheChosenPortRateAndDevice)
{
    CConfigureSerialPort dlg(nullptr, -1, -1, "");
    dlg.OnOK();  // before initialisation: nothing happens
    // Zero is also the value of QDialog::Rejected, so it means here that OK has not accepted the
    // dialog.
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_EQ(dlg.PortIndex(), -1);

    dlg.OnInitDialog();
    // The shown text is looked up instead of a fixed row, so the test does not depend on how many
    // ports stand before it.
    dlg.PortList()->setCurrentIndex(dlg.PortList()->findText("COM2 (/dev/ttyS1)"));
    dlg.BaudList()->setCurrentIndex(dlg.BaudList()->findText("57600"));
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.PortIndex(), 1);
    EXPECT_EQ(dlg.BaudRate(), 57600);
    EXPECT_EQ(dlg.Device(), "/dev/ttyS1");
}

TEST_F(ConfigureDialogTest, NoPortAvailableKeepsThePreviousIndex)
{
    // Works because the fixture's callback looks into the set each time it is asked.
    available.clear();
    CConfigureSerialPort dlg(nullptr, -1, 9600, "");
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.PortList()->count(), 0);
    // An empty port list does not block OK: the rate can still be changed, and the index stays as
    // it was passed in.
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.PortIndex(), -1);
    EXPECT_EQ(dlg.BaudRate(), 9600);
}

TEST_F(ConfigureDialogTest, EscapeCancels)
{
    CConfigureSerialPort dlg(nullptr, 1, 9600, "");
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, kBoundMs));
    EXPECT_EQ(dlg.PortList()->currentText(), "COM2 (/dev/ttyS1)");  // initialised when shown
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // Rejected equals the result a fresh dialog starts with, so only the hidden window proves that
    // Escape closed it.
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(ConfigureDialogTest, ATypedDevicePathIsCheckedOnOk)
{
    CPtyPair pty;
    CScriptedUI ui;
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QString typed;
        QString box;  // empty: accepted
    } cases[] = {
        {"a pseudo-terminal", QString::fromStdString(pty.SlavePath()), ""},
        {"no such device", dir.filePath("nothing"), "Failed to open %1\nThere is no such device."},
        {"not a serial port", dir.path(), "Failed to open %1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.Clear();
        CConfigureSerialPort dlg(nullptr, 1, 9600, "");
        dlg.OnInitDialog();
        // The blanks around the path must be trimmed: the expected device and message hold the
        // path without them.
        dlg.PortList()->setEditText("  " + c.typed + " ");
        dlg.OnOK();
        if (c.box.isEmpty()) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(dlg.Device(), c.typed);
            // The fixture's table uses indexes 0 to 3, and the dialog's own index 1 belongs to
            // /dev/ttyS1, so the typed device gets 4.
            EXPECT_EQ(dlg.PortIndex(), 4) << "the first number after the machine's ports";
            EXPECT_TRUE(ui.BoxTexts().isEmpty());
        } else {
            EXPECT_EQ(dlg.result(), 0) << "the dialog stays for a correction";
            ASSERT_EQ(ui.BoxTexts().size(), 1);
            // Only the start is compared, as the row for a folder leaves the reason after the line
            // break open.
            EXPECT_TRUE(ui.BoxTexts()[0].startsWith(c.box.arg(c.typed))) << ui.BoxTexts()[0].toStdString();
            EXPECT_EQ(dlg.Device(), "");
        }
    }
}

TEST(PortTable, AnAdaptersOwnNameIsOfferedNextToItsDevice)
{
    // An adapter as udev names it: a link in a by-id folder to the device node.
    CPtyPair pty;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("serial/by-id"));
    const std::string byId = dir.filePath("serial/by-id/usb-Maker_QMX_Cable_A1B2-if00-port0").toStdString();
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), byId.c_str()), 0);
    SetSerialPortSource({[byId] { return std::vector<std::string>{"/dev/ttyS0", byId}; },
                         [](const std::string& p) { return p != "/dev/ttyS0"; }, {}});
    // The stored path is the node itself, while the table knows the adapter by its link only.
    CConfigureSerialPort dlg(nullptr, -1, 9600, QString::fromStdString(pty.SlavePath()));
    dlg.OnInitDialog();
    QStringList ports;
    for (int i = 0; i < dlg.PortList()->count(); ++i)
        ports << dlg.PortList()->itemText(i);
    // Both entries carry COM2 because they lead to the same device, which sits at index 1 of the
    // table.
    EXPECT_EQ(ports, (QStringList{QString::fromStdString("COM2 (" + byId + ")"),
                                  QString::fromStdString("COM2 (" + pty.SlavePath() + ")")}));
    EXPECT_EQ(dlg.PortList()->currentIndex(), 1) << "the stored path itself, not another name of it";
    dlg.PortList()->setCurrentIndex(0);
    dlg.OnOK();
    EXPECT_EQ(dlg.Device(), QString::fromStdString(byId)) << "Device= keeps the adapter's own name";
    EXPECT_EQ(dlg.PortIndex(), 1);
    SetSerialPortSource({});
}

} // namespace
