// Any bytes as the contents of nimbo.cfg: a file left by the Windows program, an editor, a
// full disk or another tool. Read as at start-up, written back, read and written again: the
// two files written must be the same (a second start-up changes nothing). The numbers the
// plot takes from the text settings are read too (as "%lf" reads them: "nan" is one).
#include "NimboSettings.h"

#include "ScriptedUI.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
struct Setup {
    CScriptedUI ui;  // "Could not Open ..." is recorded, never shown
    QString in, first, second;
    Setup()
    {
        const QString stem = QDir::temp().filePath(QStringLiteral("fuzz_settings_read_%1_").arg(getpid()));
        in = stem + QStringLiteral("in.cfg");
        first = stem + QStringLiteral("first.cfg");
        second = stem + QStringLiteral("second.cfg");
    }
    ~Setup()
    {
        QFile::remove(in);
        QFile::remove(first);
        QFile::remove(second);
    }
};

QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void CheckNumbers(const CNimboSettings& s)
{
    for (const QString* t : {&s.m_XMaximum, &s.m_XMinimum, &s.m_LeftYMaximum, &s.m_LeftYMinimum,
                             &s.m_RightYMaximum, &s.m_RightYMinimum}) {
        volatile double v = ParseSettingNumber(*t);
        (void)v;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    {
        QFile f(setup.in);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    CNimboSettings s;
    s.ReadSettingsFrom(setup.in);
    CheckNumbers(s);
    s.m_SettingsFilePath = setup.first;
    if (!s.SaveSettings())
        return 0;

    CNimboSettings again;
    again.ReadSettingsFrom(setup.first);
    CheckNumbers(again);
    again.m_SettingsFilePath = setup.second;
    if (!again.SaveSettings())
        return 0;
    if (Contents(setup.first) != Contents(setup.second))
        std::abort();
    setup.ui.Clear();
    return 0;
}
