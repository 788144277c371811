// CWinApp, the application's message queue and its idle processing.
//
// Posted messages (and host mouse and key input) wait in one queue; the
// loop dispatches them, translating keys through the main frame's
// accelerator table. When the queue is empty the application's OnIdle runs,
// paced by a short host timer so that an idle program does not keep a core
// busy; on a virtual clock each idle pause also advances the clock by the
// same interval. While a modal dialog runs its own loop, OnIdle does not run.
#pragma once

#include "winbase.h"

namespace orv::win {

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual bool InitInstance() { return true; }
    // Returns whether more idle time is wanted.
    virtual bool OnIdle(long count);
    virtual int ExitInstance() { return exitCode_; }

    // InitInstance, then the message loop until WM_QUIT, then ExitInstance.
    int Run();
    // The loop alone (after InitInstance); returns the WM_QUIT code.
    int RunLoop();

    CWnd* m_pMainWnd = nullptr;

    // Milliseconds between idle calls when the queue stays empty.
    static constexpr int kIdlePauseMs = 10;

protected:
    int exitCode_ = 0;
};

// Creates the host application object when none exists (tests, tools).
void EnsureHostApplication();

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

void PostMessage(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
// Looks at (and with PM_REMOVE takes) the first queued message for `wnd`
// (null: any) whose number lies in [first, last] (both 0: any).
bool PeekMessage(MSG& out, CWnd* wnd, UINT first, UINT last, UINT remove);
void PostQuitMessage(int exitCode);
// Dispatches every message waiting now (keys through the accelerators);
// returns false once WM_QUIT was taken.
bool PumpWaitingMessages();
// Lets the host deliver its pending events (input, painting, timers).
void ProcessHostEvents();
// Drops every queued message of the thread.
void ClearMessageQueue();
// How many modal loops run now.
int ModalDepth();

}  // namespace orv::win
