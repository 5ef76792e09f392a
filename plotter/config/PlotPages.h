// The four pages of the Configure Plot sheet. Each page keeps one member per control (copies
// of the settings, filled and read back by the sheet) and exchanges them with its controls
// in the order of its dialog, checking the ranges as it reads them back.
#pragma once
#include "common/WinTypes.h"

#include <QFrame>
#include <QString>
#include <QWidget>
#include <map>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;

// A colour swatch: the rectangle beside a colour button, filled with the page's colour.
class CColorSwatch : public QFrame {
public:
    CColorSwatch(const COLORREF* colour, QWidget* parent);
    COLORREF Colour() const { return *m_pColour; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const COLORREF* m_pColour;
};

class CPlotPage : public QWidget {
public:
    CPlotPage(const QString& title, int resourceId, QWidget* parent = nullptr);

    QString Title() const { return m_strTitle; }
    int ResourceId() const { return m_nResourceId; }
    // The control with this dialog id (its property "ctrlId" holds the id as well).
    QWidget* GetDlgItem(int id) const;
    template <class T>
    T* Item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }

    // First showing: lists filled, swatches placed, range edits enabled by the radio, the
    // members put into the controls.
    void OnInitDialog();
    bool IsInitialised() const { return m_bInitialised; }
    // save: controls to members with the range checks; a failure says what is wrong, puts the
    // focus on the control and returns false. !save: members to controls.
    bool UpdateData(bool save);

protected:
    virtual bool DoDataExchange(bool save) = 0;
    virtual void FillLists() {}
    virtual void EnableRangeEdits() {}

    void Register(int id, QWidget* w);
    QLineEdit* AddEdit(QGridLayout* grid, int row, int col, int id, const QString& label);
    QComboBox* AddCombo(QGridLayout* grid, int row, int col, int id, const QString& label);
    QRadioButton* AddRadio(int id, const QString& text);
    // A colour button and its swatch (registered under the id of the static it stands for).
    void AddColour(QGridLayout* grid, int row, int col, const QString& label, int buttonId, const QString& buttonText,
                   int swatchId, COLORREF* member);

    void DDX_Text(bool save, int id, QString& value);
    // Whole numbers as the framework's integer fields read them; lo > hi means no range.
    bool DDX_Int(bool save, int id, int& value, int lo = 1, int hi = 0);
    void DDX_CBIndex(bool save, int id, int& value);
    // The index of the checked radio of a group (ids listed first to last).
    void DDX_Radio(bool save, std::initializer_list<int> ids, int& value);
    static void FillCombo(QComboBox* box, const char* const* names, int count);
    void EnableEdits(std::initializer_list<int> ids, bool enable);

private:
    bool Fail(int id, const QString& message);

    QString m_strTitle;
    int m_nResourceId;
    bool m_bInitialised = false;
    std::map<int, QWidget*> m_items;
};

// "General Plot Set Up"
class CGeneral : public CPlotPage {
public:
    explicit CGeneral(QWidget* parent = nullptr);

    QString m_GraphTitle;
    int m_TitleFontSize = 0;
    int m_AxisLabelFontSize = 0;
    int m_AxisTitleFontSize = 0;
    int m_ScansToSkip = 0;
    int m_nDataToPlot = 0;  // 0 "Plot All Data", 1 "Enable Data Culling"
    COLORREF m_TitleColor = 0;
    COLORREF m_BackgroundColor = 0;

protected:
    bool DoDataExchange(bool save) override;
};

// Fixed-range radio and the five range edits, shared by the three axis pages.
class CAxisPage : public CPlotPage {
public:
    using CPlotPage::CPlotPage;
    int m_nScaling = 0;  // 0 "Automatic Scaling", 1 "Fixed Range"

protected:
    void EnableRangeEdits() override;
    // Builds the scaling box with its two radios and the five edits (label order of the dialog).
    void AddScaling(QGridLayout* grid, int row, int autoId, int fixedId, int minId, int maxId, int majorId,
                    int minorId, int digitsId);

    int m_nAutoId = 0, m_nFixedId = 0;
    int m_rangeIds[5] = {};
};

// "X Axis Setup"
class CXAXIS : public CAxisPage {
public:
    explicit CXAXIS(QWidget* parent = nullptr);

    QString m_XAxisLabel;
    int m_XAxisType = 0;
    int m_XGridStyle = 0;
    QString m_XMinimum;
    QString m_XMaximum;
    int m_XMajorDivisions = 0;
    int m_XMinorDivisions = 0;
    int m_XSigDigits = 0;
    COLORREF m_XLabelColor = 0;
    COLORREF m_XGridColor = 0;

protected:
    bool DoDataExchange(bool save) override;
    void FillLists() override;
};

// The left and right Y axis pages: one layout, two sets of control ids.
class CYAxisPage : public CAxisPage {
public:
    struct Ids {
        int label, type, grid, lineWidth, autoRadio, fixedRadio, minimum, maximum, major, minor, digits;
        int plotColourButton, gridColourButton, plotSwatch, gridSwatch;
        const char* plotColourText;
    };
    CYAxisPage(const QString& title, int resourceId, const Ids& ids, QWidget* parent);
    const Ids& ControlIds() const { return m_ids; }

    QString m_AxisLabel;
    int m_AxisType = 0;
    int m_GridStyle = 0;
    int m_LineWidth = 0;
    QString m_Minimum;
    QString m_Maximum;
    int m_MajorDivisions = 0;
    int m_MinorDivisions = 0;
    int m_SigDigits = 0;
    COLORREF m_PlotColor = 0;
    COLORREF m_GridColor = 0;

protected:
    bool DoDataExchange(bool save) override;
    void FillLists() override;

private:
    Ids m_ids;
};

// "Left Y Axis Setup"
class CYAXISA : public CYAxisPage {
public:
    static const Ids kIds;
    explicit CYAXISA(QWidget* parent = nullptr);
};

// "Right Y Axis Setup"
class CYAXISB : public CYAxisPage {
public:
    static const Ids kIds;
    explicit CYAXISB(QWidget* parent = nullptr);
};
