// File > Print Setup: the printer the plot goes to, with its paper size and orientation. The
// printer chosen becomes the current printer, which Print offers first and the direct print
// command prints on without a dialog.
#pragma once
#include <QDialog>
#include <QPageLayout>
#include <QPageSize>
#include <QStringList>
#include <vector>

class QComboBox;
class QPrinter;
class QRadioButton;

// What is said when a command needs a printer and the system has none.
inline constexpr const char* kNoPrinterMessage =
    "No printer is installed.\n\nTo print the plot on paper, install a printer first. "
    "File > Print... can still print it to a PDF file.";

class CPrintSetupDialog : public QDialog {
public:
    // printers: the names of the system's printers (not empty). The dialog starts on the
    // printer, paper size and orientation of printer.
    CPrintSetupDialog(const QPrinter& printer, const QStringList& printers, QWidget* parent = nullptr);

    QString PrinterName() const;
    QPageSize PageSize() const;
    QPageLayout::Orientation Orientation() const;
    // The choice into printer: it prints on the chosen printer from now on, also when the
    // print dialog had sent it to a PDF file.
    void ApplyTo(QPrinter& printer) const;

    QComboBox* PrinterBox() const { return m_pPrinter; }
    QComboBox* PaperBox() const { return m_pPaper; }
    QRadioButton* PortraitButton() const { return m_pPortrait; }
    QRadioButton* LandscapeButton() const { return m_pLandscape; }

private:
    // The paper sizes of the printer (a common set when it names none), keep chosen when the
    // printer has it, else the printer's default size.
    void FillPaperSizes(const QString& printer, const QPageSize& keep);

    QComboBox* m_pPrinter;
    QComboBox* m_pPaper;
    QRadioButton* m_pPortrait;
    QRadioButton* m_pLandscape;
    std::vector<QPageSize> m_sizes;  // in the order of the paper box
};
