/*
 * Parses a reply byte by byte with a state machine, builds a tree of nodes from it and posts
 * reports to the request's window. BeginExecutingCommand sets the request and clears the old tree;
 * ProcessCharacters then feeds Step, which keeps open elements on a stack and moves each closed
 * one into its parent, where its name is compared with the request's targets. A smart node can
 * take over the characters inside its element. A timer reports silence. Feeding and timing may run
 * on different threads, so m_mutex guards the parse; methods ending in Locked expect the caller to
 * hold it.
 */
#include "CommandParserXML.h"

#include "common/Clock.h"
#include "common/Trace.h"
#include "common/QueueCall.h"
#include "common/WinMessage.h"
#include "support/Diagnostics.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Names are ASCII letters, digits and '_' only, which is narrower than XML: a ':' , '-' or '.'
// inside an element name ends in a character error.
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
// The C library's white space in the C locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    // The measuring call uses up ap, so the writing call needs its own copy. A negative length,
    // which means a formatting error, gives an empty string.
    va_list ap2;
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, format, ap2);
    va_end(ap2);
    return out;
}

constexpr char kDeclaration[] = "<?xml ";
constexpr char kCDataOpen[] = "<![CDATA[";

} // namespace

CCommandParserXML::CCommandParserXML()
{
    // Without an application object there is no timer and so no timeout report; RunOnTimerThread
    // accepts the null pointer.
    if (QCoreApplication::instance()) {
        m_pTimer = std::make_unique<QTimer>();
        m_pTimer->setInterval(kTimerPeriodMs);
        QObject::connect(m_pTimer.get(), &QTimer::timeout, m_pTimer.get(), [this] {
            // KillTimer on another thread clears the flag at once but only queues the stop, so a
            // tick can still arrive in between; it then stops the timer itself.
            if (m_bTimerActive)
                OnTimer();
            else
                m_pTimer->stop();
        });
    }
}

CCommandParserXML::~CCommandParserXML()
{
    TRACE("CCommandParserXML::~CCommandParserXML()\n");
    m_bTimerActive = false;
    // Destroying the timer also ends its connection to the lambda, which holds this pointer. It is
    // done before locking because OnTimer takes the same mutex.
    m_pTimer.reset();
    std::lock_guard lock(m_mutex);
    CleanupVectors();
}

// Whole seconds, rounded down: readings at 1999 ms and 2000 ms give 1 and 2, so a difference can
// be almost a second off.
std::int64_t CCommandParserXML::NowSeconds() { return Clock().SteadyMs() / 1000; }

BOOL CCommandParserXML::ProcessCharacters(const char* data, size_t n)
{
    // Held for the whole block, so smart-node callbacks and the posting of reports also run under
    // the lock.
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < n; ++i) {
        if (m_nState == STATE_RESOURCES_LOW)
            return FALSE;
        const char c = data[i];
        m_bCharSeen = true;
        // When the buffer is full, its last kHistorySize - 1 bytes move to the front. With the
        // byte added next, LastIs again finds the newest kHistorySize bytes in one piece, and most
        // bytes cost no move.
        if (m_nHistoryEnd == kHistoryBuffer) {
            std::memcpy(m_history, m_history + kHistoryBuffer - (kHistorySize - 1), kHistorySize - 1);
            m_nHistoryEnd = kHistorySize - 1;
        }
        m_history[m_nHistoryEnd++] = c;
        if (m_nHistory < kHistorySize)
            ++m_nHistory;
        m_cCurrent = c;
        try {
            // Most of a reply is text: append it without going through the state table.
            if (m_nState == STATE_CONTENT && c != '<' && m_pPendingText)
                m_pPendingText->Append(c);
            else
                Step(c);
        } catch (const std::bad_alloc&) {
            ReportResourcesLow();
        }
    }
    return TRUE;
}

