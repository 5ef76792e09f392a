// The one version number of both programs and every tool (`--version`, about boxes, package).
#pragma once
#include <cstdio>

inline constexpr const char* kQmVersion = "1.1.0";

// The `--version` line of a program: "<name> <version>".
inline void QmPrintVersion(const char* program)
{
    std::printf("%s %s\n", program, kQmVersion);
}
