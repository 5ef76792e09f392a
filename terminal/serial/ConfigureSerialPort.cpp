#include "ConfigureSerialPort.h"

#include <QComboBox>
#include <QShowEvent>

CConfigureSerialPort::CConfigureSerialPort(QWidget* parent, int portIndex, int baudRate, const QString& device)
    : QDialog(parent), m_nPortIndex(portIndex), m_nBaudRate(baudRate), m_strDevice(device)
{
    setWindowTitle(QStringLiteral("Serial Port Configuration"));
    m_pPortList = new QComboBox(this);
    m_pBaudList = new QComboBox(this);
}

void CConfigureSerialPort::OnInitDialog() { m_bInitialised = TRUE; }

void CConfigureSerialPort::OnOK()
{
    if (m_bInitialised)
        accept();
}

void CConfigureSerialPort::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}
