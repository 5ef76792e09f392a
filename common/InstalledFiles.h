// Where a program finds the files that come with it (help, command file, samples).
//
// In a build tree they sit next to the program (build/bin). An installed program finds them in
// the package's data directory, <prefix>/share/corvane-nimbodev beside <prefix>/bin, found from
// the program's own folder so that a package unpacked anywhere works as well.
#pragma once
#include <QString>

// The package's data directory for a program in programDir (empty: this program's folder).
QString QmDataDirectory(const QString& programDir = QString());

// name next to the program, else in the data directory; empty when neither holds it.
QString QmFindBundledFile(const QString& name, const QString& programDir = QString());

// name in the start directory first (a user keeps a newer copy next to the data), then as
// QmFindBundledFile finds it; empty when no place holds it.
QString QmFindFile(const QString& name, const QString& startDirectory, const QString& programDir = QString());
