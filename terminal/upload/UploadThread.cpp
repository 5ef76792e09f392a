/*
 * Carries out one upload on a worker thread: it queries the instrument, has the options chosen,
 * and writes an XML file of the instrument's state and raw data. ThreadFunction leads through the
 * steps; a step sends a command with Execute, waits for the shared request's completion flag and
 * reads the answer from the reply tree before the next command starts. UploadBlock fetches and
 * checks one block, and UploadRawData repeats a rejected one at half its size. Open tags are kept
 * on a stack, so that CloseFile can end the XML properly wherever the run stopped.
 */
#include "UploadThread.h"

#include "common/Trace.h"
#include "support/Diagnostics.h"
#include "terminal/reply/CommandProcessor.h"
#include "terminal/reply/XMLNode.h"

#include <QFile>
#include <cctype>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

using QMUtility::CDiagnostics;

namespace {

// The TAG_ constants index this table, so its order has to follow theirs, and kTagCount its
// length.
constexpr const char* kTagNames[] = {"QMXDataUploadFile", "ApplicationData", "InstrumentState",
                                     "InstrumentRawData", "SoftwareVersion", "CorvaneAppData", "BuildDate"};
constexpr int kTagCount = 7;
constexpr char kHeader[] = "<?xml version=\"1.0\"?>\r\n<!-- Corvane -->\r\n";

bool ValidTag(int index) { return index >= 0 && index < kTagCount; }

// The first child of element as a text run, or null.
CXMLTextNode* FirstText(CXMLElementNode* element)
{
    if (!element || element->GetChildCount() == 0)
        return nullptr;
    CXMLNode* child = element->GetChild(0);
    return child->GetType() == CXMLNode::TEXT ? static_cast<CXMLTextNode*>(child) : nullptr;
}

// The number in an element's first text run (32 characters, upper-cased, strtoul); false when
// the element or its text run is missing, or the number is above max: a value too wide for its
// field is refused rather than cut to fit (a 9-digit checksum must not match on its last 8).
bool ReadNumber(CXMLElementNode* element, int base, unsigned long long max, unsigned long long& value)
{
    CXMLTextNode* text = FirstText(element);
    if (!text)
        return false;
    std::string s = text->GetText(32);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // strtoull reports overflow through errno but does not clear it on success, so an old error
    // would otherwise be taken for this number's.
    errno = 0;
    value = std::strtoull(s.c_str(), nullptr, base);
    // strtoull takes "-1" as the largest value; no count or checksum is negative.
    return errno == 0 && value <= max && s.find('-') == std::string::npos;
}

} // namespace

// The pointers are kept but not owned, so what they point to has to outlive the thread. The status
// may be null; without one of the other three ThreadFunction returns at once.
CUploadThread::CUploadThread(CUploadParameters* parameters, CCommandRequest* request, IUploadTerminal* terminal,
                             IUploadStatus* status)
    : m_pParameters(parameters), m_pRequest(request), m_pTerminal(terminal), m_pStatus(status)
{
}

// The running thread uses the members of this object, so its end is awaited before they are
// destroyed.
CUploadThread::~CUploadThread() { WaitForEnd(-1); }

