// The upload worker: on its own thread it asks the instrument how much memory it holds, lets
// the user choose the options, writes the upload file and requests the memory block by block,
// checking every block's byte count and checksum and halving the block size after a bad one.
//
// It has no widget in it: it reaches the terminal through IUploadTerminal (the command
// operations and the message layer) and the status bar through IUploadStatus, so the same
// worker runs in Corvane's window and in corvane-upload.
#pragma once
#include "UploadParameters.h"
#include "UploadSmartNodes.h"
#include "common/OutputFile.h"
#include "support/ThreadBase.h"
#include "terminal/reply/CommandRequest.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CXMLNodeContainer;

// The terminal as the worker sees it. Every call comes from the worker thread.
class IUploadTerminal {
public:
    virtual ~IUploadTerminal() = default;
    // cancel: nothing more of the command is sent once it is set (see CCommandProcessor).
    virtual BOOL ExecuteCommand(const char* text, const char* targetName, int reportCode,
                                const char* smartTargetName = nullptr,
                                std::unique_ptr<CXMLSmartNode> smartNode = nullptr,
                                const std::atomic<int>* cancel = nullptr) = 0;
    virtual void InterruptInstrument() = 0;
    virtual std::atomic<int>& CommandFlags() = 0;
    virtual void SetDisplayCharacters(bool on) = 0;
    // The reply tree of the last command; null when there is no parser. Read only once the
    // command has completed.
    virtual CXMLNodeContainer* ReplyTree() = 0;
    // WM_UPLOAD_OPTIONS_DIALOG: the options for an instrument holding bytesStored bytes; true
    // when the user chose Start (the parameters then hold the choice).
    virtual bool RunOptionsDialog(int bytesStored) = 0;
    // WM_COMMAND_FINISHED (-1, -1) to the command panel.
    virtual void PostCommandFinished() = 0;
    // True once no report will come any more: the terminal is shutting down, or its device
    // has gone.
    virtual bool Closing() { return false; }
};

// The main window's status bar and busy indicator (any thread).
class IUploadStatus {
public:
    virtual ~IUploadStatus() = default;
    virtual void SetStatusText(int pane, const std::string& text) = 0;
    virtual void StartBusy() = 0;
    virtual void StopBusy() = 0;
};

class CUploadThread : public QMSockets::CThreadBase {
public:
    // Indexes of the upload file's tag table.
    enum : int {
        TAG_UPLOAD_FILE = 0,
        TAG_APPLICATION_DATA = 1,
        TAG_INSTRUMENT_STATE = 2,
        TAG_INSTRUMENT_RAW_DATA = 3,
        TAG_SOFTWARE_VERSION = 4,
        TAG_CORVANE_APP_DATA = 5,
        TAG_BUILD_DATE = 6,
    };
    // Results of one block.
    enum : int { BLOCK_STOP = 0, BLOCK_CHECKSUM = 1, BLOCK_ACCEPTED = 2, BLOCK_UNUSABLE = 5, BLOCK_COUNT = 7 };
    static constexpr int kMinimumBlockSize = 32;
    static constexpr const char* kSoftwareVersion = "1.01";
    static constexpr const char* kBuildDate = "23-Mar-2007";

    // terminal and status may be null (no terminal: the run ends at once). None is owned.
    CUploadThread(CUploadParameters* parameters, CCommandRequest* request, IUploadTerminal* terminal,
                  IUploadStatus* status);
    ~CUploadThread() override;  // waits for the thread

    // The pauses of the protocol (poll periods, the wait before a retry); tests may shorten them.
    void SetSleep(std::function<void(int ms)> sleep) { m_sleep = std::move(sleep); }

    // File operations (worker thread, or a test with no thread running).
    BOOL WriteOpenTag(int index);
    BOOL WriteClosingTag();
    BOOL WriteElement(int index, const char* text);
    BOOL WriteHeader();
    // Creates the upload file at path (deleting what is there); FALSE with error set.
    BOOL CreateFile(const char* path, DWORD& error);
    // Closes every open tag, then the file; false when a tag or the close failed.
    bool CloseFile();
    COutputFile* OutputFile() const { return m_pOutputFile.get(); }

    // How the last run ended (read after the thread has ended). The request is known once the
    // options are chosen, even when the run ends before the data.
    int BytesRequested() const { return m_nTotal; }
    int BytesUploaded() const { return m_nDone; }
    bool FileCreated() const { return m_bFileCreated; }
    bool AllUploaded() const { return m_bAllUploaded; }
    // The block size after the run (halved after bad blocks, shortened for the last block).
    int BlockSize() const { return m_pParameters ? m_pParameters->m_nBlockSize : 0; }

protected:
    unsigned ThreadFunction() override;

private:
    bool Cancelled() const { return m_pParameters->m_bCancel.load() != 0; }
    // A command of the upload: after Abort nothing more of it reaches the instrument.
    BOOL Execute(const char* text, const char* element, const char* smartElement = nullptr,
                 std::unique_ptr<CXMLSmartNode> node = nullptr);
    // Polls the request's completed flag (and the cancel flag when asked); false when cancelled.
    bool WaitForCompletion(int periodMs, bool honourCancel);
    BOOL WriteInstrumentState(CXMLElementNode* statusData);
    BOOL UploadRawData();
    // The bytes the chosen range holds (0 for an empty or reversed one).
    int RequestedBytes() const;
    int UploadBlock(int start, int n, int done);
    void SendStop();
    void SetStatus(int pane, const std::string& text);
    void Sleep(int ms);

    CUploadParameters* m_pParameters;
    CCommandRequest* m_pRequest;
    IUploadTerminal* m_pTerminal;
    IUploadStatus* m_pStatus;
    std::function<void(int)> m_sleep;

    std::unique_ptr<COutputFile> m_pOutputFile;
    std::vector<int> m_openTags;
    int m_nTotal = 0;
    int m_nDone = 0;
    bool m_bFileCreated = false;
    bool m_bAllUploaded = false;
    char m_szTagBuffer[256] = {};
    char m_szProgressBuffer[256] = {};
    char m_szLogBuffer[128] = {};
};
