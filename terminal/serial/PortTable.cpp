/*
 * Turns the machine's serial devices into an ordered list of paths, where a path's position is its
 * port index. The list is built from sysfs, or from /dev where sysfs is missing, then sorted, and
 * by-id links replace the kernel names last. Nothing is cached: the lookups by index or path and
 * the list of choices build the table again on each call, so an index can shift when a device
 * comes or goes. Listing, probing and the permission check first look for a replacement in the
 * shared source, which a mutex guards.
 */
#include "PortTable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::mutex g_sourceMutex;
SerialPortSource g_source;

// Returns a copy, so the mutex is free again before a callback runs; a callback may therefore call
// SetSerialPortSource itself.
SerialPortSource CurrentSource()
{
    std::lock_guard lock(g_sourceMutex);
    return g_source;
}

// "ttyUSB10" -> ("ttyUSB", 10), so ttyUSB2 comes before ttyUSB10.
std::tuple<int, std::string, long> SortKey(const std::string& path)
{
    std::string name = fs::path(path).filename().string();
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    std::string stem = name.substr(0, digits);
    // A name without trailing digits gets -1 and so sorts before the same stem numbered 0.
    long number = digits < name.size() ? std::strtol(name.c_str() + digits, nullptr, 10) : -1;
    // The leading 0 or 1 outranks the stem: ttyS4 gives (0, "ttyS", 4) and comes before ttyACM0
    // with (1, "ttyACM", 0), though "ttyACM" is the smaller string.
    return {stem == "ttyS" ? 0 : 1, stem, number};
}

// Gives an empty string when the file cannot be opened, so a ttyS entry without a readable type is
// kept.
std::string ReadFirstLine(const fs::path& p)
{
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// The hardware ttys the kernel knows: those with a device behind them; an 8250 slot without
// a UART (type 0) is no port.
std::vector<std::string> MachineDevices()
{
    std::vector<std::string> paths;
    std::error_code ec;
    const fs::path sysTty("/sys/class/tty");
    if (fs::is_directory(sysTty, ec)) {
        for (const auto& entry : fs::directory_iterator(sysTty, ec)) {
            std::string name = entry.path().filename().string();
            if (!fs::exists(entry.path() / "device", ec))
                continue;
            if (name.rfind("ttyS", 0) == 0 && ReadFirstLine(entry.path() / "type") == "0")
                continue;
            fs::path dev = fs::path("/dev") / name;
            if (fs::exists(dev, ec))
                paths.push_back(dev.string());
        }
    } else {
        for (const auto& entry : fs::directory_iterator("/dev", ec)) {
            std::string name = entry.path().filename().string();
            for (const char* stem : {"ttyS", "ttyUSB", "ttyACM", "ttyAMA"})
                if (name.rfind(stem, 0) == 0)
                    paths.push_back(entry.path().string());
        }
    }
    std::map<std::string, std::string> aliases;
    const fs::path byId("/dev/serial/by-id");
    if (fs::is_directory(byId, ec)) {
        std::vector<fs::path> links;
        for (const auto& entry : fs::directory_iterator(byId, ec))
            links.push_back(entry.path());
        // Directory order is unspecified; sorting makes the same link win each time when a device
        // has several.
        std::sort(links.begin(), links.end());
        for (const auto& link : links) {
            // Resolves the link to the kernel path, such as /dev/ttyUSB0, which is the form the
            // alias lookup uses as its key. A dangling link sets ec and is skipped.
            fs::path target = fs::canonical(link, ec);
            if (!ec)
                aliases.emplace(target.string(), link.string());  // first link per device
        }
    }
    return OrderSerialDevices(std::move(paths), aliases);
}
} // namespace

void SetSerialPortSource(SerialPortSource source)
{
    std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
}

std::vector<std::string> OrderSerialDevices(std::vector<std::string> paths,
                                            const std::map<std::string, std::string>& aliases)
{
    std::sort(paths.begin(), paths.end(),
              [](const std::string& a, const std::string& b) { return SortKey(a) < SortKey(b); });
    // unique drops only neighbouring duplicates, so it relies on the sort above.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    // Links go in after sorting, so the order follows the kernel names and not the text of the
    // links.
    for (auto& p : paths) {
        auto it = aliases.find(p);
        if (it != aliases.end())
            p = it->second;
    }
    return paths;
}

