// The upload protocol of the simulated instrument: the status and configuration replies and
// the memory, served block by block by "uploadData", with faults to inject on request.
#pragma once
#include <set>
#include <string>

class CUploadInstrument {
public:
    // Takes the option at argv[i] (and its value, advancing i). false: not an upload option.
    // ok becomes false for a malformed value.
    bool ParseOption(int argc, char** argv, int& i, bool& ok);
    static const char* Usage();
    // Loads or generates the memory; false with a message on stderr.
    bool Prepare();

    // A complete command line; true when it is an upload command, with its reply appended.
    bool Answer(const std::string& line, std::string& out);
    // In the middle of a stalled reply: nothing is sent until Escape.
    bool Stalled() const { return m_bStalled; }
    // The N-th reply was cut to make the device vanish: the simulator should end now.
    bool Vanished() const { return m_bVanished; }
    void OnEscape() { m_bStalled = false; }

private:
    std::string UploadReply(long first, long count);

    std::string m_memoryFile;
    std::string m_saveFile;
    long m_memorySize = 300000;
    std::string m_memory;
    int m_uploadType = 1;
    int m_uploadCount = 0;  // uploadData commands received
    std::set<int> m_corruptCrc, m_wrongCount, m_missingCrc, m_wideCrc, m_errorReply;
    int m_stallIn = 0;
    int m_vanishIn = 0;
    bool m_bStalled = false;
    bool m_bVanished = false;
    bool m_bNoCdReply = false;
};
