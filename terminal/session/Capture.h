// Capture to file: every byte the instrument sends, unchanged and in order, into a ".cap" file.
// The reader thread appends (AddCaptureChars); the GUI thread begins and ends the capture.
// One lock guards the buffer and the file, so the end of a capture writes every byte that
// reached the buffer before it, and no byte is ever written to a closed file.
#pragma once
#include "common/OutputFile.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CCapture {
public:
    enum State { Off = 0, Ending = 1, Capturing = 2 };
    static constexpr int kBufferSize = 512;

    // statusText: pane 3 of the status bar. displayOn: the end switches the display back on.
    CCapture(std::function<void(const QString&)> statusText, std::function<void()> displayOn);
    ~CCapture();

    void OnCapture();               // menu "&Capture...": begin, end, or nothing while ending
    BOOL BeginCapture(int state);
    void EndCapture();
    void AddCaptureChars(const char* data, size_t n);  // reader thread, a read at a time
    void AddCaptureChar(char c) { AddCaptureChars(&c, 1); }

    int GetState() const { return m_nState.load(); }

    // "%Y%m%dT%H%M%S_capture.cap" in the user's profile folder, from the clock's local time.
    static QString DefaultCapturePath();

private:
    std::function<void(const QString&)> m_statusText;
    std::function<void()> m_displayOn;
    std::atomic<int> m_nState{Off};
    std::mutex m_mutex;                   // guards everything below
    std::unique_ptr<COutputFile> m_pFile;
    char m_buffer[kBufferSize] = {};
    int m_nCount = 0;
    bool m_bWriteFailed = false;          // the log says so once per capture

    void WriteBufferLocked();
};