bool CCommandParserXML::LastIs(const char* s, int n, bool ignoreCase) const
{
    // Fewer than n bytes since the command began can never match, so nothing left from the reply
    // before completes a marker. n must not exceed kHistorySize, where m_nHistory stops counting.
    if (m_nHistory < n)
        return false;
    const char* h = m_history + m_nHistoryEnd - n;
    for (int i = 0; i < n; ++i) {
        if (ignoreCase ? Lower(h[i]) != Lower(s[i]) : h[i] != s[i])
            return false;
    }
    return true;
}

void CCommandParserXML::Step(char c)
{
    switch (m_nState) {
    case STATE_CONTENT:
        if (c == '<') {
            // The text is attached before the markup after it is read, which keeps the children in
            // document order. A comment therefore splits text: a<!--x-->b gives two text nodes,
            // "a" and "b".
            FlushPendingText();
            m_strElementName.clear();
            m_nState = STATE_TAG_OPEN;
        } else {
            if (!m_pPendingText)
                m_pPendingText = std::make_unique<CXMLTextNode>();
            m_pPendingText->Append(c);
        }
        break;
    case STATE_TAG_OPEN:
        if (IsNameStart(c)) {
            m_strElementName.assign(1, c);
            m_strAttributeName.clear();
            m_strAttributeValue.clear();
            m_nState = STATE_START_NAME;
        } else if (c == '!') {
            m_nState = STATE_BANG;
        } else if (c == '/') {
            m_nState = STATE_END_OPEN;
        } else if (c == '?') {
            m_nState = STATE_QUESTION;
        } else {
            CharacterError("after '<' must have '!' or '/' or element name or ?xml version");
        }
        break;
    case STATE_START_NAME:
        if (IsNameChar(c)) {
            m_strElementName += c;
        } else if (IsSpace(c)) {
            // The element is made at the first white space so that attributes have somewhere to
            // go. For <a> or <a/> it is still null here, and PushElement or EndSimpleElement makes
            // it.
            BuildElement();
            m_nState = STATE_IN_TAG;
        } else if (c == '>') {
            PushElement();
        } else if (c == '/') {
            m_nState = STATE_EMPTY_END;
        } else {
            CharacterError("element name");
        }
        break;
    case STATE_IN_TAG:
        if (IsNameStart(c)) {
            m_strAttributeName.assign(1, c);
            m_nState = STATE_ATTRIBUTE_NAME;
        } else if (c == '>') {
            PushElement();
        } else if (c == '/') {
            m_nState = STATE_EMPTY_END;
        }
        break;
    case STATE_EMPTY_END:
        if (c == '>')
            EndSimpleElement();
        else
            CharacterError("expecting '>'");
        break;
    case STATE_ATTRIBUTE_NAME:
        if (IsNameChar(c))
            m_strAttributeName += c;
        else if (c == '=')
            m_nState = STATE_ATTRIBUTE_EQUALS;
        else
            CharacterError("attribute name");
        break;
    case STATE_ATTRIBUTE_EQUALS:
        if (c == '"' || c == '\'') {
            m_cQuote = c;
            m_nState = STATE_ATTRIBUTE_VALUE;
        } else {
            CharacterError("expecting quote after =");
        }
        break;
    case STATE_ATTRIBUTE_VALUE:
        // Only the quote that opened the value closes it; the other kind is ordinary text, as in
        // a='x"y'.
        if (c == m_cQuote) {
            m_nState = STATE_ATTRIBUTE_END;
            if (m_pBuilding) {
                m_pBuilding->AddAttribute(std::move(m_strAttributeName), std::move(m_strAttributeValue), m_cQuote);
                m_strAttributeName.clear();
                m_strAttributeValue.clear();
            }
        } else if (c == '<') {
            CharacterError("attribute value");
        } else {
            m_strAttributeValue += c;
        }
        break;
    case STATE_ATTRIBUTE_END:
        if (IsSpace(c))
            m_nState = STATE_IN_TAG;
        else if (c == '>')
            PushElement();
        else if (c == '/')
            m_nState = STATE_EMPTY_END;
        else
            CharacterError("Required white space missing");
        break;
    case STATE_BANG:
        // LastIs looks at the bytes including the current one: after "<!-" the state stays, and
        // the next byte must complete "<!--". Anything else, such as the D of <!DOCTYPE, is an
        // error.
        if (LastIs("<!--", 4))
            m_nState = STATE_COMMENT;
        else if (LastIs("<!-", 3))
            ;  // one more '-' opens the comment
        else if (LastIs("<![", 3))
            m_nState = STATE_CDATA_OPEN;
        else
            CharacterError("after '<!-' must have '-'");
        break;
    case STATE_COMMENT:
        if (LastIs("-->", 3))
            m_nState = STATE_CONTENT;
        else if (LastIs("<!--", 4))
            ReportError("Can't have <!-- nested inside a comment.", false);
        break;
    case STATE_END_OPEN:
        if (IsNameStart(c)) {
            m_strElementName.assign(1, c);
            m_nState = STATE_END_NAME;
        } else {
            CharacterError("</ must be followed by an element name");
        }
        break;
    case STATE_END_NAME:
        if (IsNameChar(c))
            m_strElementName += c;
        else if (IsSpace(c))
            m_nState = STATE_END_SPACE;
        else if (c == '>')
            PopElement();
        else
            CharacterError("element name");
        break;
    case STATE_END_SPACE:
        if (c == '>')
            PopElement();
        else if (!IsSpace(c))
            CharacterError("after closing tag element name");
        break;
    case STATE_QUESTION: {
        // Each byte must extend a prefix of the declaration, in either case: "<?xM" matches with k
        // = 4 and waits, while "<?xs" matches no prefix and is an error.
        if (LastIs(kDeclaration, 6, true)) {
            m_nState = STATE_DECLARATION;
            break;
        }
        bool partial = false;
        for (int k = 5; k >= 2 && !partial; --k)
            partial = LastIs(kDeclaration, k, true);
        if (!partial)
            CharacterError("Expecting xml version following <? ");
        break;
    }
    case STATE_DECLARATION:
        if (LastIs("?>", 2))
            m_nState = STATE_CONTENT;
        break;
    case STATE_CDATA_OPEN: {
        if (LastIs(kCDataOpen, 9, true)) {
            m_nState = STATE_CDATA;
            break;
        }
        bool partial = false;
        for (int k = 8; k >= 1 && !partial; --k)
            partial = LastIs(kCDataOpen, k, true);
        if (!partial)
            CharacterError("Expecting a CDATA section");
        break;
    }
    case STATE_CDATA:
        // Made before the end marker is tested, so <![CDATA[]]> still gives a node, with no bytes
        // in it.
        if (!m_pPendingCData)
            m_pPendingCData = std::make_unique<CXMLCDataNode>();
        if (LastIs("]]>", 3)) {
            std::string& bytes = m_pPendingCData->Bytes();
            // The two brackets of "]]>" were appended before '>' showed them to be the end marker:
            // "a]]" goes back to "a". The '>' itself was never added.
            for (int i = 0; i < 2 && !bytes.empty() && bytes.back() == ']'; ++i)
                bytes.pop_back();
            AddToParent(std::move(m_pPendingCData));
            m_nState = STATE_CONTENT;
        } else {
            m_pPendingCData->Append(c);
        }
        break;
    case STATE_SMART: {
        CXMLSmartNode* node = m_pActiveSmartNode;
        // The node sees every byte until it answers DONE, ELEMENT_COMPLETE or FAILED; any other
        // result keeps it active.
        const int r = node ? node->OnCharacter(c) : CXMLSmartNode::DONE;
        if (r == CXMLSmartNode::DONE) {
            m_pActiveSmartNode = nullptr;
            m_nState = STATE_CONTENT;
        } else if (r == CXMLSmartNode::ELEMENT_COMPLETE) {
            // ELEMENT_COMPLETE means the element is to be closed as well. PopElement compares with
            // m_strElementName, which still holds the name from the opening tag because Step reads
            // no other name in this state.
            m_pActiveSmartNode = nullptr;
            PopElement();
        } else if (r == CXMLSmartNode::FAILED) {
            m_pActiveSmartNode = nullptr;
            CharacterError("Smart Node failed to parse.");
        }
        break;
    }
    case STATE_ERROR:
    case STATE_DONE:
    case STATE_RESOURCES_LOW:
        break;
    default:
        TRACE("Missing a case in the parsing switch statement!\n");
        break;
    }
}

