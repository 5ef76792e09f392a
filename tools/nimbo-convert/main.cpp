// nimbo-convert: reads a QMX 12 ".asc" file into the plotter's data groups with the plot
// settings and writes the points as CSV, for spreadsheets and scripts.
//
//   nimbo-convert [--settings FILE] DATA.asc
//
// Settings come from FILE, else "nimbo.cfg" in the working directory, else the defaults.
// Output: "point,left_x,left_y,right_x,right_y", then one row per point; the fields of an
// axis whose type is NONE stay empty; numbers as "%.17g". A message of the reader goes to
// standard error and the exit status is 1.
#include "common/UserInterface.h"
#include "common/Version.h"
#include "plotter/datafile/DataFileReader.h"

#include <QFileInfo>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {
// Messages of the reader go to standard error instead of a box.
class CStderrUI : public IUserInterface {
public:
    int MessageBox(QWidget*, const QString& text, const QString&, UINT type) override
    {
        std::fprintf(stderr, "nimbo-convert: %s\n", text.toLocal8Bit().constData());
        return (type & 0x0Fu) == MB_YESNO ? IDNO : IDOK;
    }
    std::optional<QString> FileDialog(QWidget*, const FileDialogRequest&) override { return std::nullopt; }
    std::optional<COLORREF> ChooseColor(QWidget*, COLORREF) override { return std::nullopt; }
};

int Usage(std::FILE* out = stderr)
{
    std::fprintf(out, "Usage: nimbo-convert [--settings FILE] DATA.asc\n"
                      "  or:  nimbo-convert --version | --help\n"
                      "Converts a QMX 12 data file to CSV with NimboDev's plot settings.\n"
                      "\n"
                      "Writes the points DATA.asc gives with the plot settings as CSV to standard output:\n"
                      "\"point,left_x,left_y,right_x,right_y\", then one row per point; the fields of an\n"
                      "axis whose type is NONE stay empty. A message of the reader goes to standard error.\n"
                      "\n"
                      "Options:\n"
                      "  --settings FILE   plot settings in nimbo.cfg form (default: nimbo.cfg in the\n"
                      "                    working directory, else the defaults)\n"
                      "  --help            print this help and exit\n"
                      "  --version         print the version and exit\n"
                      "\n"
                      "Exit status:\n"
                      "  0  the points were written\n"
                      "  1  nothing was read (the reader's message is on standard error)\n"
                      "  2  bad usage\n");
    return out == stdout ? 0 : 2;
}

char* PutNumber(char* p, char* end, double v)
{
    return std::to_chars(p, end, v, std::chars_format::general, 17).ptr;
}
} // namespace

int main(int argc, char** argv)
{
    QString settingsPath, dataPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QmPrintVersion("nimbo-convert");
            return 0;
        } else if (std::strcmp(argv[i], "--help") == 0)
            return Usage(stdout);
        else if (std::strcmp(argv[i], "--settings") == 0 && i + 1 < argc)
            settingsPath = QString::fromLocal8Bit(argv[++i]);
        else if (argv[i][0] == '-' && argv[i][1] != '\0')
            return Usage();
        else if (dataPath.isEmpty())
            dataPath = QString::fromLocal8Bit(argv[i]);
        else
            return Usage();
    }
    if (dataPath.isEmpty())
        return Usage();

    CStderrUI ui;
    SetUI(&ui);
    SetMessageBoxTitle(QStringLiteral("NimboDev"));

    CNimboSettings settings;
    if (settingsPath.isEmpty()) {
        settings.ReadSettings();
    } else {
        if (!QFileInfo(settingsPath).isReadable()) {
            AfxMessageBox(QStringLiteral("Could not Open ") + settingsPath);
            return 1;
        }
        settings.ReadSettingsFrom(settingsPath);
    }
    settings.m_DataFilePath = QFileInfo(dataPath).absoluteFilePath();

    CGraphDataStore store;
    CDataFileReader reader;
    if (reader.ReadDataFile(dataPath, settings, store) != CDataFileReader::Loaded)
        return 1;

    const bool left = settings.m_LeftYAxisType == Y_TEMPERATURE || settings.m_LeftYAxisType == Y_PRESSURE;
    const bool right = settings.m_RightYAxisType == Y_TEMPERATURE || settings.m_RightYAxisType == Y_PRESSURE;
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::fputs("point,left_x,left_y,right_x,right_y\n", stdout);
    char row[160];
    for (int i = 0; i < reader.AcceptedPoints(); ++i) {
        char* p = row;
        char* e = row + sizeof row;
        p = std::to_chars(p, e, i).ptr;
        for (int g = 0; g < 4; ++g) {
            *p++ = ',';
            if (g < 2 ? left : right)
                p = PutNumber(p, e, store.GetValue(i, g));
        }
        *p++ = '\n';
        std::fwrite(row, 1, std::size_t(p - row), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "nimbo-convert: could not write the output\n");
        return 1;
    }
    SetUI(nullptr);
    return 0;
}
