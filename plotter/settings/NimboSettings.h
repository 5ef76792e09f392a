// The plotter's settings: every choice about the plot, kept in "nimbo.cfg" in the start
// directory. One object per running program; the application owns it and the document, the
// Configure Plot sheet and the chart read and write its members directly.
#pragma once
#include "common/WinTypes.h"

#include <QString>
#include <QtGlobal>
#include <Qt>
#include <cstdio>

class CLineFile;
class QWidget;

// Positions in the fixed lists (the index settings store these).
enum XAxisType : int { X_DATE_TIME = 0, X_DAYS = 1, X_HOURS = 2, X_MINUTES = 3, X_SCANS = 4 };
enum YAxisType : int { Y_NONE = 0, Y_TEMPERATURE = 1, Y_PRESSURE = 2 };
enum GridStyle : int {
    GRID_NONE = 0, GRID_DOT = 1, GRID_DASH = 2, GRID_DASHDOT = 3, GRID_DASHDOTDOT = 4, GRID_SOLID = 5
};

// The fixed lists, in combo-box order.
extern const char* const kXAxisTypeNames[5];
extern const char* const kYAxisTypeNames[3];
extern const char* const kGridStyleNames[6];

inline constexpr const char* kSettingsFileName = "nimbo.cfg";

class CNimboSettings {
public:
    CNimboSettings();  // every setting at its default

    void SetDefaults();

    // Start-up: the file is "nimbo.cfg" in the working directory of this moment; the path is
    // kept so that the settings go back to the same file whatever directory the file dialogs
    // leave behind. A missing or unreadable file gives the defaults silently. A numeric line
    // is read as atoi (strtoul for colours) reads it: one that does not begin with a number
    // gives 0. Settings after the end of a short file keep their values.
    void ReadSettings();
    // Same, from an explicit file (which also becomes m_SettingsFilePath).
    void ReadSettingsFrom(const QString& path);
    // Writes the 44 lines to m_SettingsFilePath; on failure says "Could not Open <path> for
    // writing" (in a message box owned by owner) and returns false. An earlier file survives
    // a failed write.
    bool SaveSettings(QWidget* owner = nullptr);
    // The main frame's close request: File > Exit saves at once, any other close asks
    // "Save plot settings to disk?". Returns whether the settings were written.
    bool SaveSettingsOnExit(QWidget* owner = nullptr);

    // The 44 settings, in the order of the file.
    QString m_GraphTitle;
    int m_TitleFontSize;
    int m_AxisTitleFontSize;
    int m_AxisLabelFontSize;
    COLORREF m_TitleColor;
    COLORREF m_BackgroundColor;
    int m_PlotAllData;
    int m_ScansToSkip;
    int m_XAxisType;
    int m_XGridStyle;
    QString m_XAxisLabel;
    COLORREF m_XLabelColor;
    COLORREF m_XGridColor;
    int m_XAutoScale;
    QString m_XMaximum;
    QString m_XMinimum;
    int m_XSigDigits;
    int m_XMajorDivisions;
    int m_XMinorDivisions;
    int m_LeftYAxisType;
    int m_LeftYGridStyle;
    QString m_LeftYAxisLabel;
    COLORREF m_LeftYPlotColor;
    COLORREF m_LeftYGridColor;
    int m_LeftYAutoScale;
    QString m_LeftYMaximum;
    QString m_LeftYMinimum;
    int m_LeftYSigDigits;
    int m_LeftYMajorDivisions;
    int m_LeftYMinorDivisions;
    int m_LeftYLineWidth;
    int m_RightYAxisType;
    int m_RightYGridStyle;
    QString m_RightYAxisLabel;
    COLORREF m_RightYPlotColor;
    COLORREF m_RightYGridColor;
    int m_RightYAutoScale;
    QString m_RightYMaximum;
    QString m_RightYMinimum;
    int m_RightYSigDigits;
    int m_RightYMajorDivisions;
    int m_RightYMinorDivisions;
    int m_RightYLineWidth;
    QString m_DataFilePath;

    // Not in the file.
    QString m_SettingsFilePath;
    int m_bExitFromMenu = 0;
    int m_bFirstDraw = 1;
    int m_bPrinting = 0;
    double m_PrintScale = 1.0;
    // The text lines of the file read that were not UTF-8 (the Windows program and Latin-1
    // editors write "°C" as the single byte 0xB0), bit n for line n + 1: each line is written
    // back the way it came, so one such line leaves the others as they are.
    quint64 m_Latin1Lines = 0;

private:
    void ReadFrom(CLineFile& file);
};

// One line of at most size - 1 bytes without its line end (CR LF or LF) into buffer, always
// zero-terminated. Returns the bytes consumed including the line end, 0 at end of file
// (buffer then empty). A longer line comes back in pieces; a last line without a line end
// is returned whole.
int ReadLine(char* buffer, int size, CLineFile& file);

// The number at the start of a text setting, read as "%lf" reads it in the C locale (leading
// blanks skipped, anything after the number ignored); 0 when the text starts otherwise.
double ParseSettingNumber(const QString& text);
double ParseSettingNumber(const char* text);

// Grid style index to pen style; anything outside the list gives no pen.
Qt::PenStyle GridStyleToPenStyle(int index);