void CCommandParserXML::AddToParent(std::unique_ptr<CXMLNode> node)
{
    // With no element open the node becomes a top-level one, so text outside the root element is
    // kept too.
    if (CXMLElementNode* top = Top())
        top->AddChild(std::move(node));
    else
        m_topLevel.push_back(std::move(node));
}

void CCommandParserXML::FlushPendingText()
{
    if (m_pPendingText)
        AddToParent(std::move(m_pPendingText));
}

void CCommandParserXML::BuildElement()
{
    m_pBuilding = std::make_unique<CXMLElementNode>(m_strElementName, Top());
}

void CCommandParserXML::PushElement()
{
    if (!m_pBuilding) {
        try {
            BuildElement();
        } catch (const std::bad_alloc&) {
            QMUtility::CDiagnostics::Log("operator new failed in CCommandParserXML::PushElement()", 0);
            TRACE("operator new failed in CCommandParserXML::PushElement()\n");
            ReportResourcesLow();
            return;
        }
    }
    // The raw pointer stays valid after the move, since only the ownership passes to the stack.
    CXMLElementNode* element = m_pBuilding.get();
    m_stack.push_back(std::move(m_pBuilding));
    m_nState = STATE_CONTENT;
    if (!m_pRequest)
        return;
    for (auto& target : m_pRequest->m_smartTargets) {
        // A target whose smart node has already been handed over is skipped, so each smart node
        // serves one element at most.
        if (!target->m_pSmartNode || element->Name() != target->m_szName)
            continue;
        // The target lets go before the call: a smart node that accepts hands itself to the
        // element, and must never have two owners.
        CXMLSmartNode* node = target->m_pSmartNode.release();
        m_pActiveSmartNode = node;
        const int accepted = node->OnTargetFound(this, element, m_pRequest);
        const bool adopted = element->HasChild(node);
        if (accepted) {
            if (!adopted)
                element->AddChild(node);
            m_nState = STATE_SMART;
            return;
        }
        m_pActiveSmartNode = nullptr;
        // A node that declined goes back to its target and can be offered a later element of that
        // name; if the element has taken it, the element keeps it. The loop then tries the next
        // target.
        if (!adopted)
            target->m_pSmartNode.reset(node);
    }
}

