// The machine's serial ports as the terminal numbers them: COM n is entry n-1 of a table of
// device paths in a stable order (built-in UARTs ttyS0, ttyS1, ... first, so COM1 is ttyS0,
// then USB and other adapters by name; a USB adapter appears under its /dev/serial/by-id link
// so a stored choice survives replugging). A stored device path wins over the number, which
// is how pseudo-terminals and links of the user's own are reached.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

struct SerialPortSource {
    std::function<std::vector<std::string>()> devices;  // the table, in order
    std::function<bool(const std::string&)> probe;      // can be opened, or is in use
    std::function<bool(const std::string&)> denied;     // exists, but this user may not open it
};
// Tests put a fake machine here; an empty source (the default) is the real machine.
void SetSerialPortSource(SerialPortSource source);

std::vector<std::string> SerialPortTable();
bool ProbeSerialPort(const std::string& path);
// True when the device exists but the user lacks the permission to open it.
bool SerialPortAccessDenied(const std::string& path);

// Orders kernel device paths for the table and puts each one's by-id link (aliases: kernel
// path -> link) in its place.
std::vector<std::string> OrderSerialDevices(std::vector<std::string> paths,
                                            const std::map<std::string, std::string>& aliases);

// The path a connection opens: the device when given, else the table's entry for the index;
// empty when neither names one.
std::string SerialDevicePath(int portIndex, const std::string& device);
// "COM3", or "COM3 (/dev/ttyS2)" when the path is known.
std::string SerialPortName(int portIndex, const std::string& path);
// Two paths naming one device (a link and its target count as the same).
bool SameSerialDevice(const std::string& a, const std::string& b);

// The dialog's port list: the available ports of the table with their indices (a link in the
// table, such as a /dev/serial/by-id name, followed by the device it points to), plus the
// stored device when it is available but not in the table (a pseudo-terminal, say); that one
// keeps the stored index when no table entry has it, else takes the first index after them.
struct SerialPortChoice {
    int index;
    std::string path;
    bool denied = false;  // listed, but this user may not open it
};
std::vector<SerialPortChoice> AvailableSerialPorts(int storedIndex, const std::string& storedDevice);
// The port number for a device path: its table entry's index, else the stored index when no
// table entry has it, else the first index after the table.
int SerialPortIndexFor(const std::string& path, int storedIndex);
