// The maker's in-memory dialog builder: a dialog is described by its style and a list of
// controls with sizes in dialog units, placed relative to each other; CDynDlg turns the
// description into a modal Qt dialog.
#pragma once
#include "common/WinTypes.h"

#include <QDialog>
#include <QString>
#include <vector>

using WORD = unsigned short;

// The styles the builder is given (kept for the record; the Qt dialog is always modal).
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD DS_MODALFRAME = 0x80u;
constexpr DWORD SS_LEFT = 0x0u;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1u;
constexpr WORD kButtonAtom = 0x80;
constexpr WORD kStaticAtom = 0x82;

// AlignX modes.
enum : int { ALIGN_LEFT = 1, ALIGN_RIGHT = 2, ALIGN_CENTER = 4 };

class CBuildDlg {
public:
    struct Control {
        DWORD style;
        WORD classAtom;
        WORD id;
        QString text;
        int cx, cy, x, y;  // dialog units, before the margins
    };

    CBuildDlg(UINT templateSize, UINT itemSize);
    virtual ~CBuildDlg();

    void SetDlg(DWORD style, const QString& title, int x, int y, int cx, int cy);
    void SetControl(DWORD style, WORD classAtom, WORD id, const QString& text, int cx, int cy, int x, int y);

    // Width of a text in dialog units (in the dialog font).
    int FindExtent(const char* text) const;
    int FindExtent(const QString& text) const;

    void SetY(int y, WORD id);
    // Below refId (same x): y = bottom of refId + gap + spacing.
    void PosBelow(WORD id, WORD refId, int gap, int spacing);
    // Right of refId (same y): x = right of refId + gap + spacing.
    void PosRight(WORD id, WORD refId, int gap, int spacing);
    void AlignX(WORD id, WORD refId, int mode);
    void SetMargins(int cx, int cy);

    // The finished description: controls shifted by the margins; the dialog size is taken
    // from the controls when SetDlg gave 0 by 0.
    const std::vector<Control>& Controls() const { return m_controls; }
    const Control* FindControl(WORD id) const;
    int Width() const;   // dialog units
    int Height() const;
    QString Title() const { return m_strTitle; }
    int MarginX() const { return m_nMarginX; }
    int MarginY() const { return m_nMarginY; }
    DWORD Style() const { return m_dwStyle; }

private:
    Control* Find(WORD id);

    DWORD m_dwStyle = 0;
    QString m_strTitle;
    int m_nCx = 0, m_nCy = 0;
    int m_nMarginX = 0, m_nMarginY = 0;
    std::vector<Control> m_controls;
};

// A modal dialog built from a CBuildDlg. Static controls become labels, buttons push buttons
// (id 1 accepts, id 2 rejects); each widget carries its control id as the property "ctrlId".
class CDynDlg : public QDialog {
public:
    CDynDlg(CBuildDlg& builder, QWidget* parent);
    ~CDynDlg() override;

    QWidget* GetDlgItem(WORD id) const;
    void SetDlgItemText(WORD id, const QString& text);
    QString GetDlgItemText(WORD id) const;
    int DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

    // Dialog units to pixels in this dialog's font.
    int DluToPixelsX(int dlu) const;
    int DluToPixelsY(int dlu) const;

protected:
    virtual void OnInitDialog() {}
    void showEvent(QShowEvent* e) override;

private:
    bool m_bInitialised = false;
};
