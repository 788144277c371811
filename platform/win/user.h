// USER-like services: tick count, key state, beeps, strings, cursors,
// message boxes and screen metrics.
#pragma once

#include "winbase.h"

#include <string>

namespace orv::win {

// Milliseconds from the platform clock, wrapping like GetTickCount.
DWORD GetTickCount();

// Key state: the high bit (0x8000 as a signed 16-bit value, so negative) is
// set while the key is down. The layer records key-down and key-up events
// as they arrive; tests and scripts set states directly.
int16_t GetKeyState(int virtualKey);
int16_t GetAsyncKeyState(int virtualKey);
void SetKeyDown(int virtualKey, bool down);

// Beeps (the host's bell) and counts them, so tests can see a beep.
void MessageBeep(UINT type);
int BeepCount();

// String resources; LoadString returns false when the id has no string.
bool LoadString(int id, std::string& out);
std::string LoadStringOr(int id, const std::string& fallback);

// Cursors: resources 500..505 and the rest, or the predefined IDC_ ones.
struct CursorRes;
using HCURSOR = const CursorRes*;
HCURSOR LoadCursor(int id);            // nullptr when there is no such resource
HCURSOR LoadStandardCursor(int idc);   // IDC_ARROW, IDC_WAIT, ...
HCURSOR SetCursor(HCURSOR cursor);     // returns the previous one
HCURSOR GetCursor();
int CursorId(HCURSOR cursor);          // the resource or IDC_ id

// Screen size in pixels of the emulated screen.
int GetSystemMetrics(int index);

// A system message box with the given caption and MB_ style; returns IDOK,
// IDCANCEL, IDYES or IDNO.
int MessageBox(CWnd* owner, const std::string& text, const std::string& caption, UINT style);

}  // namespace orv::win
