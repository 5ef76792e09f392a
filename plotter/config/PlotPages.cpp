/*
 * Builds the dialog pages in code and moves values between page members and controls. Constructors
 * create the controls and register them under numeric ids, by which the later transfers find them.
 * OnInitDialog fills the lists, enables the range edits and loads the controls. UpdateData runs
 * one DoDataExchange for both directions, so the order of its calls is also the order of the
 * checks, and a failed check leaves the members before it already changed. Colours bypass this: a
 * choice is written to the member at once, and the swatch reads it through a pointer.
 */
#include "PlotPages.h"

#include "common/UserInterface.h"
#include "plotter/settings/NimboSettings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <climits>

namespace {
const char* const kCtrlId = "ctrlId";

// The framework's integer field: optional blanks, an optional sign, digits, optional blanks,
// nothing else, and within the range of int.
bool ParseWholeNumber(const QString& text, int* value)
{
    const QString t = text.trimmed();
    bool ok = false;
    // Reading into a wider type lets 3000000000 parse and then fail the INT_MAX test, instead of
    // wrapping in the cast below.
    const long long v = t.toLongLong(&ok, 10);
    if (!ok || t.isEmpty() || v < INT_MIN || v > INT_MAX || t.contains(QLatin1Char(' ')))
        return false;
    *value = int(v);
    return true;
}
} // namespace

// Keeps the address and not the value, so a changed member shows at the next repaint. The COLORREF
// must stay in place for as long as the swatch can be painted.
CColorSwatch::CColorSwatch(const COLORREF* colour, QWidget* parent) : QFrame(parent), m_pColour(colour)
{
    setFrameShape(QFrame::Box);
    setFixedSize(40, 20);
}

void CColorSwatch::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const COLORREF c = *m_pColour;
    p.fillRect(rect(), QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))));
    // The painter must end before the base class opens its own, as a widget takes one active
    // painter at a time. The frame is drawn last so that the fill does not cover it.
    p.end();
    QFrame::paintEvent(e);
}

CPlotPage::CPlotPage(const QString& title, int resourceId, QWidget* parent)
    : QWidget(parent), m_strTitle(title), m_nResourceId(resourceId)
{
    setWindowTitle(title);
}

