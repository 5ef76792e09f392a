#include "AboutDlg.h"

#include "terminal/res/resource.h"

#include <QPainter>
#include <QPixmap>

#include "terminal/res/Corvane.xpm"

namespace {
struct Contact {
    const char* label;
    const char* value;
    WORD labelId;
    WORD valueId;
};
// Build creates a label and a value for each entry, but places the labels one by one: a new entry
// also needs its own PosBelow line there.
const Contact kContacts[] = {
    {"web:", "www.qmx-instruments.example", IDC_ABOUT_WEB_LABEL, IDC_ABOUT_WEB_VALUE},
    {"email:", "support@qmx-instruments.example", IDC_ABOUT_EMAIL_LABEL, IDC_ABOUT_EMAIL_VALUE},
    {"voice:", "+1 555 0100 640", IDC_ABOUT_VOICE_LABEL, IDC_ABOUT_VOICE_VALUE},
    {"fax:", "+1 555 0100 641", IDC_ABOUT_FAX_LABEL, IDC_ABOUT_FAX_VALUE},
};
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE | SS_LEFT;
} // namespace

QString CAboutDlg::NoticeLine(int year)
{
    return QStringLiteral("Copyright (C) %1 QMX Instruments. All rights reserved.").arg(year);
}

std::unique_ptr<CBuildDlg> CAboutDlg::Build(int year)
{
    auto b = std::make_unique<CBuildDlg>(1024, 512);
    b->SetDlg(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, QString(), 0, 0, 0, 0);

    // Name and notice get this width, and a contact's label and value share it. If the notice
    // measures 200 and the label 24, lineWidth is 208, labelWidth 32 and each value 176 wide.
    const int lineWidth = b->FindExtent(NoticeLine(year)) + 8;
    b->SetControl(kStatic, kStaticAtom, IDC_ABOUT_NAME, QString(), lineWidth, 10, 0, 0);
    b->SetControl(kStatic, kStaticAtom, IDC_ABOUT_NOTICE, QString(), lineWidth, 10, 0, 0);

    const int labelWidth = b->FindExtent("voice:") + 8;
    for (const Contact& c : kContacts) {
        b->SetControl(kStatic, kStaticAtom, c.labelId, QString::fromLatin1(c.label), labelWidth, 10, 0, 0);
        b->SetControl(kStatic, kStaticAtom, c.valueId, QString::fromLatin1(c.value), lineWidth - labelWidth, 10, 0, 0);
    }
    b->SetControl(WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, kButtonAtom, IDOK, QStringLiteral("OK"), 42, 14, 0, 0);

    // The controls were created at 0, 0 and are placed from top to bottom, each against one placed
    // before it, so the order of these lines matters.
    b->SetY(20, IDC_ABOUT_NAME);
    b->PosBelow(IDC_ABOUT_NOTICE, IDC_ABOUT_NAME, 0, 3);
    b->PosBelow(IDC_ABOUT_WEB_LABEL, IDC_ABOUT_NOTICE, 6, 3);
    b->PosBelow(IDC_ABOUT_EMAIL_LABEL, IDC_ABOUT_WEB_LABEL, 0, 3);
    b->PosBelow(IDC_ABOUT_VOICE_LABEL, IDC_ABOUT_EMAIL_LABEL, 6, 3);
    b->PosBelow(IDC_ABOUT_FAX_LABEL, IDC_ABOUT_VOICE_LABEL, 0, 3);
    for (const Contact& c : kContacts)
        b->PosRight(c.valueId, c.labelId, 0, 1);
    // Needs the fax value in its place, so it follows the loop.
    b->PosBelow(IDOK, IDC_ABOUT_FAX_VALUE, 8, 3);
    b->AlignX(IDOK, IDC_ABOUT_NOTICE, ALIGN_CENTER);
    b->SetMargins(8, 6);
    return b;
}

CAboutDlg::CAboutDlg(CBuildDlg& builder, QWidget* parent, const QString& appName, const QString& versionText, int year)
    : CDynDlg(builder, parent), m_strAppName(appName), m_strVersionText(versionText), m_nYear(year)
{
}

void CAboutDlg::OnInitDialog()
{
    setWindowTitle(m_strAppName);
    QString name = m_strAppName;
    // "Corvane" with version text "2.1" shows as "Corvane, 2.1"; without a version text the name
    // stands alone, with no comma.
    if (!m_strVersionText.isEmpty())
        name += QStringLiteral(", ") + m_strVersionText;
    SetDlgItemText(IDC_ABOUT_NAME, name);
    SetDlgItemText(IDC_ABOUT_NOTICE, NoticeLine(m_nYear));
}

void CAboutDlg::paintEvent(QPaintEvent* e)
{
    // The base paints first, so that the icon lies on top of what it draws.
    CDynDlg::paintEvent(e);
    QPainter p(this);
    p.drawPixmap(8, 6, QPixmap(corvane_xpm));
}

void ShowAboutBox(QWidget* parent, const QString& appName, const QString& versionText, int year)
{
    std::unique_ptr<CBuildDlg> builder = CAboutDlg::Build(year);
    CAboutDlg dlg(*builder, parent, appName, versionText, year);
    dlg.DoModal();
}