void CCommandParserXML::EndSimpleElement()
{
    if (!m_pBuilding) {
        try {
            BuildElement();
        } catch (const std::bad_alloc&) {
            QMUtility::CDiagnostics::Log("operator new failed in CCommandParserXML::EndSimpleElement()", 0);
            TRACE("operator new failed in CCommandParserXML::EndSimpleElement()\n");
            ReportResourcesLow();
            return;
        }
    }
    CXMLElementNode* element = m_pBuilding.get();
    // Ownership moves into the tree before the reports go out, so a target's m_pFoundElement
    // points at a node that stays alive.
    AddToParent(std::move(m_pBuilding));
    OnElementComplete(element);
    m_nState = STATE_CONTENT;
}

void CCommandParserXML::PopElement()
{
    if (m_stack.empty()) {
        ReportError(Format("Unexpected closing tag </%s>.", m_strElementName.c_str()).c_str(), false);
        return;
    }
    std::unique_ptr<CXMLElementNode> element = std::move(m_stack.back());
    // Popped before AddToParent runs, because Top() must now be the parent and not the element
    // itself.
    m_stack.pop_back();
    if (element->Name() == m_strElementName) {
        CXMLElementNode* done = element.get();
        AddToParent(std::move(element));
        // When the element was reported, STATE_DONE has been set and must stay, so that Step drops
        // the bytes that follow.
        if (!OnElementComplete(done))
            m_nState = STATE_CONTENT;
        return;
    }
    const std::string text = Format("Closing tag name '%s' - does not match opening tag name '%s'.",
                                    m_strElementName.c_str(), element->Name().c_str());
    // Kept until CleanupVectors instead of being destroyed here, so plain pointers to this element
    // or its children stay valid after the error.
    m_discarded.push_back(std::move(element));
    ReportError(text.c_str(), false);
}