// Gives null for an unregistered id, and Item also gives null for a control of another type. The
// DDX functions use the result untested, so their ids must be registered with the matching control
// type.
QWidget* CPlotPage::GetDlgItem(int id) const
{
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

// A repeated id replaces the earlier entry, so ids must be unique within a page. Across pages they
// may repeat: 1039 is the skip count on the general page and the label on the X page.
void CPlotPage::Register(int id, QWidget* w)
{
    w->setProperty(kCtrlId, id);
    w->setObjectName(QStringLiteral("IDC_%1").arg(id));
    m_items[id] = w;
}

QLineEdit* CPlotPage::AddEdit(QGridLayout* grid, int row, int col, int id, const QString& label)
{
    auto* l = new QLabel(label, this);
    auto* e = new QLineEdit(this);
    l->setBuddy(e);
    grid->addWidget(l, row, col);
    grid->addWidget(e, row, col + 1);
    Register(id, e);
    return e;
}

QComboBox* CPlotPage::AddCombo(QGridLayout* grid, int row, int col, int id, const QString& label)
{
    auto* l = new QLabel(label, this);
    auto* c = new QComboBox(this);
    l->setBuddy(c);
    grid->addWidget(l, row, col);
    grid->addWidget(c, row, col + 1);
    Register(id, c);
    return c;
}

QRadioButton* CPlotPage::AddRadio(int id, const QString& text)
{
    auto* r = new QRadioButton(text, this);
    Register(id, r);
    return r;
}

// With an empty label, column col stays free and the button text alone names the colour. The
// address in member goes to both the swatch and the click handler, so it has to be a field of this
// page.
void CPlotPage::AddColour(QGridLayout* grid, int row, int col, const QString& label, int buttonId,
                          const QString& buttonText, int swatchId, COLORREF* member)
{
    auto* b = new QPushButton(buttonText, this);
    if (!label.isEmpty()) {
        // Two buttons read "Press to Select": each is known by the label beside it.
        auto* l = new QLabel(label, this);
        l->setBuddy(b);
        // Works on a copy because remove edits in place: "&Background:" becomes "Background".
        b->setAccessibleName(QString(label).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
        grid->addWidget(l, row, col);
    }
    auto* s = new CColorSwatch(member, this);
    Register(buttonId, b);
    Register(swatchId, s);
    auto* box = new QHBoxLayout;
    box->addWidget(b);
    box->addWidget(s);
    box->addStretch();
    grid->addLayout(box, row, col + 1);
    // Having the page as context ends the connection with it, so the captured pointers are not
    // used afterwards. An empty result from the dialog leaves the colour as it was.
    QObject::connect(b, &QPushButton::clicked, this, [this, member, s] {
        // The standard colour dialog, starting from black.
        if (std::optional<COLORREF> c = UI().ChooseColor(this, 0)) {
            *member = *c;
            s->update();
        }
    });
}

// The members must be filled before this runs. Lists come before the transfer because DDX_CBIndex
// turns an index beyond the list into -1, so an empty combo would lose its selection. The range
// edits can be enabled before the transfer since that step reads m_nScaling, not the radios.
void CPlotPage::OnInitDialog()
{
    FillLists();
    EnableRangeEdits();
    UpdateData(false);
    m_bInitialised = true;
}

bool CPlotPage::UpdateData(bool save) { return DoDataExchange(save); }

// The result is false in every case, so a check can report and leave in one return statement.
// Selecting the text lets the next keystroke replace the bad entry.
bool CPlotPage::Fail(int id, const QString& message)
{
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION, this);
    if (QWidget* w = GetDlgItem(id)) {
        w->setFocus();
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->selectAll();
    }
    return false;
}

void CPlotPage::DDX_Text(bool save, int id, QString& value)
{
    auto* e = Item<QLineEdit>(id);
    if (save)
        value = e->text();
    else
        e->setText(value);
}

bool CPlotPage::DDX_Int(bool save, int id, int& value, int lo, int hi)
{
    auto* e = Item<QLineEdit>(id);
    if (!save) {
        e->setText(QString::number(value));
        return true;
    }
    int v = 0;
    if (!ParseWholeNumber(e->text(), &v))
        return Fail(id, QStringLiteral("Please enter an integer."));
    // Stored before the range test: 500 typed into a field of 4 to 100 returns false but leaves
    // 500 in the member. Text that is not a whole number leaves the member untouched.
    value = v;
    if (lo <= hi && (v < lo || v > hi))
        return Fail(id, QStringLiteral("Please enter an integer between %1 and %2.").arg(lo).arg(hi));
    return true;
}

// An index outside the list is shown as no selection and then saved as -1: with 5 entries, a
// member of 7 becomes -1 at the next save.
void CPlotPage::DDX_CBIndex(bool save, int id, int& value)
{
    auto* c = Item<QComboBox>(id);
    if (save)
        value = c->currentIndex();
    else
        c->setCurrentIndex(value >= 0 && value < c->count() ? value : -1);
}

// The value is a position in ids, so the order of the list carries meaning. Saving gives -1 if no
// button is checked, and loading -1 clears the whole group.
void CPlotPage::DDX_Radio(bool save, std::initializer_list<int> ids, int& value)
{
    int i = 0;
    if (save) {
        value = -1;
        for (int id : ids) {
            if (Item<QRadioButton>(id)->isChecked())
                value = i;
            ++i;
        }
        return;
    }
    for (int id : ids) {
        auto* r = Item<QRadioButton>(id);
        // Exclusive radios cannot all be cleared one by one.
        r->setAutoExclusive(false);
        r->setChecked(i == value);
        r->setAutoExclusive(true);
        ++i;
    }
}

// The position of a name becomes the saved index, so reordering names changes what a stored number
// means. names must hold at least count entries.
void CPlotPage::FillCombo(QComboBox* box, const char* const* names, int count)
{
    box->clear();
    for (int i = 0; i < count; ++i)
        box->addItem(QString::fromLatin1(names[i]));
}

void CPlotPage::EnableEdits(std::initializer_list<int> ids, bool enable)
{
    for (int id : ids)
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(enable);
}

// --- General ---

CGeneral::CGeneral(QWidget* parent) : CPlotPage(QStringLiteral("General Plot Set Up"), 107, parent)
{
    auto* grid = new QGridLayout;
    // Each label's key moves to its control; no two controls of a page share a key.
    AddEdit(grid, 0, 0, 1013, QStringLiteral("Graph &Title:"));
    AddEdit(grid, 1, 0, 1006, QStringLiteral("Graph Title &Font Size:"));
    AddEdit(grid, 2, 0, 1037, QStringLiteral("Axis Titl&e Font Size:"));
    AddEdit(grid, 3, 0, 1038, QStringLiteral("Axis &Label Font Size:"));
    AddColour(grid, 4, 0, QStringLiteral("Title &Color:"), 1005, QStringLiteral("Press to Select"), 1019, &m_TitleColor);
    AddColour(grid, 5, 0, QStringLiteral("&Background:"), 1015, QStringLiteral("Press to Select"), 1020,
              &m_BackgroundColor);

    auto* box = new QGroupBox(QStringLiteral("Data to Plot"), this);
    auto* radios = new QVBoxLayout(box);
    // AddRadio makes the page the parent, but adding the buttons to this layout moves them into
    // the group box, and radio buttons exclude one another among siblings.
    radios->addWidget(AddRadio(1010, QStringLiteral("Plot &All Data")));
    radios->addWidget(AddRadio(1011, QStringLiteral("Enable &Data Culling")));

    auto* skipLabel = new QLabel(
        QStringLiteral("&Number of Input Scans to Skip Between plotted data points (Enter 0 to load all the data):"), this);
    skipLabel->setWordWrap(true);
    auto* skipGrid = new QGridLayout;
    skipGrid->addWidget(skipLabel, 0, 0);
    auto* skip = new QLineEdit(this);
    skip->setMaximumWidth(80);
    Register(1039, skip);
    skipLabel->setBuddy(skip);
    skipGrid->addWidget(skip, 0, 1, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(box);
    layout->addLayout(skipGrid);
    layout->addStretch();
}

bool CGeneral::DoDataExchange(bool save)
{
    DDX_Text(save, 1013, m_GraphTitle);
    // The chain stops at the first failure, so one message appears at a time. The title is already
    // taken by then, while the radio choice is not yet read. Field 1038 has no range and accepts
    // any whole number.
    if (!DDX_Int(save, 1006, m_TitleFontSize, 4, 100) || !DDX_Int(save, 1038, m_AxisLabelFontSize)
        || !DDX_Int(save, 1037, m_AxisTitleFontSize, 4, 100) || !DDX_Int(save, 1039, m_ScansToSkip, 0, 10000))
        return false;
    DDX_Radio(save, {1010, 1011}, m_nDataToPlot);
    if (!save) {
        // The swatches show the members.
        GetDlgItem(1019)->update();
        GetDlgItem(1020)->update();
    }
    return true;
}

// --- axis pages ---

void CAxisPage::AddScaling(QGridLayout* grid, int row, int autoId, int fixedId, int minId, int maxId, int majorId,
                           int minorId, int digitsId)
{
    // The ids are kept because the click handlers and EnableRangeEdits find the edits through
    // them.
    m_nAutoId = autoId;
    m_nFixedId = fixedId;
    const int ids[5] = {minId, maxId, majorId, minorId, digitsId};
    std::copy(ids, ids + 5, m_rangeIds);

    auto* box = new QGroupBox(QStringLiteral("Axis Scaling"), this);
    auto* inner = new QGridLayout(box);
    QRadioButton* a = AddRadio(autoId, QStringLiteral("&Automatic Scaling"));
    QRadioButton* f = AddRadio(fixedId, QStringLiteral("&Fixed Range"));
    inner->addWidget(a, 0, 0, 1, 2);
    inner->addWidget(f, 1, 0, 1, 2);
    auto addEdit = [&](int r, int c, int id, const char* label) {
        auto* l = new QLabel(QString::fromLatin1(label), box);
        auto* e = new QLineEdit(box);
        l->setBuddy(e);
        inner->addWidget(l, r, c);
        inner->addWidget(e, r, c + 1);
        Register(id, e);
    };
    // The five edits share one grid: the bounds stand in the left pair of columns, the divisions
    // and digits in the right pair.
    addEdit(2, 0, minId, "&Minimum:");
    addEdit(3, 0, maxId, "Ma&ximum:");
    addEdit(2, 2, majorId, "Ma&jor Divisions:");
    addEdit(3, 2, minorId, "Mi&nor Divisions:");
    addEdit(4, 2, digitsId, "&Sig Digits:");
    grid->addWidget(box, row, 0, 1, 2);
    // The radios switch the edits at once; their value is read at the next transfer.
    QObject::connect(a, &QRadioButton::clicked, this, [this] {
        EnableEdits({m_rangeIds[0], m_rangeIds[1], m_rangeIds[2], m_rangeIds[3], m_rangeIds[4]}, false);
    });
    QObject::connect(f, &QRadioButton::clicked, this, [this] {
        EnableEdits({m_rangeIds[0], m_rangeIds[1], m_rangeIds[2], m_rangeIds[3], m_rangeIds[4]}, true);
    });
}

// Needed besides the click handlers, because loading a radio with setChecked does not emit
// clicked. Any value other than 1, including -1 for no choice, disables the edits.
void CAxisPage::EnableRangeEdits()
{
    EnableEdits({m_rangeIds[0], m_rangeIds[1], m_rangeIds[2], m_rangeIds[3], m_rangeIds[4]}, m_nScaling == 1);
}

CXAXIS::CXAXIS(QWidget* parent) : CAxisPage(QStringLiteral("X Axis Setup"), 108, parent)
{
    auto* grid = new QGridLayout;
    AddEdit(grid, 0, 0, 1039, QStringLiteral("&Label:"));
    AddCombo(grid, 1, 0, 1029, QStringLiteral("&Type:"));
    AddCombo(grid, 2, 0, 1030, QStringLiteral("&Grid Style:"));
    AddColour(grid, 3, 0, QString(), 1033, QStringLiteral("Select Label Color"), 1038, &m_XLabelColor);
    AddColour(grid, 4, 0, QString(), 1034, QStringLiteral("Select Grid Color"), 1045, &m_XGridColor);
    AddScaling(grid, 5, 1031, 1036, 1040, 1043, 1035, 1042, 1041);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
}

void CXAXIS::FillLists()
{
    FillCombo(Item<QComboBox>(1029), kXAxisTypeNames, 5);
    FillCombo(Item<QComboBox>(1030), kGridStyleNames, 6);
}

bool CXAXIS::DoDataExchange(bool save)
{
    DDX_Text(save, 1039, m_XAxisLabel);
    DDX_CBIndex(save, 1029, m_XAxisType);
    DDX_CBIndex(save, 1030, m_XGridStyle);
    DDX_Radio(save, {1031, 1036}, m_nScaling);
    // Disabled edits are read and checked as well, so a major division count of 0 fails even under
    // automatic scaling.
    if (!DDX_Int(save, 1035, m_XMajorDivisions, 1, 100))
        return false;
    // The bounds stay text because a date axis takes dates here; this transfer does not test their
    // order.
    DDX_Text(save, 1043, m_XMaximum);
    DDX_Text(save, 1040, m_XMinimum);
    if (!DDX_Int(save, 1042, m_XMinorDivisions, 1, 100) || !DDX_Int(save, 1041, m_XSigDigits))
        return false;
    // Loading changes the colour members without telling the swatches, so they are asked to
    // repaint.
    if (!save) {
        GetDlgItem(1038)->update();
        GetDlgItem(1045)->update();
    }
    return true;
}

// The values fill Ids by position. Two swapped numbers would still compile but tie a member to the
// wrong control.
const CYAxisPage::Ids CYAXISA::kIds = {1055, 1046, 1047, 1053, 1048, 1052, 1056, 1059, 1051, 1058, 1057,
                                       1049, 1050, 1054, 1061, "Select Plot Color"};
const CYAxisPage::Ids CYAXISB::kIds = {1088, 1089, 1090, 1099, 1095, 1096, 1098, 1097, 1102, 1100, 1101,
                                       1091, 1092, 1093, 1094, "Select Label Color"};

// The ids are copied into m_ids because the list filling and the transfers need them after
// construction.
CYAxisPage::CYAxisPage(const QString& title, int resourceId, const Ids& ids, QWidget* parent)
    : CAxisPage(title, resourceId, parent), m_ids(ids)
{
    auto* grid = new QGridLayout;
    AddEdit(grid, 0, 0, ids.label, QStringLiteral("&Label:"));
    AddCombo(grid, 1, 0, ids.type, QStringLiteral("&Type:"));
    AddCombo(grid, 2, 0, ids.grid, QStringLiteral("&Grid Style:"));
    AddEdit(grid, 3, 0, ids.lineWidth, QStringLiteral("Line &Width:"));
    // The wording differs by side, "Select Plot Color" or "Select Label Color", but both buttons
    // set m_PlotColor.
    AddColour(grid, 4, 0, QString(), ids.plotColourButton, QString::fromLatin1(ids.plotColourText), ids.plotSwatch,
              &m_PlotColor);
    AddColour(grid, 5, 0, QString(), ids.gridColourButton, QStringLiteral("Select Grid Color"), ids.gridSwatch,
              &m_GridColor);
    AddScaling(grid, 6, ids.autoRadio, ids.fixedRadio, ids.minimum, ids.maximum, ids.major, ids.minor, ids.digits);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
}

void CYAxisPage::FillLists()
{
    FillCombo(Item<QComboBox>(m_ids.type), kYAxisTypeNames, 3);
    FillCombo(Item<QComboBox>(m_ids.grid), kGridStyleNames, 6);
}

// Digits and major divisions need only be whole numbers, while minor divisions and line width must
// lie within 1 to 100. A failure at the digits leaves grid style and type already taken and the
// label and bounds unread.
bool CYAxisPage::DoDataExchange(bool save)
{
    DDX_CBIndex(save, m_ids.grid, m_GridStyle);
    DDX_CBIndex(save, m_ids.type, m_AxisType);
    if (!DDX_Int(save, m_ids.digits, m_SigDigits))
        return false;
    DDX_Text(save, m_ids.label, m_AxisLabel);
    if (!DDX_Int(save, m_ids.major, m_MajorDivisions))
        return false;
    DDX_Text(save, m_ids.maximum, m_Maximum);
    DDX_Text(save, m_ids.minimum, m_Minimum);
    if (!DDX_Int(save, m_ids.minor, m_MinorDivisions, 1, 100))
        return false;
    DDX_Radio(save, {m_ids.autoRadio, m_ids.fixedRadio}, m_nScaling);
    if (!DDX_Int(save, m_ids.lineWidth, m_LineWidth, 1, 100))
        return false;
    if (!save) {
        GetDlgItem(m_ids.plotSwatch)->update();
        GetDlgItem(m_ids.gridSwatch)->update();
    }
    return true;
}

// Inside each constructor the plain name kIds means that class's own table, which is what sets the
// two sides apart besides title and resource id.
CYAXISA::CYAXISA(QWidget* parent) : CYAxisPage(QStringLiteral("Left Y Axis Setup"), 106, kIds, parent) {}
CYAXISB::CYAXISB(QWidget* parent) : CYAxisPage(QStringLiteral("Right Y Axis Setup"), 109, kIds, parent) {}
