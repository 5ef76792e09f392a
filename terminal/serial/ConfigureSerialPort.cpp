#include "ConfigureSerialPort.h"

#include "PortTable.h"
#include "SerialDevice.h"
#include "common/Trace.h"
#include "common/UserInterface.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace {
// The rates in the order the list shows them.
constexpr int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 33600, 38400, 57600, 115200};
constexpr int kPathRole = Qt::UserRole + 1;
}

CConfigureSerialPort::CConfigureSerialPort(QWidget* parent, int portIndex, int baudRate, const QString& device)
    : QDialog(parent), m_nPortIndex(portIndex), m_nBaudRate(baudRate), m_strDevice(device)
{
    setWindowTitle(QStringLiteral("Serial Port Configuration"));
    m_pPortList = new QComboBox(this);
    m_pBaudList = new QComboBox(this);
    m_pPortList->setMinimumContentsLength(40);
    // A device the list does not show (a pseudo-terminal, a link of the user's own, a device
    // the machine lists late) can be typed; OK checks it.
    m_pPortList->setEditable(true);
    m_pPortList->setInsertPolicy(QComboBox::NoInsert);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CConfigureSerialPort::OnOK);

    auto* grid = new QGridLayout(this);
    auto* portLabel = new QLabel(QStringLiteral("&Port:"), this);
    auto* baudLabel = new QLabel(QStringLiteral("&Baud:"), this);
    portLabel->setBuddy(m_pPortList);
    baudLabel->setBuddy(m_pBaudList);
    m_pPortList->lineEdit()->setAccessibleName(QStringLiteral("Port"));
    grid->addWidget(portLabel, 0, 0);
    grid->addWidget(m_pPortList, 0, 1);
    grid->addWidget(baudLabel, 1, 0);
    grid->addWidget(m_pBaudList, 1, 1);
    grid->addWidget(ok, 2, 1, Qt::AlignRight);
}

void CConfigureSerialPort::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CConfigureSerialPort::OnInitDialog()
{
    m_pBaudList->clear();
    for (int rate : kBaudRates)
        m_pBaudList->addItem(QString::number(rate), rate);

    m_pPortList->clear();
    const std::string device = m_strDevice.toStdString();
    int selected = -1, sameDevice = -1;
    for (const SerialPortChoice& port : AvailableSerialPorts(m_nPortIndex, device)) {
        QString text = QString::fromStdString(SerialPortName(port.index, port.path));
        // Listed so the user sees the port is there, marked so the failure to open is no surprise.
        if (port.denied)
            text += QStringLiteral(" - no permission");
        m_pPortList->addItem(text, port.index);
        m_pPortList->setItemData(m_pPortList->count() - 1, QString::fromStdString(port.path), kPathRole);
        // A stored device picks its own entry (the very path first, then one naming the same
        // device); without one the index does.
        if (device.empty() ? port.index == m_nPortIndex && selected < 0 : port.path == device)
            selected = m_pPortList->count() - 1;
        else if (!device.empty() && selected < 0 && sameDevice < 0 && SameSerialDevice(port.path, device))
            sameDevice = m_pPortList->count() - 1;
    }
    if (selected < 0)
        selected = sameDevice;
    if (m_pPortList->count() > 0)
        m_pPortList->setCurrentIndex(selected >= 0 ? selected : 0);

    int baudItem = m_pBaudList->findData(m_nBaudRate);
    m_pBaudList->setCurrentIndex(baudItem >= 0 ? baudItem : 0);

    m_bInitialised = TRUE;
}

void CConfigureSerialPort::OnOK()
{
    TRACE("CConfigureSerialPort::OnOK()\n");
    if (!m_bInitialised)
        return;
    const QString text = m_pPortList->currentText().trimmed();
    const int item = text.isEmpty() ? m_pPortList->currentIndex() : m_pPortList->findText(text, Qt::MatchExactly);
    if (item >= 0) {
        m_nPortIndex = m_pPortList->itemData(item).toInt();
        m_strDevice = m_pPortList->itemData(item, kPathRole).toString();
    } else if (!text.isEmpty()) {
        // A typed path: it must open as a serial port now, or the user hears why not and
        // may correct it.
        const std::string path = text.toStdString();
        CSerialDevice probe;
        const int error = probe.Open(path);
        probe.Close();
        if (error != 0) {
            AfxMessageBox(QStringLiteral("Failed to open %1\n%2").arg(text, QString::fromStdString(CSerialDevice::OpenFailureText(error))),
                          MB_OK);
            return;
        }
        m_nPortIndex = SerialPortIndexFor(path, m_nPortIndex);
        m_strDevice = text;
    }
    if (m_pBaudList->currentIndex() >= 0)
        m_nBaudRate = m_pBaudList->currentData().toInt();
    accept();
}
