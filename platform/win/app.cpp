/*
 * Runs a queue of window messages on top of the Qt event loop. Posting appends to the queue and
 * schedules one call into Qt, which drains it, turns accelerator keys into commands and sends the
 * rest to their windows. Host key events enter the same queue through an event filter, so they
 * keep their order among posted messages. Run starts the application and stays in the Qt loop
 * until the pump takes WM_QUIT. The queue and the modal depth are shared without locking, so all
 * of this belongs on the host application's thread.
 */
#include "app.h"

#include "clock/clock.h"
#include "dialog.h"
#include "win/res/resource_script.h"
#include "user.h"
#include "wnd_impl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <deque>

namespace orv::win {

namespace {

struct Queue {
    std::deque<MSG> messages;
    bool pumpScheduled = false;
    // Remembers a WM_QUIT taken while RunLoop was not running, so that the next RunLoop returns at
    // once.
    bool quit = false;
    int quitCode = 0;
    bool loopRunning = false;
};
Queue& queue()
{
    // Built on first use, so code that runs during static initialization can already post.
    static Queue q;
    return q;
}

CWinApp*& theApp()
{
    // Local to the function so that a CWinApp defined as a global object can register itself
    // whatever the initialization order.
    static CWinApp* app = nullptr;
    return app;
}

void schedulePump()
{
    Queue& q = queue();
    // One scheduled call is enough, as the pump drains the whole queue. Without a host application
    // the messages simply wait until RunLoop schedules a pump.
    if (q.pumpScheduled || !QCoreApplication::instance())
        return;
    q.pumpScheduled = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            // Cleared before pumping: a handler may run a nested loop, and messages posted there
            // need a fresh call to be delivered.
            queue().pumpScheduled = false;
            PumpWaitingMessages();
        },
        Qt::QueuedConnection);
}

// Turns host key input aimed at program windows into queued key messages,
// and records the key state for GetKeyState.
class KeyFilter : public QObject {
public:
    // Returning false leaves the event to Qt; true consumes it, once it has been queued as a
    // message.
    bool eventFilter(QObject* target, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        const int vk = virtualKeyOfQtKey(ke->key());
        const bool down = e->type() == QEvent::KeyPress;
        if (vk)
            SetKeyDown(vk, down);
        // The event's own modifier flags have the last word, so a Ctrl or Shift released while
        // another program had the focus does not stay down.
        SetKeyDown(VK_CONTROL, (ke->modifiers() & Qt::ControlModifier) != 0);
        SetKeyDown(VK_SHIFT, (ke->modifiers() & Qt::ShiftModifier) != 0);
        auto* w = qobject_cast<QWidget*>(target);
        // Qt keeps the keys while a modal dialog runs, in menus and in Alt combinations; the key
        // state above is recorded even then.
        if (!vk || !w || ModalDepth() > 0 || qobject_cast<QMenu*>(w) || ke->modifiers() & Qt::AltModifier)
            return false;
        CWnd* owner = WndImpl::ownerOf(w);
        if (!owner)
            return false;
        // Bit 30 of lParam says the key was already down, which marks auto-repeat.
        owner->PostMessage(down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk), ke->isAutoRepeat() ? 1 << 30 : 0);
        return true;
    }
};

// A count, not a flag, because dialogs can nest; each enterModal needs its leaveModal.
int modalDepth = 0;

}  // namespace

int ModalDepth() { return modalDepth; }

// Used by CModalDialog around its loop.
void enterModal() { ++modalDepth; }
void leaveModal() { --modalDepth; }

void EnsureHostApplication()
{
    if (QCoreApplication::instance())
        return;
    // QApplication keeps referring to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "orvwin";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    static KeyFilter* filter = new KeyFilter;
    app->installEventFilter(filter);
}

CWinApp::CWinApp()
{
    theApp() = this;
}

CWinApp::~CWinApp()
{
    // A CWinApp created later may have taken the place, and must then stay registered.
    if (theApp() == this)
        theApp() = nullptr;
}

bool CWinApp::OnIdle(long) { return false; }

CWinApp* AfxGetApp() { return theApp(); }
CWnd* AfxGetMainWnd()
{
    CWinApp* app = theApp();
    return app && CWnd::IsLive(app->m_pMainWnd) ? app->m_pMainWnd : nullptr;
}

