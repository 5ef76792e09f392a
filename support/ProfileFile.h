// Private-profile (INI) files in the manner of the Windows profile functions: sections and
// keys match without regard to case, values are text, absent keys give the caller's default,
// and writing one key keeps every other line of the file.
#pragma once
#include "common/WinTypes.h"

#include <QString>
#include <optional>

// The user's configuration directory: XDG_CONFIG_HOME, else ~/.config.
QString ProfileDirectory();
// fileName inside ProfileDirectory().
QString ProfilePath(const QString& fileName);

// Copies the value (or def when the key is absent) into out, cut to size - 1 characters, and
// returns the number of characters copied. Surrounding blanks and one pair of enclosing quotes
// are removed, as the Windows functions do.
int GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                            QString& out, int size, const QString& file);

// Sets key to value in section, creating the file, directory and section as needed; no value
// removes the key. The file is replaced as a whole, so a failed write leaves the old one.
// FALSE when the file could not be written.
BOOL WritePrivateProfileString(const QString& section, const QString& key,
                               const std::optional<QString>& value, const QString& file);
