/*
 * Lets the user edit the log path, the logging switch and the level in a modal dialog that works
 * on the caller's parameter struct. The constructor copies the struct into the widgets, and accept
 * copies the widgets back once the input has passed its check. The struct is held by reference and
 * must therefore outlive the dialog; DisplayDialog meets this by keeping the dialog on its own
 * stack.
 */
#include "DiagnosticsDlg.h"

#include "common/UserInterface.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace QMBuildDlg {

CDiagnosticsDlg::CDiagnosticsDlg(SDiagnosticsDlgParamaters& params, QWidget* parent)
    : QDialog(parent), m_params(params)
{
    setWindowTitle(params.strAppName.isEmpty() ? QStringLiteral("Diagnostics")
                                               : params.strAppName + QStringLiteral(" Diagnostics"));
    setModal(true);

    m_pPath = new QLineEdit(params.strPath, this);
    m_pPath->setObjectName(QStringLiteral("path"));
    m_pPath->setMinimumWidth(320);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
    connect(browse, &QPushButton::clicked, this, &CDiagnosticsDlg::Browse);
    // Created without a parent; addRow further down hands it to the form, which takes ownership.
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_pPath);
    pathRow->addWidget(browse);

    m_pLogging = new QCheckBox(QStringLiteral("&Log diagnostics"), this);
    m_pLogging->setObjectName(QStringLiteral("logging"));
    m_pLogging->setChecked(params.bLogDiagnostics != FALSE);

    m_pLevel = new QSpinBox(this);
    m_pLevel->setObjectName(QStringLiteral("level"));
    // Left to itself, QSpinBox would clamp -1 to 0, the least detailed level, so the value is
    // mapped explicitly: -1 and 7 both show as 2.
    m_pLevel->setRange(0, 2);
    // A level outside 0..2 read from the settings is shown as the most detailed one.
    m_pLevel->setValue(params.nLevel >= 0 && params.nLevel <= 2 ? params.nLevel : 2);
    m_pLevel->setToolTip(QStringLiteral("0: failures only, 2: every routine event"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK runs the checking override, while Cancel goes straight to QDialog::reject and so never
    // writes to m_params.
    connect(buttons, &QDialogButtonBox::accepted, this, &CDiagnosticsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    // A row of two widgets gets no buddy from the form: the label names the path itself, so
    // that its "&" marks Alt+F instead of showing.
    auto* pathLabel = new QLabel(QStringLiteral("Log &file:"), this);
    pathLabel->setBuddy(m_pPath);
    form->addRow(pathLabel, pathRow);
    form->addRow(QString(), m_pLogging);
    form->addRow(QStringLiteral("Le&vel:"), m_pLevel);
    form->addRow(buttons);
}

void CDiagnosticsDlg::Browse()
{
    FileDialogRequest r;
    r.save = true;
    r.title = QStringLiteral("Diagnostics Log File");
    r.initialDir = QFileInfo(m_pPath->text()).absolutePath();
    r.initialName = m_pPath->text();
    r.filter = QStringLiteral("Text Files (*.txt);;All Files (*)");
    r.overwritePrompt = false;  // the log is appended to
    // No path in the result leaves the field as it was. A chosen one only fills the field;
    // m_params changes in accept.
    if (auto path = UI().FileDialog(this, r))
        m_pPath->setText(*path);
}

void CDiagnosticsDlg::accept()
{
    const QString path = m_pPath->text().trimmed();
    // An empty path is refused only while logging is ticked. Returning without QDialog::accept
    // keeps the dialog open with the entries intact.
    if (path.isEmpty() && m_pLogging->isChecked()) {
        UI().MessageBox(this, QStringLiteral("Please enter the path of the log file."), windowTitle(),
                        MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    m_params.strPath = path;
    m_params.bLogDiagnostics = m_pLogging->isChecked() ? TRUE : FALSE;
    m_params.nLevel = m_pLevel->value();
    // Comes after the parameters are stored, because it ends exec and the caller then reads them.
    QDialog::accept();
}

int CDiagnosticsDlg::DisplayDialog(SDiagnosticsDlgParamaters& params, QWidget* parent)
{
    CDiagnosticsDlg dlg(params, parent);
    return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

} // namespace QMBuildDlg
