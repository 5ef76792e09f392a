/*
 * Collects a dialog layout in font-based dialog units, then turns it into a fixed-size Qt dialog.
 * Callers add controls to the builder, measure text and place controls relative to one another,
 * and the CDynDlg constructor reads the result once to create pixel-sized child widgets. Builder
 * changes made after that do not reach the dialog. Both halves take their scale from the
 * application font, so it should stay the same between measuring and construction.
 */
#include "BuildDlg.h"

#include <QFontMetrics>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace {
// Dialog base units of the application font: 4 horizontal units per average character width,
// 8 vertical units per line height.
int BaseX() { return std::max(1, QFontMetrics(QApplication::font()).averageCharWidth()); }
int BaseY() { return std::max(1, QFontMetrics(QApplication::font()).height()); }
} // namespace

CBuildDlg::CBuildDlg(UINT, UINT) {}
CBuildDlg::~CBuildDlg() = default;

void CBuildDlg::SetDlg(DWORD style, const QString& title, int, int, int cx, int cy)
{
    m_dwStyle = style;
    m_strTitle = title;
    m_nCx = cx;
    m_nCy = cy;
}

void CBuildDlg::SetControl(DWORD style, WORD classAtom, WORD id, const QString& text, int cx, int cy, int x, int y)
{
    m_controls.push_back({style, classAtom, id, text, cx, cy, x, y});
}

int CBuildDlg::FindExtent(const char* text) const
{
    return FindExtent(QString::fromLatin1(text ? text : ""));
}

int CBuildDlg::FindExtent(const QString& text) const
{
    const int px = QFontMetrics(QApplication::font()).horizontalAdvance(text);
    // Rounds up so the text still fits after DluToPixelsX truncates. With a base of 7, 50 px gives
    // (200 + 6) / 7 = 29 units, which converts back to 50 px; 28 units would give only 49.
    return (px * 4 + BaseX() - 1) / BaseX();
}

CBuildDlg::Control* CBuildDlg::Find(WORD id)
{
    auto it = std::find_if(m_controls.begin(), m_controls.end(), [id](const Control& c) { return c.id == id; });
    // With duplicate ids, the control added first wins.
    return it == m_controls.end() ? nullptr : &*it;
}

const CBuildDlg::Control* CBuildDlg::FindControl(WORD id) const
{
    return const_cast<CBuildDlg*>(this)->Find(id);
}

void CBuildDlg::SetY(int y, WORD id)
{
    if (Control* c = Find(id))
        c->y = y;
}

void CBuildDlg::PosBelow(WORD id, WORD refId, int gap, int spacing)
{
    Control* c = Find(id);
    const Control* r = Find(refId);
    if (c && r) {
        c->x = r->x;
        // Uses the reference's position as it is now, so place the reference first; moving it
        // later does not drag this control along. A reference at y 10 with height 14 and gap 4
        // gives y 28.
        c->y = r->y + r->cy + gap + spacing;
    }
}

void CBuildDlg::PosRight(WORD id, WORD refId, int gap, int spacing)
{
    Control* c = Find(id);
    const Control* r = Find(refId);
    if (c && r) {
        c->x = r->x + r->cx + gap + spacing;
        c->y = r->y;
    }
}

void CBuildDlg::AlignX(WORD id, WORD refId, int mode)
{
    Control* c = Find(id);
    const Control* r = Find(refId);
    if (!c || !r)
        return;
    switch (mode) {
    case ALIGN_RIGHT: c->x = r->x + r->cx - c->cx; break;
    case ALIGN_CENTER: c->x = r->x + (r->cx - c->cx) / 2; break;
    default: c->x = r->x; break;
    }
}

void CBuildDlg::SetMargins(int cx, int cy)
{
    m_nMarginX = cx;
    m_nMarginY = cy;
}

int CBuildDlg::Width() const
{
    // A positive explicit size is returned as is, with no margins added; zero or less means fit to
    // the controls.
    if (m_nCx > 0)
        return m_nCx;
    int right = 0;
    for (const Control& c : m_controls)
        right = std::max(right, c.x + c.cx);
    // Doubled because the dialog shifts every control by one margin, leaving the second as space
    // on the far side.
    return right + 2 * m_nMarginX;
}

int CBuildDlg::Height() const
{
    if (m_nCy > 0)
        return m_nCy;
    int bottom = 0;
    for (const Control& c : m_controls)
        bottom = std::max(bottom, c.y + c.cy);
    return bottom + 2 * m_nMarginY;
}

CDynDlg::CDynDlg(CBuildDlg& builder, QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(builder.Title());
    for (const CBuildDlg::Control& c : builder.Controls()) {
        QWidget* w = nullptr;
        if (c.classAtom == kButtonAtom) {
            auto* b = new QPushButton(c.text, this);
            if (c.id == IDOK) {
                b->setDefault(true);
                // Only IDOK and IDCANCEL close the dialog; other buttons get no handler here.
                connect(b, &QPushButton::clicked, this, &QDialog::accept);
            } else if (c.id == IDCANCEL) {
                connect(b, &QPushButton::clicked, this, &QDialog::reject);
            }
            w = b;
        } else {
            auto* l = new QLabel(c.text, this);
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
            w = l;
        }
        // This tag is what GetDlgItem searches for.
        w->setProperty("ctrlId", static_cast<int>(c.id));
        w->setGeometry(DluToPixelsX(c.x + builder.MarginX()), DluToPixelsY(c.y + builder.MarginY()),
                       DluToPixelsX(c.cx), DluToPixelsY(c.cy));
    }
    setFixedSize(DluToPixelsX(builder.Width()), DluToPixelsY(builder.Height()));
}

CDynDlg::~CDynDlg() = default;

QWidget* CDynDlg::GetDlgItem(WORD id) const
{
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->property("ctrlId").toInt() == id)
            return w;
    return nullptr;
}

void CDynDlg::SetDlgItemText(WORD id, const QString& text)
{
    QWidget* w = GetDlgItem(id);
    // An unknown id yields a null widget, which qobject_cast passes through as null, so the call
    // does nothing.
    if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* b = qobject_cast<QPushButton*>(w))
        b->setText(text);
}

QString CDynDlg::GetDlgItemText(WORD id) const
{
    QWidget* w = GetDlgItem(id);
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    return {};
}

// Multiplying before dividing keeps the fraction until the end: 29 units at base 7 is 203 / 4 = 50
// px.
int CDynDlg::DluToPixelsX(int dlu) const { return dlu * BaseX() / 4; }
int CDynDlg::DluToPixelsY(int dlu) const { return dlu * BaseY() / 8; }

void CDynDlg::showEvent(QShowEvent* e)
{
    if (!m_bInitialised) {
        // Set before the call so that a nested show event cannot run the initialisation twice;
        // hiding and reshowing does not repeat it either.
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(e);
}
