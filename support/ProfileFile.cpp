/*
 * Treats an INI file as a list of lines that is read afresh for each call. SectionOf and KeyOf
 * classify the lines, and the read and write functions walk the list while tracking whether they
 * are inside the wanted section. A write edits the list and then replaces the file with it.
 */
#include "ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace {

QStringList ReadLines(const QString& file)
{
    // A file that cannot be opened counts as empty: a read then yields the default, and a write
    // starts from no lines.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    // Text ending in a newline splits into one empty element too many; kept, it would add a blank
    // line at every rewrite.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The section name of a "[name]" line, or nothing.
std::optional<QString> SectionOf(const QString& line)
{
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t.mid(1, t.size() - 2).trimmed();
    return std::nullopt;
}

// The key of a "key=value" line, or nothing (comments and other lines).
std::optional<QString> KeyOf(const QString& line, QString* value = nullptr)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return std::nullopt;
    const int eq = t.indexOf(QLatin1Char('='));
    // A line such as "=x" has no key. Only the first "=" separates, so "a=b=c" is key "a" with
    // value "b=c".
    if (eq <= 0)
        return std::nullopt;
    if (value)
        *value = t.mid(eq + 1);
    return t.left(eq).trimmed();
}

bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString Unquote(QString v)
{
    v = v.trimmed();
    // The size test stops a single quote character from matching itself as both ends. Blanks
    // inside the quotes survive.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\''))
        && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

} // namespace

QString ProfileDirectory()
{
    QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.config");
    return dir;
}

QString ProfilePath(const QString& fileName)
{
    return ProfileDirectory() + QLatin1Char('/') + fileName;
}

int GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                            QString& out, int size, const QString& file)
{
    std::optional<QString> found;
    bool inSection = false;
    for (const QString& line : ReadLines(file)) {
        if (auto s = SectionOf(line)) {
            inSection = Same(*s, section);
            continue;
        }
        QString value;
        if (inSection) {
            auto k = KeyOf(line, &value);
            if (k && Same(*k, key)) {
                // The first match wins, and the write function picks the same line when a key
                // occurs twice.
                found = Unquote(value);
                break;
            }
        }
    }
    out = found ? *found : def.trimmed();
    // The size counts a terminator, as in the Windows function: 260 allows 259 characters.
    if (size <= 0)
        out.clear();
    else if (out.size() > size - 1)
        out.truncate(size - 1);
    return static_cast<int>(out.size());
}

BOOL WritePrivateProfileString(const QString& section, const QString& key,
                               const std::optional<QString>& value, const QString& file)
{
    QStringList lines = ReadLines(file);
    int sectionLine = -1, lastInSection = -1, keyLine = -1;
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (auto s = SectionOf(lines[i])) {
            inSection = Same(*s, section);
            if (inSection && sectionLine < 0) {
                sectionLine = i;
                lastInSection = i;
            }
            continue;
        }
        if (inSection) {
            // Blank lines do not move the insertion point, so a new key lands before the gap that
            // precedes the next header. With the header at 0, a key at 1 and a blank at 2, it is
            // inserted at 2.
            if (!lines[i].trimmed().isEmpty())
                lastInSection = i;
            auto k = KeyOf(lines[i]);
            if (k && Same(*k, key) && keyLine < 0)
                keyLine = i;
        }
    }
    const QString entry = key + QLatin1Char('=') + value.value_or(QString());
    if (keyLine >= 0) {
        if (value)
            lines[keyLine] = entry;
        else
            lines.removeAt(keyLine);
    } else if (value) {
        if (sectionLine >= 0) {
            lines.insert(lastInSection + 1, entry);
        } else {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines << QString();
            lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
        }
    } else {
        // Leaves before any disk work, so removing an absent key creates neither directory nor
        // file.
        return TRUE;  // nothing to remove
    }

    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return FALSE;
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += l.toUtf8() + "\n";
    // Without commit, QSaveFile discards its temporary file on destruction, and the existing file
    // stays as it was.
    if (out.write(bytes) != bytes.size())
        return FALSE;
    return out.commit() ? TRUE : FALSE;
}
