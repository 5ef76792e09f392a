// What NimboDev's benchmarks share: their generated ".asc" files (1,000,000 and 10,000,000
// lines, written once to the temporary folder) and a user interface that prints messages.
#pragma once
#include "common/UserInterface.h"
#include "tools/asc-gen/AscGenerator.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline constexpr long long kMillionLines = 1'000'000;

// A generated ".asc" file of the given lines, 30 s apart, in the temporary folder: written
// once, reused by later runs while it is at least minBytes long.
inline std::string BenchAscFile(const char* name, long long lines, std::uintmax_t minBytes)
{
    auto p = std::filesystem::temp_directory_path() / name;
    std::error_code ec;
    if (std::filesystem::exists(p, ec) && std::filesystem::file_size(p, ec) > minBytes)
        return p.string();  // written by an earlier run
    AscGenOptions o;
    o.lines = lines;
    o.intervalSeconds = 30;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || !WriteAscFile(f, o) || std::fclose(f) != 0)
        std::abort();
    return p.string();
}

inline const std::string& MillionLineAscFile()
{
    static const std::string path = BenchAscFile("qm_bench_datafile_1M_v1.asc", kMillionLines, 30'000'000);
    return path;
}

// Message boxes go to standard error; dialogs are cancelled.
class CQuietUI : public IUserInterface {
public:
    int MessageBox(QWidget*, const QString& text, const QString&, UINT) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return IDOK;
    }
    std::optional<QString> FileDialog(QWidget*, const FileDialogRequest&) override { return {}; }
    std::optional<COLORREF> ChooseColor(QWidget*, COLORREF) override { return {}; }
};
