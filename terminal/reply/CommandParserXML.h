// The streaming parser of the instrument's XML replies, and the command-level part of the
// command processor that lives with it: start of a command, the inactivity time-out, reply
// recognition and the reports.
//
// Threads: ProcessCharacter runs on the serial reader thread; the start and the timer run on
// the GUI thread or the upload worker. One lock serialises all of them (Lock()).
#pragma once
#include "CommandRequest.h"
#include "ParserLock.h"
#include "XMLNode.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QTimer;

class CCommandParserXML : public CXMLNodeContainer {
public:
    enum State : int {
        STATE_CONTENT,
        STATE_TAG_OPEN,
        STATE_START_NAME,
        STATE_IN_TAG,
        STATE_EMPTY_END,
        STATE_ATTRIBUTE_NAME,
        STATE_ATTRIBUTE_EQUALS,
        STATE_ATTRIBUTE_VALUE,
        STATE_ATTRIBUTE_END,
        STATE_BANG,
        STATE_COMMENT,
        STATE_END_OPEN,
        STATE_END_NAME,
        STATE_END_SPACE,
        STATE_QUESTION,
        STATE_DECLARATION,
        STATE_CDATA_OPEN,
        STATE_CDATA,
        STATE_SMART,
        STATE_ERROR,
        STATE_DONE,
        STATE_RESOURCES_LOW,
    };

    static constexpr int kHistorySize = 9;
    static constexpr int kTimerPeriodMs = 50;
    static constexpr int kDefaultTimeoutSec = 3;

    // The time-out timer is created on the constructing thread when a Qt application exists;
    // without one (tools, fuzzing, benchmarks) the owner calls OnTimer itself. Destroy the
    // parser on the thread that created it. A smart node's callbacks run with the lock held
    // and must not take it again.
    CCommandParserXML();
    ~CCommandParserXML() override;
    CCommandParserXML(const CCommandParserXML&) = delete;
    CCommandParserXML& operator=(const CCommandParserXML&) = delete;

    // One received character (serial reader thread).
    BOOL ProcessCharacter(char c) { return ProcessCharacters(&c, 1); }
    // A read's bytes under one lock, each handled as ProcessCharacter handles it.
    BOOL ProcessCharacters(const char* data, size_t n);

    // Starts a command: the request becomes current, the parser and its tree are reset, the
    // time-out clock restarts and the 50 ms timer runs. Always TRUE.
    BOOL BeginExecutingCommand(CCommandRequest* request);
    // The same with the lock already held by the caller.
    BOOL BeginExecutingCommandLocked(CCommandRequest* request);
    // With the lock held: no current request and every character ignored until the next
    // start, so a request can be reset and refilled without the reader matching against it.
    void DetachRequestLocked();
    // With the lock held: the command has ended; the parser takes no further character and
    // posts no further report, so its tree stays as it is until the next start.
    void EndCommandLocked();
    // Every report carries the number of the command it ends as its lParam; a report whose
    // number is not the current one belongs to an earlier command. Read under the lock.
    LPARAM CommandTagLocked() const { return m_nCommandTag; }
    // With the lock held: the command's reply (or its failure) has been recognised and its
    // report is on its way.
    // Every report stores its code as the request's parse result before it is posted.
    bool ReportPendingLocked() const { return m_pRequest && m_pRequest->m_nParseResult.load() != 0; }

    std::unique_lock<CParserLock> Lock() { return std::unique_lock<CParserLock>(m_mutex); }

    // The time-out check, every 50 ms while the timer runs.
    void OnTimer();
    void StartTimer();
    void KillTimer();
    bool IsTimerActive() const;

    void ReportTimeout();
    void ReportResourcesLow();
    // characterError: the message is the context of "character not allowed" for the current
    // character; otherwise it is the whole text.
    void ReportError(const char* message, bool characterError);
    // Reply recognition for a completed element; TRUE when it posted a report.
    BOOL OnElementComplete(CXMLElementNode* element);

    void CleanupVectors();

    // The root of the reply tree: the completed top-level nodes. Read it once the command has
    // ended (or under the lock).
    std::string GetName() const override { return std::string(); }
    CXMLNode* GetChild(int i) const override { return m_topLevel[static_cast<size_t>(i)].get(); }
    int GetChildCount() const override { return static_cast<int>(m_topLevel.size()); }

    State GetState() const;
    int GetTimeoutSeconds() const;
    // The inactivity time-out for this and later commands, until a SetTimeout reply changes
    // it (at least 1 s).
    void SetTimeoutSeconds(int seconds);
    CCommandRequest* GetRequest() const { return m_pRequest; }

private:
    void Step(char c);
    bool LastIs(const char* s, int n, bool ignoreCase = false) const;
    void AddToParent(std::unique_ptr<CXMLNode> node);
    void FlushPendingText();
    CXMLElementNode* Top() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
    void BuildElement();
    void PushElement();
    void EndSimpleElement();
    void PopElement();
    void CharacterError(const char* context) { ReportError(context, true); }
    void Post(int code);
    static std::int64_t NowSeconds();

    mutable CParserLock m_mutex;
    State m_nState = STATE_CONTENT;
    char m_cCurrent = 0;
    std::string m_strElementName;
    std::string m_strAttributeName;
    std::string m_strAttributeValue;
    char m_cQuote = 0;
    std::unique_ptr<CXMLElementNode> m_pBuilding;
    std::unique_ptr<CXMLTextNode> m_pPendingText;
    std::unique_ptr<CXMLCDataNode> m_pPendingCData;
    std::vector<std::unique_ptr<CXMLElementNode>> m_stack;
    std::vector<std::unique_ptr<CXMLNode>> m_topLevel;
    // Elements dropped by a mismatched closing tag. They live until the next command, so a
    // smart node inside one, still watched by the upload worker, is never freed under it.
    std::vector<std::unique_ptr<CXMLElementNode>> m_discarded;
    CXMLSmartNode* m_pActiveSmartNode = nullptr;
    // The last characters, newest at m_nHistoryEnd - 1; m_nHistory of them (at most 9) count.
    // The buffer is longer than the history so that it moves only once every 55 characters.
    static constexpr int kHistoryBuffer = 64;
    char m_history[kHistoryBuffer] = {};
    int m_nHistoryEnd = 0;
    int m_nHistory = 0;
    CCommandRequest* m_pRequest = nullptr;
    LPARAM m_nCommandTag = 0;
    void NextCommandTag() { m_nCommandTag = m_nCommandTag >= 0x3FFFFFFF ? 1 : m_nCommandTag + 1; }

    // The time of the last received character is taken by the next timer tick, 50 ms later
    // at most: reading the clock for every character would cost more than parsing it.
    bool m_bCharSeen = false;
    std::int64_t m_nLastCharSec = 0;
    std::int64_t m_nStartSec = 0;
    int m_nTimeoutSec = kDefaultTimeoutSec;
    std::atomic<bool> m_bTimerActive{false};
    std::unique_ptr<QTimer> m_pTimer;
};
