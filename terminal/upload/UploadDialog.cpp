/*
 * Runs the options dialog of one upload, from building the controls to handing over the choice.
 * The values live twice, in the widgets and in members: LoadControls pushes members to widgets and
 * SaveControls pulls them back, so a reload has to be preceded by a save or typed text is lost.
 * The constructor connects the signals and has the defaults filled in; the handlers then work on
 * the members. The upload parameters are written in OnOK alone, so a cancelled dialog leaves them
 * as they were.
 */
#include "UploadDialog.h"

#include "common/Clock.h"
#include "common/Trace.h"
#include "common/UserInterface.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
// The validator lets through digits only, so no sign can be typed, but an empty field passes it
// and SaveControls still has to check the conversion. The id becomes the object name by which Edit
// finds the widget.
QLineEdit* DigitsEdit(QWidget* parent, int id)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    return e;
}
} // namespace

CUploadDialog::CUploadDialog(CUploadParameters* parameters, QWidget* parent, const QString& deviceType,
                             const QString& serialNumber)
    : CMessageWindow<QDialog>(parent), m_pParameters(parameters), m_strDeviceType(deviceType), m_strSerialNumber(serialNumber)
{
    setWindowTitle(QStringLiteral("Upload Data"));
    auto* layout = new QVBoxLayout(this);

    // Every control has a key of its own; an edit is named by its label or its group.
    auto* format = new QGroupBox(QStringLiteral("Upload format"), this);
    auto* formatLayout = new QHBoxLayout(format);
    m_pFormatGroup = new QButtonGroup(this);
    // The id serves both as object name and as button id in the group, so Radio(id), checkedId()
    // and button(id) all mean the same control.
    for (auto [id, text] : {std::pair{IDC_TEXT, "&Text"}, std::pair{IDC_BINARY, "&Binary"}}) {
        auto* r = new QRadioButton(QString::fromLatin1(text), format);
        r->setObjectName(QString::number(id));
        m_pFormatGroup->addButton(r, id);
        formatLayout->addWidget(r);
    }
    layout->addWidget(format);

    auto* block = new QGroupBox(QStringLiteral("Bloc&k size [bytes]"), this);
    auto* blockLayout = new QHBoxLayout(block);
    m_pBlockSize = DigitsEdit(block, IDC_BLOCK_SIZE);
    blockLayout->addWidget(m_pBlockSize);
    layout->addWidget(block);

    auto* range = new QGroupBox(QStringLiteral("Upload range"), this);
    auto* rangeLayout = new QGridLayout(range);
    m_pBytesStored = new QLabel(range);
    rangeLayout->addWidget(m_pBytesStored, 0, 0, 1, 2);
    m_pRangeGroup = new QButtonGroup(this);
    // Row 0 holds the label over both columns; the two choices take rows 1 and 2, the labelled
    // edits rows 3 and 4.
    int row = 1;
    for (auto [id, text] : {std::pair{IDC_ALL, "Upload &all data"}, std::pair{IDC_RANGE, "Upload by address &range"}}) {
        auto* r = new QRadioButton(QString::fromLatin1(text), range);
        r->setObjectName(QString::number(id));
        m_pRangeGroup->addButton(r, id);
        rangeLayout->addWidget(r, row++, 0, 1, 2);
    }
    m_pFirstByte = DigitsEdit(range, IDC_FIRST_BYTE);
    m_pByteCount = DigitsEdit(range, IDC_BYTE_COUNT);
    auto* firstLabel = new QLabel(QStringLiteral("B&eginning with byte #"), range);
    auto* countLabel = new QLabel(QStringLiteral("&Number of bytes to upload"), range);
    // The edits have no caption of their own: the buddy makes the shortcut in the label move the
    // focus to its edit.
    firstLabel->setBuddy(m_pFirstByte);
    countLabel->setBuddy(m_pByteCount);
    rangeLayout->addWidget(firstLabel, row, 0);
    rangeLayout->addWidget(m_pFirstByte, row++, 1);
    rangeLayout->addWidget(countLabel, row, 0);
    rangeLayout->addWidget(m_pByteCount, row++, 1);
    layout->addWidget(range);

    auto* file = new QGroupBox(QStringLiteral("Upload &file"), this);
    auto* fileLayout = new QHBoxLayout(file);
    m_pFile = new QLineEdit(file);
    m_pFile->setObjectName(QString::number(IDC_FILE));
    m_pFile->setReadOnly(true);
    auto* browse = new QPushButton(QStringLiteral("Bro&wse..."), file);
    browse->setObjectName(QString::number(IDC_BROWSE));
    fileLayout->addWidget(m_pFile);
    fileLayout->addWidget(browse);
    layout->addWidget(file);

    auto* buttons = new QHBoxLayout;
    m_pStart = new QPushButton(QStringLiteral("&Start"), this);
    m_pStart->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    help->setObjectName(QString::number(IDC_HELP));
    buttons->addWidget(m_pStart);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);

    // idClicked follows a click, not setChecked, so LoadControls can set the buttons without
    // running these handlers.
    connect(m_pFormatGroup, &QButtonGroup::idClicked, this, [this] { SaveControls(); });
    connect(m_pRangeGroup, &QButtonGroup::idClicked, this, [this] { OnRangeChanged(); });
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_pStart, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });
    // Comes last because LoadControls touches the edits, the label and both button groups, which
    // must exist by then.
    OnInitDialog();
}

