// Programs a test runs as an unprivileged user must lie where that user can reach them. A
// checkout root made in a private folder (a fresh `mktemp -d`, mode 0700) is no such place,
// so the test program, the tools and the files they need are copied into a folder every user
// may enter, which lasts as long as the object.
#pragma once
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

class CReachableCopies {
public:
    CReachableCopies()
    {
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    QString Path() const { return m_dir.path(); }

    // The copy of file under its own name, readable by everyone and executable by everyone
    // when the original is executable; the same copy when asked again, empty when it failed.
    QString Copy(const QString& file)
    {
        const QFileInfo original(file);
        const QString copy = m_dir.filePath(original.fileName());
        if (QFileInfo::exists(copy))
            return copy;
        if (!m_dir.isValid() || !QFile::copy(file, copy))
            return {};
        QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (original.isExecutable())
            p |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        QFile::setPermissions(copy, p);
        return copy;
    }

private:
    QTemporaryDir m_dir;
};
