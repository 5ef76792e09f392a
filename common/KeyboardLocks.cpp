#include "KeyboardLocks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>

#if QT_CONFIG(xcb) && __has_include(<dlfcn.h>)
#define QM_X11_LOCKS 1
#include <dlfcn.h>
#endif

namespace {

std::function<SKeyboardLocks()> g_reader;

#ifdef QM_X11_LOCKS
// Xlib's calls, taken from the libX11 that Qt's X11 plugin has already loaded: the programs
// link no X library of their own, and where Qt does not run on X11 nothing is looked up.
struct SXlib {
    using InternAtom = unsigned long (*)(Display*, const char*, int);
    using GetNamedIndicator = int (*)(Display*, unsigned long, int*, int*, void*, int*);
    InternAtom internAtom = nullptr;
    GetNamedIndicator getNamedIndicator = nullptr;

    static const SXlib& Get()
    {
        static const SXlib xlib = [] {
            SXlib x;
            if (void* lib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
                x.internAtom = reinterpret_cast<InternAtom>(::dlsym(lib, "XInternAtom"));
                x.getNamedIndicator = reinterpret_cast<GetNamedIndicator>(::dlsym(lib, "XkbGetNamedIndicator"));
                ::dlclose(lib);  // stays loaded: Qt holds it
            }
            return x;
        }();
        return xlib;
    }
};

SKeyboardLocks ReadX11Locks()
{
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    const SXlib& xlib = SXlib::Get();
    if (!display || !xlib.internAtom || !xlib.getNamedIndicator)
        return {};
    // The indicators by the names the keyboard descriptions give them; an atom the server does
    // not know (only_if_exists) is an indicator no keyboard has.
    static Display* atomsOf = nullptr;
    static unsigned long atoms[3] = {};
    if (atomsOf != display) {
        const char* const names[3] = {"Caps Lock", "Num Lock", "Scroll Lock"};
        for (int i = 0; i < 3; ++i)
            atoms[i] = xlib.internAtom(display, names[i], 1);
        atomsOf = display;
    }
    std::optional<bool> state[3];
    for (int i = 0; i < 3; ++i) {
        int index = 0, on = 0;
        if (atoms[i] != 0 && xlib.getNamedIndicator(display, atoms[i], &index, &on, nullptr, nullptr))
            state[i] = on != 0;
    }
    return {state[0], state[1], state[2]};
}
#endif

} // namespace

SKeyboardLocks ReadKeyboardLocks()
{
    if (g_reader)
        return g_reader();
#ifdef QM_X11_LOCKS
    return ReadX11Locks();
#else
    return {};
#endif
}

void SetKeyboardLockReader(std::function<SKeyboardLocks()> reader) { g_reader = std::move(reader); }

CKeyboardLockWatch::CKeyboardLockWatch(QObject* parent, std::function<void(const SKeyboardLocks&)> onChange)
    : QObject(parent), m_onChange(std::move(onChange))
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    ScheduleRefresh();
}

CKeyboardLockWatch::~CKeyboardLockWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void CKeyboardLockWatch::Refresh()
{
    const SKeyboardLocks now = ReadKeyboardLocks();
    if (now == m_locks)
        return;
    m_locks = now;
    if (m_onChange)
        m_onChange(m_locks);
}

void CKeyboardLockWatch::ScheduleRefresh()
{
    // One reading for all the events of one key stroke (each widget up the chain sees it).
    if (m_bScheduled)
        return;
    m_bScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_bScheduled = false;
        Refresh();
    });
}

bool CKeyboardLockWatch::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock)
            ScheduleRefresh();
        break;
    }
    case QEvent::ApplicationStateChange:
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() == Qt::ApplicationActive)
            ScheduleRefresh();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