std::vector<std::string> SerialPortTable()
{
    SerialPortSource source = CurrentSource();
    return source.devices ? source.devices() : MachineDevices();
}

bool ProbeSerialPort(const std::string& path)
{
    SerialPortSource source = CurrentSource();
    if (source.probe)
        return source.probe(path);
    // O_NONBLOCK keeps the probe from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // In use by someone else, or not ours to open: it exists, so it is listed (the connection
    // attempt then says why it fails).
    return errno == EBUSY || errno == EACCES || errno == EPERM;
}

bool SerialPortAccessDenied(const std::string& path)
{
    SerialPortSource source = CurrentSource();
    if (source.denied)
        return source.denied(path);
    // AT_EACCESS checks the effective user, as open does; plain access would check the real one. A
    // missing path fails with ENOENT and so does not count as denied.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0)
        return false;
    return errno == EACCES || errno == EPERM;
}

std::string SerialDevicePath(int portIndex, const std::string& device)
{
    if (!device.empty())
        return device;
    if (portIndex < 0)
        return {};
    std::vector<std::string> table = SerialPortTable();
    return static_cast<size_t>(portIndex) < table.size() ? table[portIndex] : std::string();
}

std::string SerialPortName(int portIndex, const std::string& path)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "COM%d", portIndex + 1);
    std::string name = buf;
    if (!path.empty())
        name += " (" + path + ")";
    return name;
}

bool SameSerialDevice(const std::string& a, const std::string& b)
{
    // Equal strings match even when no such device exists; different ones need both paths to
    // resolve.
    if (a == b)
        return true;
    // std::filesystem::equivalent refuses device nodes (libstdc++ answers "not supported"):
    // the nodes' own identity decides.
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    // st_rdev is the device number behind a node, so two separate nodes for one device match too.
    if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode))
        return sa.st_rdev == sb.st_rdev;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::vector<SerialPortChoice> AvailableSerialPorts(int storedIndex, const std::string& storedDevice)
{
    std::vector<std::string> table = SerialPortTable();
    std::vector<SerialPortChoice> choices;
    bool storedInTable = false;
    for (size_t i = 0; i < table.size(); ++i) {
        // Checked before the probe, so a stored device that is in the table but fails the probe is
        // not appended at the end.
        if (!storedDevice.empty() && SameSerialDevice(table[i], storedDevice))
            storedInTable = true;
        if (!ProbeSerialPort(table[i]))
            continue;
        // The index is the table position, not the position in the list: when entry 1 fails its
        // probe, entry 2 is still offered as 2.
        choices.push_back({static_cast<int>(i), table[i], SerialPortAccessDenied(table[i])});
        // A link (what an adapter calls itself under /dev/serial/by-id) is offered next to the
        // device it now points to: the link finds the adapter again whatever ttyUSB it becomes.
        std::error_code ec;
        if (fs::is_symlink(table[i], ec)) {
            const std::string target = fs::canonical(table[i], ec).string();
            if (!ec && target != table[i])
                choices.push_back({static_cast<int>(i), target, SerialPortAccessDenied(target)});
        }
    }
    if (!storedDevice.empty() && !storedInTable && ProbeSerialPort(storedDevice)) {
        // With three table entries, a stored index of 5 stays 5, while a stored 1 belongs to
        // another entry and becomes 3.
        int index = storedIndex >= static_cast<int>(table.size()) ? storedIndex : static_cast<int>(table.size());
        choices.push_back({index, storedDevice, SerialPortAccessDenied(storedDevice)});
    }
    return choices;
}

int SerialPortIndexFor(const std::string& path, int storedIndex)
{
    const std::vector<std::string> table = SerialPortTable();
    // The first match wins, and path may be a link or its target.
    for (size_t i = 0; i < table.size(); ++i)
        if (SameSerialDevice(table[i], path))
            return static_cast<int>(i);
    const int after = static_cast<int>(table.size());
    return storedIndex >= after ? storedIndex : after;
}