// Looks an edit up by its decimal id; null when no edit carries that id.
QLineEdit* CUploadDialog::Edit(int id) const { return findChild<QLineEdit*>(QString::number(id)); }
QRadioButton* CUploadDialog::Radio(int id) const { return findChild<QRadioButton*>(QString::number(id)); }

LRESULT CUploadDialog::WindowProc(UINT message, WPARAM, LPARAM)
{
    if (message != kFinalConstructMessage)
        return 0;
    TRACE("CUploadDialog::OnFinalConstruct\n");
    return 1;
}

void CUploadDialog::OnInitDialog()
{
    const int stored = m_pParameters ? m_pParameters->m_nBytesStored : 0;
    // The range choice is not set here and keeps its initial 1, so the dialog opens on the address
    // range. With 5000 bytes stored it shows first byte 0 and count 5000, the same bytes that
    // "Upload all data" would take.
    m_nFirstByte = 0;
    // All the bytes stored: one less would silently leave the last byte behind.
    m_nByteCount = stored;
    m_strBytesStored = QStringLiteral("Instrument reports %1 bytes used").arg(stored);
    m_nBlockSize = CUploadParameters::kDefaultBlockSize;
    m_nFormat = CUploadParameters::FORMAT_BINARY;
    LoadControls();
}

bool CUploadDialog::SaveControls()
{
    struct Field {
        QLineEdit* edit;
        int* value;
    };
    // The loop goes on after a bad field: the good ones are still stored, while only the first bad
    // one is reported and gets the focus.
    bool ok = true;
    for (Field f : {Field{m_pFirstByte, &m_nFirstByte}, Field{m_pByteCount, &m_nByteCount},
                    Field{m_pBlockSize, &m_nBlockSize}}) {
        bool isInt = false;
        // Fails on an empty field and on digits beyond int, for example 2147483648.
        const int v = f.edit->text().toInt(&isInt);
        if (isInt) {
            *f.value = v;
        } else if (ok) {
            // A field that does not hold an integer keeps its value.
            UI().MessageBox(this, QStringLiteral("Please enter an integer."), MessageBoxTitle(), MB_OK | MB_ICONEXCLAMATION);
            f.edit->setFocus();
            ok = false;
        }
    }
    // Without a checked button checkedId() is -1, which counts as binary here and as a range
    // below.
    m_nFormat = m_pFormatGroup->checkedId() == IDC_TEXT ? CUploadParameters::FORMAT_TEXT : CUploadParameters::FORMAT_BINARY;
    m_nRangeChoice = m_pRangeGroup->checkedId() == IDC_ALL ? 0 : 1;
    return ok;
}

void CUploadDialog::LoadControls()
{
    m_pFirstByte->setText(QString::number(m_nFirstByte));
    m_pByteCount->setText(QString::number(m_nByteCount));
    m_pBlockSize->setText(QString::number(m_nBlockSize));
    m_pBytesStored->setText(m_strBytesStored);
    m_pFormatGroup->button(m_nFormat == CUploadParameters::FORMAT_TEXT ? IDC_TEXT : IDC_BINARY)->setChecked(true);
    m_pRangeGroup->button(m_nRangeChoice == 0 ? IDC_ALL : IDC_RANGE)->setChecked(true);
    m_pFile->setText(m_strFilePath);
    // The address fields can be edited only under choice 1; OnRangeChanged applies the same rule
    // after a click.
    m_pFirstByte->setEnabled(m_nRangeChoice == 1);
    m_pByteCount->setEnabled(m_nRangeChoice == 1);
}

