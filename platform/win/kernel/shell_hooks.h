// The few shell services that the headless layers of the Windows program
// (image memory, image files, operations) call: the internal-error box, the
// animated wait cursor and the progress window.
//
// Each goes through a hook that the Windows shell installs at start-up; until
// then internal errors go to standard error and the other two do nothing, so
// that libraries, tests and command-line tools run without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orv::win {

// Receives the formatted internal-error text, "VIMF No. 60"; the shell shows
// it in the "KestInternal" box. The hook returns and the caller goes on.
using InternalErrorHook = std::function<void(const std::string& text)>;
// One step of the wait cursor (called once per row of long loops; cheap).
using WaitCursorHook = std::function<void()>;
// ShowProgress (stringId != 0, text null) or ShowProgressText (stringId 0,
// text possibly null); done and total as the callers pass them.
using ProgressHook = std::function<void(int stringId, const char* text, std::int32_t done, std::int32_t total)>;

// Each setter returns the hook it replaces. An empty hook restores the
// default.
InternalErrorHook SetInternalErrorHook(InternalErrorHook hook);
WaitCursorHook SetWaitCursorHook(WaitCursorHook hook);
ProgressHook SetProgressHook(ProgressHook hook);

// Formats "%s No. %d" (at most 79 characters) and hands it to the hook.
void InternalError(const char* codeWord, int number);
std::string FormatInternalError(const char* codeWord, int number);

void StepWaitCursor();

// Callers start with (text, 0, 1), report (0, row + 1, height) after each
// row and end with (0, 1, 0); done < 0 or done > total ends the progress.
void ShowProgress(int stringId, std::int32_t done, std::int32_t total);
void ShowProgressText(const char* text, std::int32_t done, std::int32_t total);

// Installs a hook for the lifetime of a scope (tests use it to collect
// internal errors) and restores the previous one.
template <class Hook, Hook (*Set)(Hook)>
class ScopedHook {
public:
    explicit ScopedHook(Hook hook) : previous_(Set(std::move(hook))) {}
    ~ScopedHook() { Set(std::move(previous_)); }
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;

private:
    Hook previous_;
};

using ScopedInternalErrorHook = ScopedHook<InternalErrorHook, &SetInternalErrorHook>;
using ScopedWaitCursorHook = ScopedHook<WaitCursorHook, &SetWaitCursorHook>;
using ScopedProgressHook = ScopedHook<ProgressHook, &SetProgressHook>;

}  // namespace orv::win
