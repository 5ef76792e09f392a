// The modal "Serial Port Configuration" dialog: the machine's available serial ports and the
// baud rates the instrument speaks. The caller runs it with exec() and, on QDialog::Accepted,
// reads PortIndex(), BaudRate() and Device().
#pragma once
#include "common/WinTypes.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QShowEvent;

class CConfigureSerialPort : public QDialog {
    Q_OBJECT
public:
    // portIndex / baudRate: the current values, -1 when none; device: the stored device path
    // (empty when none). COM n is port index n-1.
    CConfigureSerialPort(QWidget* parent, int portIndex, int baudRate, const QString& device);

    int PortIndex() const { return m_nPortIndex; }
    int BaudRate() const { return m_nBaudRate; }
    QString Device() const { return m_strDevice; }

    // Probes the ports and fills and preselects both lists; runs once, when first shown.
    void OnInitDialog();
    // Takes the selections and closes with OK; does nothing before OnInitDialog.
    void OnOK();

    QComboBox* PortList() const { return m_pPortList; }
    QComboBox* BaudList() const { return m_pBaudList; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    int m_nPortIndex;
    int m_nBaudRate;
    QString m_strDevice;
    BOOL m_bInitialised = FALSE;
    QComboBox* m_pPortList = nullptr;
    QComboBox* m_pBaudList = nullptr;
};
