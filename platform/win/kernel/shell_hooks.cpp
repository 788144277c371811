/*
 * Routes errors, wait-cursor steps and progress reports to replaceable callbacks. All three live
 * in one static Hooks object; the setters swap a slot and hand back its former content, which is
 * what lets ScopedHook restore it.
 */
#include "win/kernel/shell_hooks.h"

#include <cstdio>

namespace orv::win {

namespace {

struct Hooks {
    InternalErrorHook internalError;
    WaitCursorHook waitCursor;
    ProgressHook progress;
};

Hooks& hooks()
{
    // Built on first use, so a hook can be set even during static initialisation elsewhere.
    static Hooks h;
    return h;
}

template <class Hook>
Hook exchange(Hook& slot, Hook hook)
{
    Hook previous = std::move(slot);
    slot = std::move(hook);
    return previous;
}

}  // namespace

InternalErrorHook SetInternalErrorHook(InternalErrorHook hook) { return exchange(hooks().internalError, std::move(hook)); }
WaitCursorHook SetWaitCursorHook(WaitCursorHook hook) { return exchange(hooks().waitCursor, std::move(hook)); }
ProgressHook SetProgressHook(ProgressHook hook) { return exchange(hooks().progress, std::move(hook)); }

std::string FormatInternalError(const char* codeWord, int number)
{
    char buffer[80];
    // A null code word prints as nothing, giving " No. 5" for number 5.
    std::snprintf(buffer, sizeof buffer, "%s No. %d", codeWord ? codeWord : "", number);
    return buffer;
}

void InternalError(const char* codeWord, int number)
{
    const std::string text = FormatInternalError(codeWord, number);
    // Calling an empty std::function would throw, hence this test here and in the functions below.
    if (hooks().internalError)
        hooks().internalError(text);
    else
        std::fprintf(stderr, "KestInternal: %s\n", text.c_str());
}

void StepWaitCursor()
{
    if (hooks().waitCursor)
        hooks().waitCursor();
}

void ShowProgress(int stringId, std::int32_t done, std::int32_t total)
{
    if (hooks().progress)
        hooks().progress(stringId, nullptr, done, total);
}

void ShowProgressText(const char* text, std::int32_t done, std::int32_t total)
{
    if (hooks().progress)
        hooks().progress(0, text, done, total);
}

}  // namespace orv::win