int CWinApp::Run()
{
    EnsureHostApplication();
    if (!InitInstance()) {
        // After a failed start the window is destroyed and ExitInstance still runs, but its result
        // is ignored and 1 is returned.
        if (CWnd::IsLive(m_pMainWnd))
            m_pMainWnd->DestroyWindow();
        ExitInstance();
        return 1;
    }
    // Stored before ExitInstance, whose default returns it.
    exitCode_ = RunLoop();
    return ExitInstance();
}

int CWinApp::RunLoop()
{
    EnsureHostApplication();
    Queue& q = queue();
    // WM_QUIT was taken before this loop began. Asking Qt to exit has no effect on a loop not yet
    // started, so exec() would not return.
    if (q.quit) {
        q.quit = false;
        return q.quitCode;
    }
    long idleCount = 0;
    QTimer idle;
    idle.setInterval(kIdlePauseMs);
    QObject::connect(&idle, &QTimer::timeout, [&] {
        if (modalDepth > 0 || !queue().messages.empty())
            return;
        OnIdle(idleCount++);
        clock::Clock& c = clock::current();
        if (c.isVirtual())
            c.waitMs(kIdlePauseMs);
    });
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QMetaObject::Connection activation;
    if (app) {
        activation = QObject::connect(app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState s) {
            // Other states, such as hidden or suspended, are not reported to the main window.
            if (s != Qt::ApplicationActive && s != Qt::ApplicationInactive)
                return;
            if (CWnd* main = AfxGetMainWnd())
                main->SendMessage(WM_ACTIVATEAPP, s == Qt::ApplicationActive ? 1 : 0, 0);
        });
    }
    idle.start();
    q.loopRunning = true;
    // Messages posted before the host application existed could not schedule a pump, so it is done
    // here; the call runs once exec() starts.
    schedulePump();
    const int code = QCoreApplication::exec();
    q.loopRunning = false;
    if (activation)
        QObject::disconnect(activation);
    // The pump set this flag to end the loop; left set, it would end the next RunLoop at once.
    q.quit = false;
    return code;
}

void PostMessage(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    queue().messages.push_back(MSG{wnd, message, wParam, lParam});
    schedulePump();
}

bool PeekMessage(MSG& out, CWnd* wnd, UINT first, UINT last, UINT remove)
{
    auto& list = queue().messages;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (wnd && it->hwnd != wnd)
            continue;
        if ((first || last) && (it->message < first || it->message > last))
            continue;
        out = *it;
        // Invalidates the iterator, which is fine only because the function returns right after.
        if (remove & PM_REMOVE)
            list.erase(it);
        return true;
    }
    return false;
}

void PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

void ClearMessageQueue() { queue().messages.clear(); }

bool PumpWaitingMessages()
{
    Queue& q = queue();
    while (!q.messages.empty()) {
        const MSG m = q.messages.front();
        // Copied and removed before dispatch, since the handler may post, peek or pump again and
        // change the queue.
        q.messages.pop_front();
        if (m.message == WM_QUIT) {
            q.quit = true;
            q.quitCode = static_cast<int>(m.wParam);
            // Without a running loop the flag and code stay set for RunLoop to find. Messages
            // behind WM_QUIT remain queued either way.
            if (q.loopRunning)
                QCoreApplication::exit(q.quitCode);
            return false;
        }
        // The window may have been destroyed after the message was posted.
        if (!CWnd::IsLive(m.hwnd))
            continue;
        if (m.message == WM_KEYDOWN && modalDepth == 0) {
            if (auto* frame = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd())) {
                int mods = 0;
                // A negative state means the key is down. It is read at dispatch, not when the key
                // was posted.
                if (GetKeyState(VK_CONTROL) < 0)
                    mods |= res::kAccelCtrl;
                if (GetKeyState(VK_SHIFT) < 0)
                    mods |= res::kAccelShift;
                if (const int command = frame->TranslateAccelerator(static_cast<int>(m.wParam), mods)) {
                    // The command replaces the key message, so the window with the focus does not
                    // see the key.
                    frame->SendMessage(WM_COMMAND, static_cast<WPARAM>(command), 0);
                    continue;
                }
            }
        }
        m.hwnd->SendMessage(m.message, m.wParam, m.lParam);
    }
    return true;
}

void ProcessHostEvents()
{
    EnsureHostApplication();
    QCoreApplication::processEvents();
}

}  // namespace orv::win
