// The maker's ready-made dialog for the diagnostics settings: log file path, logging on/off
// and level 0 to 2.
#pragma once
#include "common/WinTypes.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace QMBuildDlg {

struct SDiagnosticsDlgParamaters {
    SDiagnosticsDlgParamaters() = default;
    virtual ~SDiagnosticsDlgParamaters() = default;
    QString strAppName;
    QString strPath;
    BOOL bLogDiagnostics = TRUE;
    int nLevel = 2;
};

class CDiagnosticsDlg : public QDialog {
public:
    CDiagnosticsDlg(SDiagnosticsDlgParamaters& params, QWidget* parent = nullptr);

    // Runs the dialog modally; 1 when confirmed, and then params holds the new values.
    // Any other result leaves params as it was.
    static int DisplayDialog(SDiagnosticsDlgParamaters& params, QWidget* parent = nullptr);

    // The controls, for keyboard-free use (object names "path", "logging", "level").
    QLineEdit* PathEdit() const { return m_pPath; }
    QCheckBox* LoggingCheck() const { return m_pLogging; }
    QSpinBox* LevelSpin() const { return m_pLevel; }

    void accept() override;

private:
    void Browse();

    SDiagnosticsDlgParamaters& m_params;
    QLineEdit* m_pPath;
    QCheckBox* m_pLogging;
    QSpinBox* m_pLevel;
};

} // namespace QMBuildDlg
