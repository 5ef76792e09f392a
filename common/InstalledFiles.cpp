/*
 * Looks for a file by trying folders in a fixed order, where the first regular file of that name
 * wins and an empty string means none was found.
 */
#include "InstalledFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef QM_DATA_FROM_BIN
#define QM_DATA_FROM_BIN "../share/corvane-nimbodev"
#endif

namespace {
QString ProgramDir(const QString& programDir)
{
    return programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir;
}
} // namespace

QString QmDataDirectory(const QString& programDir)
{
    // With the default, /opt/a/bin gives /opt/a/share/corvane-nimbodev. cleanPath resolves the ..
    // in the text alone, so the directory need not exist.
    return QDir::cleanPath(ProgramDir(programDir) + QStringLiteral("/" QM_DATA_FROM_BIN));
}

QString QmFindBundledFile(const QString& name, const QString& programDir)
{
    for (const QString& dir : {ProgramDir(programDir), QmDataDirectory(programDir)}) {
        const QString path = dir + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QString QmFindFile(const QString& name, const QString& startDirectory, const QString& programDir)
{
    if (!startDirectory.isEmpty()) {
        // filePath returns an absolute name unchanged.
        const QString path = QDir(startDirectory).filePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QmFindBundledFile(name, programDir);
}
