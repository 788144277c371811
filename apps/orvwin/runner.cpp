/*
 * Plays script steps one at a time from a single-shot Qt timer. Each tick takes the step at
 * `next`, sets the timer for the following one and only then acts, so the script goes on inside
 * the event loop of a modal dialog. StartUpKeys and the ticks share `next`, so StartUpKeys has to
 * be called before Start if leading keys are to count as held at start-up. Once a quit step has
 * run, later ticks close dialogs and the main window until the loop ends.
 */
#include "runner.h"

#include "clock/clock.h"
#include "win/app.h"
#include "win/automation.h"
#include "win/user.h"
#include "win/wnd.h"

#include <QCoreApplication>
#include <QTimer>

#include <iostream>

namespace orv::orvwin {

namespace {
// Pause between two steps so that the screen settles.
constexpr int kStepPauseMs = 40;
}  // namespace

struct ScriptRunner::Impl {
    std::vector<ScriptStep> steps;
    size_t next = 0;
    bool quit = false;
    QTimer timer;

    // Starting a running QTimer restarts it, so at most one tick is pending at a time.
    void schedule(int ms)
    {
        timer.start(ms);
    }

    void tick()
    {
        // The timer is set again on each pass, so the close request is repeated every 40 ms for as
        // long as an event loop still runs.
        if (quit) {
            win::EndAllDialogs();
            if (win::CWnd* main = win::AfxGetMainWnd())
                main->PostMessage(win::WM_CLOSE);
            schedule(kStepPauseMs);
            return;
        }
        // No timer is set here: a script that runs out without quit stops, and the program stays
        // open.
        if (next >= steps.size())
            return;
        // `next` moves on before the step acts, so a tick from a nested event loop takes the
        // following step and not this one again. The reference stays valid because `steps` does
        // not change after construction.
        const ScriptStep& s = steps[next++];
        // The next step is due even while this one opens a modal dialog.
        schedule(s.kind == ScriptStep::Kind::Wait ? s.a : kStepPauseMs);
        switch (s.kind) {
        case ScriptStep::Kind::Command:
            if (win::CWnd* main = win::AfxGetMainWnd())
                main->PostMessage(win::WM_COMMAND, static_cast<win::WPARAM>(s.a), 0);
            else
                std::cerr << "script line " << s.line << ": no main window yet\n";
            break;
        case ScriptStep::Kind::Answer: win::Automation::instance().answer(s.a, s.b); break;
        case ScriptStep::Kind::Key:
            for (const auto& [vk, mods] : s.keys)
                win::ScriptKey(vk, mods);
            break;
        case ScriptStep::Kind::Click:
            if (!win::ScriptClick(s.a, s.b))
                std::cerr << "script line " << s.line << ": nothing to click\n";
            break;
        // The timer delay passes in real time and does not move a virtual clock, so that clock is
        // advanced here by the same number of milliseconds. On a real clock the delay alone is the
        // wait.
        case ScriptStep::Kind::Wait: {
            clock::Clock& c = clock::current();
            if (c.isVirtual())
                c.waitMs(static_cast<uint32_t>(s.a));
            break;
        }
        case ScriptStep::Kind::Screenshot:
            if (!win::ScriptScreenshot(s.path))
                std::cerr << "script line " << s.line << ": cannot write " << s.path << "\n";
            break;
        case ScriptStep::Kind::Quit: quit = true; break;
        }
    }
};

ScriptRunner::ScriptRunner(std::vector<ScriptStep> steps) : impl_(std::make_unique<Impl>())
{
    impl_->steps = std::move(steps);
    impl_->timer.setSingleShot(true);
    // The timer belongs to impl_, so the connection that captures `this` goes away together with
    // the runner.
    QObject::connect(&impl_->timer, &QTimer::timeout, [this] { impl_->tick(); });
}

ScriptRunner::~ScriptRunner() = default;

void ScriptRunner::StartUpKeys()
{
    auto& steps = impl_->steps;
    // Stops at the first step of another kind. For "key F5, wait 100, key F1" only F5 is handled
    // here, and `next` is left at the wait. The keys are marked as down and not released here, and
    // their modifiers are not used.
    while (impl_->next < steps.size() && steps[impl_->next].kind == ScriptStep::Kind::Key) {
        for (const auto& [vk, mods] : steps[impl_->next].keys) {
            win::SetKeyDown(vk, true);
            win::PostMessage(nullptr, win::WM_KEYDOWN, static_cast<win::WPARAM>(vk), 0);
        }
        ++impl_->next;
    }
}

void ScriptRunner::Start() { impl_->schedule(0); }

bool ScriptRunner::QuitRequested() const { return impl_->quit; }

}  // namespace orv::orvwin
