/*
 * Lets the user pick a printer, paper size and orientation, starting from a given QPrinter and
 * writing back to one only through ApplyTo. The constructor builds the controls, selects a printer
 * and then fills the paper list for it; each later change of printer refills that list, keeping
 * the paper if it can. The paper box shows only names, so the sizes themselves sit in a parallel
 * vector, and a box index is valid only while both hold the same entries in the same order.
 */
#include "plotter/view/PrintSetupDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Offered for a printer that names no sizes of its own.
const QPageSize::PageSizeId kCommonSizes[] = {QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A3,
                                              QPageSize::A5, QPageSize::B5, QPageSize::Executive};

// Compares by dimensions, not by name, so a size that a driver names differently still matches.
// The first match wins, and -1 means none.
int IndexOf(const std::vector<QPageSize>& sizes, const QPageSize& size)
{
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i].isEquivalentTo(size))
            return int(i);
    return -1;
}
} // namespace

CPrintSetupDialog::CPrintSetupDialog(const QPrinter& printer, const QStringList& printers, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PrintSetup"));
    setWindowTitle(QStringLiteral("Print Setup"));

    auto* printerGroup = new QGroupBox(QStringLiteral("Printer"), this);
    m_pPrinter = new QComboBox(printerGroup);
    m_pPrinter->addItems(printers);
    m_pPrinter->setAccessibleName(QStringLiteral("Printer name"));
    auto* printerForm = new QFormLayout(printerGroup);
    printerForm->addRow(QStringLiteral("&Name:"), m_pPrinter);

    auto* paperGroup = new QGroupBox(QStringLiteral("Paper"), this);
    m_pPaper = new QComboBox(paperGroup);
    m_pPaper->setAccessibleName(QStringLiteral("Paper size"));
    auto* paperForm = new QFormLayout(paperGroup);
    paperForm->addRow(QStringLiteral("Si&ze:"), m_pPaper);

    auto* orientationGroup = new QGroupBox(QStringLiteral("Orientation"), this);
    m_pPortrait = new QRadioButton(QStringLiteral("P&ortrait"), orientationGroup);
    m_pLandscape = new QRadioButton(QStringLiteral("L&andscape"), orientationGroup);
    m_pPortrait->setAccessibleName(QStringLiteral("Portrait"));
    m_pLandscape->setAccessibleName(QStringLiteral("Landscape"));
    auto* orientationRow = new QHBoxLayout(orientationGroup);
    orientationRow->addWidget(m_pPortrait);
    orientationRow->addWidget(m_pLandscape);
    orientationRow->addStretch();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addWidget(printerGroup);
    column->addWidget(paperGroup);
    column->addWidget(orientationGroup);
    column->addWidget(buttons);

    // The current printer when the system has it, else the system's default printer.
    int current = printer.outputFormat() == QPrinter::NativeFormat ? printers.indexOf(printer.printerName()) : -1;
    if (current < 0)
        current = printers.indexOf(QPrinterInfo::defaultPrinterName());
    // With neither printer found, -1 becomes 0 and the first name is taken, which relies on the
    // list not being empty.
    m_pPrinter->setCurrentIndex(std::max(current, 0));
    const QPageSize size = printer.pageLayout().pageSize();
    FillPaperSizes(PrinterName(), size);
    if (IndexOf(m_sizes, size) < 0 && size.isValid()) {
        // The printer's size stays on offer, so that OK alone changes nothing.
        m_sizes.push_back(size);
        // Vector and box grow together, so the new last index fits both. The extra entry lasts
        // until the next refill rebuilds them.
        m_pPaper->addItem(size.name());
        m_pPaper->setCurrentIndex(m_pPaper->count() - 1);
    }
    (printer.pageLayout().orientation() == QPageLayout::Landscape ? m_pLandscape : m_pPortrait)->setChecked(true);

    // Connected only after the first fill, so the selection made above does not trigger a second
    // one. PageSize() returns a copy taken before the refill, so the old choice outlives the
    // replaced vector.
    connect(m_pPrinter, &QComboBox::currentIndexChanged, this, [this] { FillPaperSizes(PrinterName(), PageSize()); });
    m_pPrinter->setFocus();
}

void CPrintSetupDialog::FillPaperSizes(const QString& printer, const QPageSize& keep)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer);
    std::vector<QPageSize> sizes;
    for (const QPageSize& s : info.supportedPageSizes())
        if (s.isValid())
            sizes.push_back(s);
    if (sizes.empty())
        for (QPageSize::PageSizeId id : kCommonSizes)
            sizes.emplace_back(id);
    // With A4, Letter and Legal on offer, keeping Letter gives 1. If the size to keep is missing
    // and the default is Legal, the result is 2; if the default is missing too, it is 0, valid
    // because the fallback above leaves no empty list.
    int chosen = IndexOf(sizes, keep);
    if (chosen < 0)
        chosen = std::max(IndexOf(sizes, info.defaultPageSize()), 0);

    m_sizes = std::move(sizes);
    // Clearing and refilling move the current index, so the box's signals stay blocked until the
    // function returns.
    const QSignalBlocker block(m_pPaper);
    m_pPaper->clear();
    for (const QPageSize& s : m_sizes)
        m_pPaper->addItem(s.name());
    m_pPaper->setCurrentIndex(chosen);
}

QString CPrintSetupDialog::PrinterName() const { return m_pPrinter->currentText(); }

QPageSize CPrintSetupDialog::PageSize() const
{
    const int i = m_pPaper->currentIndex();
    // Without a valid selection this returns an invalid size, which ApplyTo skips, leaving the
    // printer's paper as it is.
    return i >= 0 && std::size_t(i) < m_sizes.size() ? m_sizes[std::size_t(i)] : QPageSize();
}

QPageLayout::Orientation CPrintSetupDialog::Orientation() const
{
    return m_pLandscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
}

void CPrintSetupDialog::ApplyTo(QPrinter& printer) const
{
    // No more printing to the file the print dialog chose: back to a printer, then the one
    // chosen here (a printer the system no longer has leaves the default one).
    if (printer.outputFormat() != QPrinter::NativeFormat || !printer.outputFileName().isEmpty())
        printer.setOutputFileName(QString());
    // The printer comes first, so that paper and orientation are set on the chosen one.
    printer.setPrinterName(PrinterName());
    if (PageSize().isValid())
        printer.setPageSize(PageSize());
    printer.setPageOrientation(Orientation());
}
