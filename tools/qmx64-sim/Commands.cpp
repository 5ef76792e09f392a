/*
 * Turns one complete console line into the simulated instrument's reply text. Answer splits the
 * line into a name and comma-separated arguments and tests the name against a chain of ifs;
 * logging state, sample interval and site name stay in members that a later GetStatus reports.
 * SelfTest is the one command answered in two parts: the first is returned at once, the rest waits
 * in m_pending until m_due. The poll loop in main.cpp sleeps no longer than WaitMs says, then
 * collects the rest through TakeDue.
 */
#include "Commands.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

// Works in a single pass, so the ampersand of an inserted entity is not escaped again: a<b becomes
// a&lt;b. The apostrophe stays as it is, so attribute values must stand in double quotes.
std::string XmlText(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

const std::string kExecuted = "<Executed/>\r\n";

std::string Error(const std::string& text) { return "<Error>" + XmlText(text) + "</Error>\r\n" + kExecuted; }

// The instrument reads whole numbers only: no blanks, no trailing characters.
bool ReadLong(const std::string& s, long& v)
{
    // strtol would skip a leading blank, so it is refused here.
    if (s.empty() || s[0] == ' ' || s[0] == '\t')
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it; an old value would reject a good number.
    errno = 0;
    v = std::strtol(s.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool ReadDouble(const std::string& s, double& v)
{
    if (s.empty() || s[0] == ' ' || s[0] == '\t')
        return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    // isfinite is needed because strtod accepts "nan" and "inf", and NaN compares false with both
    // limits, so it would pass the callers' range checks.
    return *end == '\0' && std::isfinite(v);
}

// Keeps empty fields: "20," gives "20" and "", and an empty string gives one empty field, not
// none.
std::vector<std::string> Split(const std::string& s)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = s.find(',', start);
        parts.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

std::string OutOfRange(int n, const std::string& value)
{
    return Error("Argument " + std::to_string(n) + " out of range: " + value);
}

} // namespace

std::string CSimCommands::Answer(const std::string& line)
{
    const size_t eq = line.find('=');
    // The name keeps its '=', so "GetStatus=1" does not match "GetStatus" and ends as an unknown
    // command.
    const std::string name = eq == std::string::npos ? line : line.substr(0, eq + 1);
    const std::vector<std::string> args = eq == std::string::npos ? std::vector<std::string>() : Split(line.substr(eq + 1));
    auto count = [&](size_t n) { return args.size() == n; };

    if (name == "GetStatus")
        return std::string("<Status Logging=\"") + (m_bLogging ? "1" : "0") + "\" Interval=\"" +
               std::to_string(m_nInterval) + "\" Site=\"" + XmlText(m_strSite) +
               "\" Battery=\"3.60\" Bytes=\"1024\"/>\r\n" + kExecuted;
    if (name == "StartLogging") {
        m_bLogging = true;
        return kExecuted;
    }
    if (name == "StopLogging") {
        m_bLogging = false;
        return kExecuted;
    }
    if (name == "ClearMemory")
        return "<Cleared Bytes=\"1024\"/>\r\n" + kExecuted;
    if (name == "SelfTest") {
        // The closing <Executed/> is held back with the result. A second SelfTest before m_due
        // replaces the waiting text and starts the time again.
        m_pending = "<SelfTest Result=\"Passed\"/>\r\n" + kExecuted;
        m_due = Clock::now() + std::chrono::milliseconds(kSelfTestMs);
        return "<SetTimeout>" + std::to_string(kSelfTestTimeoutMs) + "</SetTimeout>\r\n";
    }
    if (name == "SetLED=" && count(1)) {
        // Compared as text, so "01" is refused.
        if (args[0] != "0" && args[0] != "1" && args[0] != "2")
            return OutOfRange(1, args[0]);
        return kExecuted;
    }
    if (name == "SetSampleInterval=" && count(1)) {
        long v = 0;
        // A refused value returns before the assignment, so the old interval stays.
        if (!ReadLong(args[0], v) || v < 1 || v > 86400)
            return OutOfRange(1, args[0]);
        m_nInterval = v;
        return kExecuted;
    }
    if (name == "SetPressureOffset=" && count(1)) {
        double v = 0;
        if (!ReadDouble(args[0], v) || v < -10.5 || v > 10.5)
            return OutOfRange(1, args[0]);
        return kExecuted;
    }
    if (name == "SetTempAlarm=" && count(2)) {
        double v = 0;
        if (!ReadDouble(args[0], v) || v < -40)
            return OutOfRange(1, args[0]);
        if (args[1] != "LOG" && args[1] != "STOP")
            return OutOfRange(2, args[1]);
        return kExecuted;
    }
    if (name == "SetSiteName=" && eq != std::string::npos) {
        // Taken from the line, not from args, which Split has cut at the commas.
        const std::string site = line.substr(eq + 1);  // a site name may hold commas
        if (site.empty() || site.size() > 16)
            return OutOfRange(1, site);
        m_strSite = site;
        return kExecuted;
    }
    if (name == "SetChannel=" && count(2)) {
        long v = 0;
        if (!ReadLong(args[0], v) || v < 1 || v > 4)
            return OutOfRange(1, args[0]);
        if (args[1] != "R1" && args[1] != "R2")
            return OutOfRange(2, args[1]);
        // The number goes back as typed: "02" passes the check and returns as Number="02".
        return "<Channel Number=\"" + args[0] + "\" Range=\"" + args[1] + "\"/>\r\n" + kExecuted;
    }
    if (name == "SetComment=" && eq != std::string::npos)
        return kExecuted;
    // Reached by these names only when their count test failed, as with "SetLED=1,2". A new
    // command with a fixed argument count belongs in this list too.
    if (eq != std::string::npos && (name == "SetLED=" || name == "SetSampleInterval=" || name == "SetPressureOffset=" ||
                                    name == "SetTempAlarm=" || name == "SetChannel="))
        return Error("Wrong number of arguments: " + line);
    return Error("Unknown command: " + line);
}

std::string CSimCommands::TakeDue(Clock::time_point now)
{
    if (m_pending.empty() || now < m_due)
        return {};
    std::string out;
    // The swap empties m_pending, which marks that nothing waits, so the text is handed out once.
    out.swap(m_pending);
    return out;
}

int CSimCommands::WaitMs(Clock::time_point now) const
{
    if (m_pending.empty())
        return -1;
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(m_due - now).count();
    // The cast drops the fraction, so one is added to avoid waking early: 2.4 ms left gives 3.
    return d <= 0 ? 0 : static_cast<int>(d + 1);
}

const char* CSimCommands::Help()
{
    // Limits and times are typed out here, so a changed check in Answer or a changed kSelfTestMs
    // must be repeated by hand. GetHD is listed although Console in main.cpp answers it.
    return "Commands:\n"
           "  Each line ends with CR LF; the instrument echoes what it receives.\n"
           "  GetHD                    HardwareData element\n"
           "  GetStatus                Status element\n"
           "  StartLogging, StopLogging\n"
           "  ClearMemory              Cleared element\n"
           "  SelfTest                 SetTimeout 20000, about 4 s silent, then a SelfTest element\n"
           "  SetLED=V                 V 0, 1 or 2\n"
           "  SetSampleInterval=N      N 1 to 86400\n"
           "  SetPressureOffset=D      D -10.5 to 10.5\n"
           "  SetTempAlarm=D,A         D at least -40, A LOG or STOP\n"
           "  SetSiteName=S            S 1 to 16 bytes\n"
           "  SetChannel=N,R           N 1 to 4, R R1 or R2 (Channel element)\n"
           "  SetComment=S             any text\n"
           "Every command ends with <Executed/>. A value out of range, a wrong number of\n"
           "arguments or an unknown command gets an <Error> element first. Escape discards the\n"
           "input line and cuts a running SelfTest short.\n";
}