void CUploadThread::Sleep(int ms)
{
    // A function set in m_sleep takes the place of the real pause, so the polling loops then run
    // at its pace.
    if (m_sleep)
        m_sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void CUploadThread::SetStatus(int pane, const std::string& text)
{
    if (m_pStatus)
        m_pStatus->SetStatusText(pane, text);
}

BOOL CUploadThread::WriteOpenTag(int index)
{
    if (!ValidTag(index) || !m_pOutputFile)
        return FALSE;
    const int n = std::snprintf(m_szTagBuffer, sizeof m_szTagBuffer, "<%s>\r\n", kTagNames[index]);
    DWORD written = 0;
    if (!m_pOutputFile->Write(m_szTagBuffer, static_cast<DWORD>(n), written)) {
        CDiagnostics::LogError("CUploadThread::WriteOpenTag failed.", QMUtility::GetLastError(), 0);
        return FALSE;
    }
    // Pushed only after the write succeeded: CloseFile must not close a tag that was never opened
    // in the file.
    m_openTags.push_back(index);
    return TRUE;
}

BOOL CUploadThread::WriteClosingTag()
{
    if (m_openTags.empty())
        return FALSE;
    const int index = m_openTags.back();
    // Popped before the write, so the stack shrinks even when writing fails and the loop in
    // CloseFile comes to an end.
    m_openTags.pop_back();
    if (!ValidTag(index) || !m_pOutputFile)
        return FALSE;
    const int n = std::snprintf(m_szTagBuffer, sizeof m_szTagBuffer, "</%s>\r\n", kTagNames[index]);
    DWORD written = 0;
    if (!m_pOutputFile->Write(m_szTagBuffer, static_cast<DWORD>(n), written)) {
        CDiagnostics::LogError("CUploadThread::WriteClosingTag failed.", QMUtility::GetLastError(), 0);
        return FALSE;
    }
    return TRUE;
}

BOOL CUploadThread::WriteElement(int index, const char* text)
{
    if (!ValidTag(index) || !m_pOutputFile)
        return FALSE;
    const int n = std::snprintf(m_szTagBuffer, sizeof m_szTagBuffer, "<%s>%s</%s>\r\n", kTagNames[index],
                                text ? text : "", kTagNames[index]);
    // snprintf returns the length it needed. An element that does not fit is refused whole, since
    // a cut one would lack its end tag.
    if (n < 0 || n >= static_cast<int>(sizeof m_szTagBuffer))
        return FALSE;
    DWORD written = 0;
    return m_pOutputFile->Write(m_szTagBuffer, static_cast<DWORD>(n), written);
}

BOOL CUploadThread::WriteHeader()
{
    if (!m_pOutputFile)
        return FALSE;
    DWORD written = 0;
    // The size of the array counts the terminating zero, which must not get into the file.
    return m_pOutputFile->Write(kHeader, sizeof kHeader - 1, written);
}

BOOL CUploadThread::CreateFile(const char* path, DWORD& error)
{
    m_openTags.clear();
    m_pOutputFile.reset(new (std::nothrow) COutputFile);
    if (!m_pOutputFile) {
        CDiagnostics::Log("CUploadThread::ThreadFunction - new failed.", 0);
        error = ENOMEM;
        return FALSE;
    }
    const QString qpath = QString::fromLocal8Bit(path);
    // An existing file of that name is removed first, so the new one does not build on old
    // contents.
    if (QMUtility::IsFile(qpath))
        QFile::remove(qpath);
    if (!m_pOutputFile->SetPath(path, static_cast<int>(std::strlen(path)))) {
        error = ENAMETOOLONG;
        // A failure drops the object, so the write methods, which test the pointer, refuse to work
        // on a file that was not created.
        m_pOutputFile.reset();
        return FALSE;
    }
    if (!m_pOutputFile->Create(error)) {
        m_pOutputFile.reset();
        return FALSE;
    }
    return TRUE;
}

BOOL CUploadThread::Execute(const char* text, const char* element, const char* smartElement,
                            std::unique_ptr<CXMLSmartNode> node)
{
    // The terminal gets the node for good, and the address of the cancel flag rather than its
    // value, so it can notice an abort that comes later.
    return m_pTerminal->ExecuteCommand(text, element, REPORT_UPLOAD, smartElement, std::move(node), &m_pParameters->m_bCancel);
}

bool CUploadThread::CloseFile()
{
    bool closed = true;
    // The tag is written first and the earlier result joined afterwards: the other way round, one
    // failure would skip the remaining closing tags, and the loop would not end. Close below is
    // called before the test for the same reason. With nothing open the result is true.
    while (!m_openTags.empty())
        closed = WriteClosingTag() && closed;
    if (m_pOutputFile) {
        closed = m_pOutputFile->Close() && closed;
        m_pOutputFile.reset();
    }
    return closed;
}

bool CUploadThread::WaitForCompletion(int periodMs, bool honourCancel)
{
    // There is no time limit here: the wait ends by completion, by a cancel if honoured, or by the
    // terminal closing. A command that completed still counts as failed when the upload was
    // cancelled meanwhile.
    for (;;) {
        if (m_pRequest->m_bCompleted.load())
            return !(honourCancel && Cancelled());
        if (honourCancel && Cancelled())
            return false;
        // A terminal that is shutting down reports nothing any more.
        if (m_pTerminal->Closing())
            return false;
        Sleep(periodMs);
    }
}

unsigned CUploadThread::ThreadFunction()
{
    TRACE("UploadThread::ThreadFunction() starting up.\n");
    // State of an earlier run is cleared, so its tags, counts and results cannot pass for this
    // run's.
    m_openTags.clear();
    m_pOutputFile.reset();
    m_nTotal = m_nDone = 0;
    m_bFileCreated = m_bAllUploaded = false;
    if (!m_pTerminal || !m_pParameters || !m_pRequest)
        return 0;

    bool started = false;  // display off and busy indicator on
    SetStatus(0, "Obtaining Status Data");
    m_pTerminal->CommandFlags() = CCommandProcessor::FLAG_UPLOAD_RUNNING;
    // The steps run inside a lambda called on the spot: each return in it ends the upload but
    // still leads to the clean-up below.
    [&] {
        if (!Execute("GetSD\r\n", "StatusData")) {
            CDiagnostics::Log("Upload failed - can't send GetSD.", 0);
            return;
        }
        if (!WaitForCompletion(50, true))
            return;
        int stored = 0;
        CXMLElementNode* statusData = nullptr;
        if (CXMLNodeContainer* tree = m_pTerminal->ReplyTree()) {
            if (CXMLTextNode* text = FirstText(tree->FindByPath("StatusData/MemorySummary/Bytes")))
                stored = std::atoi(text->GetText(31).c_str());
            // Points into the reply tree, so WriteInstrumentState writes it out before sending its
            // first command.
            statusData = tree->FindChild("StatusData");
        }
        if (stored <= 0)
            return;  // nothing stored (or no count): nothing to ask, nothing to write
        if (!m_pTerminal->RunOptionsDialog(stored))
            return;
        // Known from here on: a run that ends before the data still tells what was asked for.
        m_nTotal = RequestedBytes();

        m_pTerminal->SetDisplayCharacters(false);
        started = true;
        SetStatus(2, std::string("Uploading to ") + m_pParameters->m_szFileName);
        SetStatus(0, "Initializing the file.");
        if (m_pStatus)
            m_pStatus->StartBusy();

        DWORD error = 0;
        if (!CreateFile(m_pParameters->m_szFilePath, error)) {
            CDiagnostics::LogError("CUploadThread::ThreadFunction - failed to initialize the data file.", error, 0);
            return;
        }
        // Set as soon as the file exists, whatever happens to its contents; m_bAllUploaded tells
        // whether the data is complete.
        m_bFileCreated = true;
        if (!WriteHeader() || !WriteOpenTag(TAG_UPLOAD_FILE)) {
            CDiagnostics::Log("Upload failed - opening tags!", 0);
            return;
        }
        if (Cancelled())
            return;
        // The two closing tags end the inner element, then the application data. The upload file
        // tag stays open as the root for everything that follows and is closed by CloseFile.
        if (!(WriteOpenTag(TAG_APPLICATION_DATA) && WriteOpenTag(TAG_CORVANE_APP_DATA)
              && WriteElement(TAG_SOFTWARE_VERSION, kSoftwareVersion) && WriteElement(TAG_BUILD_DATE, kBuildDate)
              && WriteClosingTag() && WriteClosingTag()))
            return;
        if (Cancelled())
            return;
        SetStatus(0, "Writing Instrument State");
        if (!WriteInstrumentState(statusData))
            return;
        if (Cancelled())
            return;
        // The result is not needed: the outcome is kept in m_bAllUploaded, and the clean-up is the
        // same either way.
        UploadRawData();
    }();

    // Clean-up, whatever way the run ended: the file is closed well-formed.
    m_pTerminal->SetDisplayCharacters(true);
    // Only a run that got past the options turned the indicator on, so only such a run turns it
    // off.
    if (started && m_pStatus)
        m_pStatus->StopBusy();
    m_pTerminal->CommandFlags() = 0;
    // Complete only when the file is whole on disk: every closing tag written, closed cleanly.
    if (!CloseFile() && m_bAllUploaded) {
        CDiagnostics::LogError("Upload failed - closing the file.", QMUtility::GetLastError(), 0);
        m_bAllUploaded = false;
    }
    // Posted after the file is closed and m_bAllUploaded is final, so whoever reacts to it finds
    // both settled.
    m_pTerminal->PostCommandFinished();
    SetStatus(0, "");
    SetStatus(2, "");
    return 0;
}

BOOL CUploadThread::WriteInstrumentState(CXMLElementNode* statusData)
{
    if (!WriteOpenTag(TAG_INSTRUMENT_STATE))
        return FALSE;
    // A failure here does not end the upload, and a missing status is skipped; the two replies
    // fetched below are required.
    if (statusData)
        (void)statusData->Write(*m_pOutputFile);
    struct Step {
        const char* command;
        const char* element;
        const char* cantSend;
        const char* parsing;
        const char* writing;
    };
    static const Step steps[] = {
        {"GetHD\r\n", "HardwareData", "Upload failed - can't send GetHD.", "Upload failed - parsing HardwareData.",
         "Failed to write HardwareData to the archive."},
        {"GetCD\r\n", "ConfigurationData", "Upload failed - can't send GetCD.",
         "Upload failed - parsing ConfigurationData.", "Failed to write ConfigurationData to the archive."},
    };
    for (const Step& step : steps) {
        if (!Execute(step.command, step.element)) {
            CDiagnostics::Log(step.cantSend, 0);
            return FALSE;
        }
        // Each reply has to be complete before it is looked up, and is written before the next
        // turn's command starts.
        if (Cancelled() || !WaitForCompletion(50, true))
            return FALSE;
        CXMLNodeContainer* tree = m_pTerminal->ReplyTree();
        CXMLElementNode* element = tree ? tree->FindChild(step.element) : nullptr;
        if (!element) {
            CDiagnostics::Log(step.parsing, 0);
            return FALSE;
        }
        if (!element->Write(*m_pOutputFile)) {
            CDiagnostics::LogError(step.writing, QMUtility::GetLastError(), 0);
            return FALSE;
        }
    }
    // On the failing paths above the tag stays on the stack and CloseFile writes its end.
    return WriteClosingTag();
}

int CUploadThread::RequestedBytes() const
{
    // In 64 bits: a range typed near the limits of int must not wrap into a bogus total.
    const long long total = static_cast<long long>(m_pParameters->m_nLastByte) - m_pParameters->m_nFirstByte + 1;
    // Both ends are included: 100 to 149 is 50 bytes. A last byte just below the first gives 0,
    // and so does any range that runs backwards. From 0 to the largest int is one byte more than
    // int holds and is capped.
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(total > 0 ? total : 0);
}

void CUploadThread::SendStop()
{
    // A Stop that fails is not reported: the caller is already giving up the block and goes by its
    // own result.
    if (Execute("Stop\r\n", "Executed"))
        WaitForCompletion(30, true);
}

BOOL CUploadThread::UploadRawData()
{
    // An early return below leaves this tag open for CloseFile to close.
    if (!WriteOpenTag(TAG_INSTRUMENT_RAW_DATA))
        return FALSE;
    // Abort ends every wait at once: Command > Abort has already stopped the instrument.
    if (!Execute("Stop\r\n", "Executed"))
        return FALSE;
    if (!WaitForCompletion(30, true))
        return FALSE;
    std::snprintf(m_szTagBuffer, sizeof m_szTagBuffer, "SetUploadType=%d\r\n", m_pParameters->m_nFormat);
    // Only the completion of this command matters; nothing is read from its reply.
    if (!Execute(m_szTagBuffer, "garbage"))
        return FALSE;
    if (!WaitForCompletion(30, true))
        return FALSE;

    int start = m_pParameters->m_nFirstByte;
    m_nTotal = RequestedBytes();
    m_nDone = 0;
    while (m_nDone < m_nTotal) {
        // A block size of 0 or less would never move the loop forward. Leaving here still closes
        // the tag below, and m_bAllUploaded stays false because bytes are missing.
        if (m_pParameters->m_nBlockSize <= 0 || Cancelled() || m_pTerminal->Closing())
            break;
        int n = m_pParameters->m_nBlockSize;
        if (static_cast<long long>(m_nDone) + n > m_nTotal) {
            // The last block is cut to what is left: a total of 250000 in blocks of 100000 ends
            // with one of 50000, from 200000 to 249999.
            n = m_nTotal - m_nDone;
            m_pParameters->m_nBlockSize = n;
        }
        // The first byte and the total are both within int, but their sum need not be.
        if (static_cast<long long>(start) + n - 1 > INT_MAX) {
            CDiagnostics::Log("Upload failed - the range ends beyond the largest byte number.", 0);
            return FALSE;
        }
        std::snprintf(m_szLogBuffer, sizeof m_szLogBuffer, "Uploading %d to %d.", start, start + n - 1);
        CDiagnostics::Log(m_szLogBuffer, 2);
        const int result = UploadBlock(start, n, m_nDone);
        if (result == BLOCK_ACCEPTED) {
            // Count and start move only for an accepted block, so a rejected one is asked for
            // again from the same byte and the file gets no gap or repeat.
            m_nDone += n;
            start += n;
            // A block that arrived before the first progress tick still shows its share.
            std::snprintf(m_szProgressBuffer, sizeof m_szProgressBuffer, "%s - %6.2lf%% completed", "Upload",
                          static_cast<double>(m_nDone) * 100.0 / m_nTotal);
            SetStatus(0, m_szProgressBuffer);
        } else if (result == BLOCK_CHECKSUM || result == BLOCK_UNUSABLE || result == BLOCK_COUNT) {
            // Half of what was asked for, so 100000 becomes 50000. The smaller size stays in force
            // for the blocks after it; below the minimum the upload is given up.
            m_pParameters->m_nBlockSize = n / 2;
            if (m_pParameters->m_nBlockSize < kMinimumBlockSize) {
                std::snprintf(m_szLogBuffer, sizeof m_szLogBuffer,
                              "Upload failed - too many retries - block size is less than minimum of %d.",
                              kMinimumBlockSize);
                CDiagnostics::Log(m_szLogBuffer, 0);
                return FALSE;
            }
            Sleep(100);
        } else {
            // BLOCK_STOP is final: the link, the instrument or the file is at fault, and a smaller
            // block would not help.
            return FALSE;
        }
    }
    if (!WriteClosingTag())
        return FALSE;
    // An empty range does not count as complete, although nothing of it is missing.
    m_bAllUploaded = m_nTotal > 0 && m_nDone == m_nTotal;
    return !Cancelled();
}

int CUploadThread::UploadBlock(int start, int n, int done)
{
    if (!m_pTerminal->ReplyTree())
        return BLOCK_STOP;
    std::unique_ptr<CXMLSmartNodeForUpload> owned;
    // The node has to match the format sent with SetUploadType, because the two forms count and
    // check the payload differently.
    if (m_pParameters->m_nFormat == CUploadParameters::FORMAT_BINARY)
        owned.reset(new (std::nothrow) CXMLSmartNodeForBinaryUpload);
    else
        owned.reset(new (std::nothrow) CXMLSmartNodeForTextUpload);
    if (!owned)
        return BLOCK_STOP;
    // The request (then the reply tree) owns the node until the next command starts, which
    // only this thread does: the pointer stays good for the rest of this block.
    CXMLSmartNodeForUpload* node = owned.get();

    std::snprintf(m_szTagBuffer, sizeof m_szTagBuffer, "uploadData:%d,%d\r\n", start, n);
    CDiagnostics::Log(m_szTagBuffer, 2);
    if (!Execute(m_szTagBuffer, "QMXDataUpload", "Data", std::move(owned))) {
        CDiagnostics::Log("Upolad failed: can't send uploadData command.", 0);
        Sleep(100);
        m_pTerminal->InterruptInstrument();
        return BLOCK_STOP;
    }
    while (!m_pRequest->m_bCompleted.load()) {
        // Abort has stopped the instrument and ended the command's flags: the block will
        // not complete, and the next upload must not wait for this one's time-out.
        if (m_pTerminal->Closing() || Cancelled())
            return BLOCK_STOP;
        Sleep(100);
        // Adds what this block's node has counted so far to the bytes accepted before: 100000 done
        // and 50000 counted out of 200000 show 75 percent. In double the sum cannot overflow.
        const double percent = m_nTotal > 0 ? (static_cast<double>(done) + node->GetCount()) * 100.0 / m_nTotal : 0.0;
        std::snprintf(m_szProgressBuffer, sizeof m_szProgressBuffer, "%s - %6.2lf%% completed", "Upload", percent);
        SetStatus(0, m_szProgressBuffer);
    }
    // A block cut short by a lost device is not retried: the upload ends with what it has.
    if (m_pTerminal->Closing())
        return BLOCK_STOP;

    CXMLNodeContainer* tree = m_pTerminal->ReplyTree();
    CXMLElementNode* reply = tree ? tree->FindChild("QMXDataUpload") : nullptr;
    if (!reply) {
        CDiagnostics::Log("Parse failed - no <QMXDataUpload> node", 2);
        // Starting a command ends the life of the node, so nothing may touch it after this call.
        SendStop();
        return BLOCK_UNUSABLE;
    }
    unsigned long long type = 0, bytes = 0, crc = 0;
    CXMLElementNode* data = reply->FindChild("Data");
    // A number that is missing or out of range makes the whole reply unusable. The checksum is
    // hexadecimal and at most 32 bits wide.
    if (!ReadNumber(reply->FindChild("Type"), 10, ULLONG_MAX, type)
        || !ReadNumber(reply->FindChild("Bytes"), 10, INT_MAX, bytes)
        || !ReadNumber(reply->FindChild("DataCRC"), 16, 0xFFFFFFFFull, crc) || !data) {
        CDiagnostics::Log("Parse failed - try again with smaller block size.", 2);
        return BLOCK_UNUSABLE;
    }
    // The payload must be the one this command's node read, inside this reply's Data.
    if (!data->HasChild(node)) {
        CDiagnostics::Log("Parse failed - try again with smaller block size.", 2);
        return BLOCK_UNUSABLE;
    }
    std::snprintf(m_szLogBuffer, sizeof m_szLogBuffer, "Checksum:\r\n\t%08X - reported\r\n\t%08X - computed.",
                  static_cast<unsigned>(crc), static_cast<unsigned>(node->GetChecksum()));
    CDiagnostics::Log(m_szLogBuffer, 2);
    // Compared before the counts, so a damaged payload is reported as a checksum error even if its
    // length is wrong too.
    if (static_cast<DWORD>(crc) != node->GetChecksum())
        return BLOCK_CHECKSUM;
    // Three numbers have to agree: requested, announced and counted. If 50000 were requested but
    // 40000 announced and received, the block is refused although its checksum matches, as the
    // next start would skip 10000 bytes.
    if (node->GetCount() != static_cast<int>(bytes) || node->GetCount() != n) {
        std::snprintf(m_szLogBuffer, sizeof m_szLogBuffer,
                      "Error: Requested %d bytes, result says <Bytes>%d</Bytes>, actual count = %d", n,
                      static_cast<int>(bytes), node->GetCount());
        CDiagnostics::Log(m_szLogBuffer, 0);
        return BLOCK_COUNT;
    }
    // Written only after every check, so a rejected block leaves nothing in the file. A failed
    // write may have left part of the block there, so it ends the upload instead of being
    // repeated.
    if (!node->Write(*m_pOutputFile)) {
        CDiagnostics::LogError("Write failed.", QMUtility::GetLastError(), 0);
        return BLOCK_STOP;
    }
    return BLOCK_ACCEPTED;
}
