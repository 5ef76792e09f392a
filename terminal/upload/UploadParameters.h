// The program's one record of upload options: reset at every upload start, filled by the
// upload dialog (or the command line of corvane-upload), read by the upload worker once the
// dialog has returned, and marked cancelled by Command > Abort.
#pragma once
#include <atomic>

class CUploadParameters {
public:
    enum : int { FORMAT_TEXT = 0, FORMAT_BINARY = 1 };
    static constexpr int kDefaultBlockSize = 100000;
    static constexpr int kMaxPath = 260;

    CUploadParameters() { Initialize(); }
    void Initialize();
    // Copies a path and its file name part, each cut to 259 characters.
    void SetFile(const char* path, const char* name);

    int m_nFormat = 0;
    int m_nBytesStored = 0;
    int m_nFirstByte = 0;
    int m_nLastByte = 0;
    int m_nBlockSize = kDefaultBlockSize;
    char m_szFilePath[kMaxPath] = {};
    char m_szFileName[kMaxPath] = {};
    // Set by Command > Abort (any thread, a signal handler included); polled by the worker.
    std::atomic<int> m_bCancel{0};
    static_assert(std::atomic<int>::is_always_lock_free);
};

// The program-wide instance.
CUploadParameters& UploadParameters();
