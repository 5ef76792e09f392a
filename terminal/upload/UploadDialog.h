// The modal "Upload Data" dialog: format, block size, range and file of one upload. Start
// copies the choice into the upload parameters; the terminal window answers
// WM_UPLOAD_OPTIONS_DIALOG with 1 when the dialog ended that way.
#pragma once
#include "UploadParameters.h"
#include "common/WinMessage.h"
#include "common/WinTypes.h"

#include <QDialog>
#include <QString>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QRadioButton;
class QPushButton;

class CUploadDialog : public CMessageWindow<QDialog> {
public:
    // Answered with a trace line only.
    static constexpr UINT kFinalConstructMessage = WM_USER + 516;

    enum : int {
        IDC_BLOCK_SIZE = 1016, IDC_FIRST_BYTE = 1018, IDC_BROWSE = 1021, IDC_FILE = 1023,
        IDC_BYTE_COUNT = 1027, IDC_BYTES_STORED = 1030, IDC_HELP = 1059,
        IDC_TEXT = 1010, IDC_BINARY = 1011, IDC_ALL = 1014, IDC_RANGE = 1015,
    };

    // deviceType and serialNumber name the default file ("" when the instrument was never identified).
    CUploadDialog(CUploadParameters* parameters, QWidget* parent, const QString& deviceType = {},
                  const QString& serialNumber = {});

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnInitDialog();
    void OnRangeChanged();
    void OnBrowse();
    void OnOK();
    void OnHelp();
    // The name the save dialog offers first.
    QString DefaultFileName() const;

    int m_nFirstByte = 0;
    int m_nByteCount = 0;
    QString m_strBytesStored;
    int m_nBlockSize = 0;
    int m_nFormat = 0;
    int m_nRangeChoice = 1;
    QString m_strFilePath;
    QString m_strFileName;

    QLineEdit* Edit(int id) const;
    QRadioButton* Radio(int id) const;
    QLabel* BytesStoredLabel() const { return m_pBytesStored; }
    QPushButton* StartButton() const { return m_pStart; }

private:
    // Controls to members (false when a number field holds no integer) and back.
    bool SaveControls();
    void LoadControls();

    CUploadParameters* m_pParameters;
    QString m_strDeviceType;
    QString m_strSerialNumber;
    QButtonGroup* m_pFormatGroup;
    QButtonGroup* m_pRangeGroup;
    QLineEdit* m_pBlockSize;
    QLineEdit* m_pFirstByte;
    QLineEdit* m_pByteCount;
    QLineEdit* m_pFile;
    QLabel* m_pBytesStored;
    QPushButton* m_pStart;
};
