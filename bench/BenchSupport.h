// What the reading and the drawing benchmarks share: their 1,000,000-line ".asc" file (30 s
// apart, written once to the temporary folder) and a user interface that prints messages.
#pragma once
#include "common/UserInterface.h"
#include "tools/asc-gen/AscGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline constexpr long long kMillionLines = 1'000'000;

inline const std::string& MillionLineAscFile()
{
    static const std::string path = [] {
        auto p = std::filesystem::temp_directory_path() / "qm_bench_datafile_1M_v1.asc";
        std::error_code ec;
        if (std::filesystem::exists(p, ec) && std::filesystem::file_size(p, ec) > 30'000'000)
            return p.string();  // written by an earlier run
        AscGenOptions o;
        o.lines = kMillionLines;
        o.intervalSeconds = 30;
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f || !WriteAscFile(f, o) || std::fclose(f) != 0)
            std::abort();
        return p.string();
    }();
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