void CCommandParserXML::Post(int code)
{
    // The tag travels with the report, so a receiver can tell which command it belongs to.
    if (m_pRequest)
        PostMsg(m_pRequest->m_pNotifyWindow, WM_COMMAND_PROCESSOR_REPORT, static_cast<WPARAM>(code), m_nCommandTag);
}

void CCommandParserXML::ReportError(const char* message, bool characterError)
{
    m_nState = STATE_ERROR;
    std::string text;
    if (characterError)
        text = Format("XML parser received character not allowed in this context: ASCII code = %02X, context = %s.",
                      static_cast<unsigned char>(m_cCurrent), message);
    else
        text = message;
    if (m_pRequest) {
        // Text and result are stored before the report is posted, so whoever handles the report
        // finds them in the request.
        m_pRequest->SetErrorText(text.c_str());
        m_pRequest->m_nParseResult = REPORT_PARSE_FAILED;
        Post(REPORT_PARSE_FAILED);
    } else {
        QMUtility::CDiagnostics::Log(text.c_str(), 2);
    }
}

void CCommandParserXML::ReportTimeout()
{
    // The parse state is left alone, so a reply that comes late is still read and can replace this
    // result.
    if (m_pRequest) {
        m_pRequest->m_nParseResult = REPORT_TIMED_OUT;
        Post(REPORT_TIMED_OUT);
    }
}

void CCommandParserXML::ReportResourcesLow()
{
    // From here on ProcessCharacters returns FALSE at the next byte, until a new command or the
    // end of this one sets another state.
    m_nState = STATE_RESOURCES_LOW;
    if (m_pRequest) {
        m_pRequest->m_nParseResult = REPORT_RESOURCES_LOW;
        Post(REPORT_RESOURCES_LOW);
    }
}

BOOL CCommandParserXML::OnElementComplete(CXMLElementNode* element)
{
    if (!m_pRequest)
        return FALSE;
    const std::string& name = element->Name();
    // Tested before the targets, so a target with this name is never looked up.
    if (name == "Executed") {
        m_pRequest->m_nParseResult = REPORT_EXECUTED;
        Post(REPORT_EXECUTED);
        m_nState = STATE_DONE;
        return TRUE;
    }
    if (name == "SetTimeout" && element->GetChildCount() > 0) {
        if (auto* text = dynamic_cast<CXMLTextNode*>(element->GetChild(0))) {
            // Milliseconds as C atoi reads them; a negative or oversized value must not make
            // every later command time out at once, so it is held to 0..INT_MAX.
            long long ms = std::strtoll(text->GetText(16).c_str(), nullptr, 10);
            ms = std::clamp<long long>(ms, 0, INT_MAX);
            // Rounded up past the full second: 2500 ms gives 3 and 0 gives 1, so the timeout is
            // never zero. It stays in force for later commands, since beginning one does not reset
            // it.
            m_nTimeoutSec = static_cast<int>(ms / 1000 + 1);
            m_nStartSec = NowSeconds();
        }
    }
    for (auto& target : m_pRequest->m_targets) {
        if (name == target->m_szName) {
            m_pRequest->m_nParseResult = target->m_nReportCode;
            // Not an owning pointer: the element belongs to the parser's tree and is gone after
            // the next CleanupVectors.
            target->m_pFoundElement = element;
            Post(target->m_nReportCode);
            m_nState = STATE_DONE;
            return TRUE;
        }
    }
    return FALSE;
}

void CCommandParserXML::CleanupVectors()
{
    TRACE("CCommandParserXML::CleanupVectors() starting\n");
    m_pActiveSmartNode = nullptr;
    m_pPendingText.reset();
    m_pPendingCData.reset();
    m_pBuilding.reset();
    // Taken from the back, so an inner element goes before the outer one it was built with as its
    // parent.
    while (!m_stack.empty())
        m_stack.pop_back();
    while (!m_topLevel.empty())
        m_topLevel.pop_back();
    m_discarded.clear();
    TRACE("CCommandParserXML::CleanupVectors() all done\n");
}

