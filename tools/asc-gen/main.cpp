// asc-gen: writes a made-up QMX 12 data file for trying out the plotter and for benchmarks.
#include "AscGenerator.h"
#include "common/Version.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Help that was asked for goes to standard output and counts as success; the same text after a
// usage error goes to standard error and gives status 2.
static int Usage(std::FILE* out = stderr)
{
    std::fprintf(out,
                 "usage: asc-gen [--lines N] [--interval SECONDS] [--start YYYY-MM-DDTHH:MM:SS]\n"
                 "               [--no-pressure] [--no-header] [--seed N] [OUTPUT.asc]\n"
                 "Writes to OUTPUT.asc, or to standard output. Defaults: 5000 lines, 120 s,\n"
                 "starting 1998-01-25T08:00:00.\n"
                 "       asc-gen --version | --help\n");
    return out == stdout ? 0 : 2;
}

int main(int argc, char** argv)
{
    AscGenOptions o;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i onto the option's value, so the loop does not read it as a word of its own; null
        // when the option is the last word.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--version") {
            QmPrintVersion("asc-gen");
            return 0;
        } else if (a == "--help") {
            return Usage(stdout);
        } else if (a == "--lines") {
            const char* v = value();
            if (!v)
                return Usage();
            o.lines = std::atoll(v);
        } else if (a == "--interval") {
            const char* v = value();
            if (!v)
                return Usage();
            // WriteAscFile refuses an interval below 1, which also catches text without digits,
            // since atoi turns that into 0.
            o.intervalSeconds = std::atoi(v);
        } else if (a == "--seed") {
            const char* v = value();
            if (!v)
                return Usage();
            o.seed = std::strtoull(v, nullptr, 10);
        } else if (a == "--start") {
            const char* v = value();
            // All six fields must be read; whether they form a possible date is left to
            // OleDateFromParts in WriteAscFile.
            if (!v || std::sscanf(v, "%d-%d-%dT%d:%d:%d", &o.start.year, &o.start.month, &o.start.day,
                                  &o.start.hour, &o.start.minute, &o.start.second) != 6)
                return Usage();
        } else if (a == "--no-pressure") {
            o.pressure = false;
        } else if (a == "--no-header") {
            o.header = false;
        } else if (!a.empty() && a[0] == '-') {
            // A lone "-" ends up here as well: standard output is chosen by leaving the name out.
            return Usage();
        } else if (!output) {
            output = argv[i];
        } else {
            return Usage();
        }
    }
    std::FILE* out = output ? std::fopen(output, "wb") : stdout;
    if (!out) {
        std::fprintf(stderr, "asc-gen: cannot write %s\n", output);
        return 1;
    }
    bool ok = WriteAscFile(out, o);
    // Closing can still report a write error, so it counts towards the result. Standard output is
    // not closed here; WriteAscFile has flushed it.
    if (output && std::fclose(out) != 0)
        ok = false;
    if (!ok) {
        std::fprintf(stderr, "asc-gen: writing failed (bad start date or interval, or a full disk)\n");
        return 1;
    }
    return 0;
}