void CUploadDialog::OnRangeChanged()
{
    // The result is not needed: the new range choice is taken over even when a number field was
    // refused.
    SaveControls();
    m_pFirstByte->setEnabled(m_nRangeChoice == 1);
    m_pByteCount->setEnabled(m_nRangeChoice == 1);
}

QString CUploadDialog::DefaultFileName() const
{
    QString profile = qEnvironmentVariable("USERPROFILE");
    if (profile.isEmpty())
        profile = QDir::homePath();
    // Type A with serial number 42 gives A_42_, then the local day as year, month and day, then
    // .XML, all in the user's profile folder.
    return profile + QLatin1Char('/') + m_strDeviceType + QLatin1Char('_') + m_strSerialNumber + QLatin1Char('_')
        + Clock().LocalNow().toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".XML");
}

void CUploadDialog::OnBrowse()
{
    FileDialogRequest request;
    request.save = true;
    request.initialName = DefaultFileName();
    request.filter = QStringLiteral("XML files (*.xml)");
    request.defaultSuffix = QStringLiteral("XML");
    request.overwritePrompt = true;
    const std::optional<QString> chosen = UI().FileDialog(this, request);
    // A dismissed file dialog leaves the path and name chosen earlier in place.
    if (!chosen || chosen->isEmpty())
        return;
    // Saved first, because LoadControls below would otherwise put the old numbers back over the
    // typed ones. A field refused here is reported and then shows its last good value again.
    SaveControls();
    m_strFilePath = *chosen;
    m_strFileName = QFileInfo(*chosen).fileName();
    LoadControls();
}

void CUploadDialog::OnOK()
{
    TRACE("CUploadDialog::OnOK()\n");
    if (!SaveControls())
        return;
    if (m_strFilePath.isEmpty()) {
        UI().MessageBox(this, QStringLiteral("Please select a file."), QStringLiteral("Upload Options"), MB_OK);
        // Choosing a file does not start the upload by itself: the handler returns, and Start has
        // to be pressed again.
        OnBrowse();
        return;
    }
    // A path cut to fit would name another file: refuse it rather than write there.
    if (m_strFilePath.toLocal8Bit().size() >= CUploadParameters::kMaxPath) {
        // The limit counts bytes of the local encoding, not characters, and includes the
        // terminator: 259 bytes fit, 260 are refused.
        UI().MessageBox(this, QStringLiteral("The file path is too long."), QStringLiteral("Upload Options"), MB_OK);
        return;
    }
    const bool uploadAll = m_pRangeGroup->checkedId() == IDC_ALL;
    m_pParameters->m_nFormat = m_pFormatGroup->checkedId() == IDC_TEXT ? 0 : 1;
    TRACE("CUploadDialog::OnOK: radioRawHex = %d, radioUploadAllData = %d\n", m_pParameters->m_nFormat, uploadAll ? 1 : 0);
    m_pParameters->m_nBlockSize = m_nBlockSize;
    if (uploadAll) {
        m_pParameters->m_nFirstByte = 0;
        // The last byte is inclusive: 1000 stored bytes give the range 0 to 999.
        m_pParameters->m_nLastByte = m_pParameters->m_nBytesStored - 1;
    } else {
        m_pParameters->m_nFirstByte = m_nFirstByte;
        // Inclusive as well: first byte 100 and count 50 give 149. A count of 0 gives one less
        // than the first byte, which the worker's RequestedBytes turns into a total of 0. The sum
        // is made in 64 bits and capped, so it cannot wrap to a negative number.
        m_pParameters->m_nLastByte = static_cast<int>(
            std::min<long long>(static_cast<long long>(m_nFirstByte) + m_nByteCount - 1, 0x7FFFFFFF));
    }
    const QByteArray path = m_strFilePath.toLocal8Bit();
    const QByteArray name = m_strFileName.toLocal8Bit();
    m_pParameters->SetFile(path.constData(), name.constData());
    // Follows the last write to the parameters, because the worker reads them as soon as the
    // dialog has returned.
    accept();
}

void CUploadDialog::OnHelp()
{
    UI().MessageBox(this, QStringLiteral("Help is not implemented yet for the Upload dialog."), MessageBoxTitle(), MB_OK);
}