BOOL CCommandParserXML::BeginExecutingCommand(CCommandRequest* request)
{
    std::lock_guard lock(m_mutex);
    return BeginExecutingCommandLocked(request);
}

BOOL CCommandParserXML::BeginExecutingCommandLocked(CCommandRequest* request)
{
    TRACE("CCommandParserXML::BeginExecutingCommand starting.\n");
    m_pPendingText.reset();
    m_cQuote = 0;
    m_pRequest = request;
    // A new tag sets this command's reports apart from those still queued for the one before.
    NextCommandTag();
    m_nHistory = 0;
    m_nHistoryEnd = 0;
    m_nState = STATE_CONTENT;
    m_strElementName.clear();
    m_strAttributeName.clear();
    m_strAttributeValue.clear();
    CleanupVectors();
    m_nLastCharSec = m_nStartSec = NowSeconds();
    m_bCharSeen = false;
    StartTimer();
    TRACE("CCommandParserXML::BeginExecutingCommand all done.\n");
    return TRUE;
}

void CCommandParserXML::DetachRequestLocked()
{
    // The timer keeps running, unlike in EndCommandLocked, but without a request ReportTimeout
    // posts nothing. The tree is left as it is.
    m_pRequest = nullptr;
    m_nState = STATE_DONE;
    // Reports still queued for the command before belong to no command from here on.
    NextCommandTag();
}

void CCommandParserXML::EndCommandLocked()
{
    // The tag is not changed here, so reports already queued still carry the tag of this command.
    m_pRequest = nullptr;
    m_pActiveSmartNode = nullptr;
    m_nState = STATE_DONE;
    KillTimer();
}

namespace {
// QTimer must be started and stopped on its own thread; the upload worker starts commands too.
void RunOnTimerThread(QTimer* timer, bool start)
{
    if (!timer)
        return;
    if (timer->thread() == QThread::currentThread()) {
        start ? timer->start() : timer->stop();
        return;
    }
    // Called from another thread, this only queues the change; the flag set by StartTimer or
    // KillTimer takes effect at once.
    QueueCall(timer, [timer, start] { start ? timer->start() : timer->stop(); });
}
} // namespace

void CCommandParserXML::StartTimer()
{
    m_bTimerActive = true;
    RunOnTimerThread(m_pTimer.get(), true);
}

void CCommandParserXML::KillTimer()
{
    m_bTimerActive = false;
    RunOnTimerThread(m_pTimer.get(), false);
}

bool CCommandParserXML::IsTimerActive() const { return m_bTimerActive; }

void CCommandParserXML::OnTimer()
{
    std::lock_guard lock(m_mutex);
    // Tested again under the lock, because the command may have ended while this tick waited for
    // it.
    if (!m_bTimerActive)
        return;
    const std::int64_t now = NowSeconds();
    // Silence is counted from the tick that notices the last bytes, not from the bytes themselves,
    // so the clock need not be read for each byte.
    if (m_bCharSeen) {
        m_bCharSeen = false;
        m_nLastCharSec = now;
        return;
    }
    // Strictly greater: with a timeout of 3 and the last mark at 10, nothing happens at 13 and the
    // report goes out at 14.
    if (now - m_nLastCharSec > m_nTimeoutSec)
        ReportTimeout();
}

CCommandParserXML::State CCommandParserXML::GetState() const
{
    std::lock_guard lock(m_mutex);
    return m_nState;
}

int CCommandParserXML::GetTimeoutSeconds() const
{
    std::lock_guard lock(m_mutex);
    return m_nTimeoutSec;
}

void CCommandParserXML::SetTimeoutSeconds(int seconds)
{
    std::lock_guard lock(m_mutex);
    // Zero and negative values become 1 second.
    m_nTimeoutSec = std::max(seconds, 1);
}
