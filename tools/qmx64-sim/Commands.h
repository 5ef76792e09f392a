// The commands of the bundled command file as the simulated instrument answers them: every
// known command ends with <Executed/>, some send a reply element first; a value outside the
// instrument's own range, or a command it does not know, gets an <Error> element (then
// <Executed/>). SelfTest runs long: it raises the terminal's time-out with <SetTimeout>, stays
// silent, then ends; Escape cuts it short.
#pragma once
#include <chrono>
#include <string>

// s with the characters XML gives a meaning escaped, for text and attribute values.
std::string XmlText(const std::string& s);

class CSimCommands {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kSelfTestMs = 4000;   // longer than the terminal's default time-out
    static constexpr int kSelfTestTimeoutMs = 20000;

    // The answer sent at once to one complete line (without its line end).
    std::string Answer(const std::string& line);
    // Escape: a running long command ends without an answer.
    void Cancel() { m_pending.clear(); }

    // The part of a long command's answer that is due by now (empty when none).
    std::string TakeDue(Clock::time_point now = Clock::now());
    // Milliseconds until the next part is due; -1 when nothing waits.
    int WaitMs(Clock::time_point now = Clock::now()) const;

    // The commands, for --help.
    static const char* Help();

private:
    bool m_bLogging = false;
    long m_nInterval = 60;
    std::string m_strSite;
    std::string m_pending;
    Clock::time_point m_due{};
};
