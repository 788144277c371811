/*
 * Drives a camera that is moved one track at a time, with counted_ as the only record of where it
 * stands. GoToTrack just sets a target; Tick then sends one step whenever the busy time has
 * passed, and IsReady ends the move once count and target agree. ResetDisk sets the count to 1 and
 * has to follow Setup, as outside a move IsReady stays false until then. TrackInfo runs a counter
 * of its own that does not follow these moves.
 */
#include "card/source/tk400.h"

#include <algorithm>

#include "card/card.h"
#include "card/digitize/digitizer.h"
#include "card/source/source_codes.h"

namespace orv::source {
namespace {

using namespace codes;

constexpr int kKeySleep = 12;
constexpr int kLastTrack = 50;
constexpr int kDetectFailLimit = 20;

constexpr uint32_t kVideoSettleMs = 170;
constexpr uint32_t kWakeVideoMs = 3000;
constexpr uint32_t kWakeIntervalMs = 4000;
constexpr uint32_t kSleepAfterMs = 330000;
constexpr uint32_t kAsleepCheckMs = 60000;
constexpr int kRestartMaxSteps = 50;

}  // namespace

CTK400Source::CTK400Source(SourceContext& ctx) : CCardSource(ctx)
{
    lastWakeMs_ = nowMs();
    lastActivityMs_ = nowMs();
    nextCheckMs_ = nowMs();
}

void CTK400Source::Setup()
{
    card().setVideoStandard(0);
    digitizer().loadLevelTable(0);
    endKnown_ = false;
    resetSinceSetup_ = false;
}

// The prefix key must come right before the step key. The 20 busy ticks, about 333 ms, hold back
// the next step from Tick, and the count stops at 50.
void CTK400Source::stepForward()
{
    key(kKeyStepPrefix);
    key(kKeyStepForward);
    SetBusy(20);
    counted_ = std::min(counted_ + 1, kLastTrack);
    noteActivity();
}

void CTK400Source::stepBack()
{
    key(kKeyStepPrefix);
    key(kKeyStepBack);
    SetBusy(20);
    counted_ = std::max(counted_ - 1, 1);
    noteActivity();
}

void CTK400Source::Tick()
{
    if (stepping_ != kStepping || busy())
        return;
    if (counted_ < target_)
        stepForward();
    else if (counted_ > target_)
        stepBack();
    else
        moving_ = false;
}

// skipPresence_ works once: it makes a single call answer false without looking at the camera, and
// leaves asleep_ and reinit_ alone.
bool CTK400Source::HasVideo()
{
    if (skipPresence_) {
        skipPresence_ = false;
        return false;
    }
    // The camera's video bit flickers between fields; give it a moment.
    const bool video = waitVideo(true, kVideoSettleMs);
    if (video)
        asleep_ = false;
    else
        reinit_ = true;
    return video;
}

bool CTK400Source::IsReady()
{
    if (backStepDue_) {
        // Makes sure a camera reset to track 1 really stands there.
        backStepDue_ = false;
        stepBack();
    }
    const bool ready = CSource::IsReady() && IsLive();
    if (stepping_ == kStepping) {
        if (!ready || counted_ != target_)
            return false;
        stepping_ = endOfDisk_ ? kAtEnd : kAtStart;
        moving_ = false;
        return true;
    }
    return ready && resetSinceSetup_;
}

// Answers 0 without touching the link while a sleeping camera's next check is not yet due.
// Otherwise it wakes a camera without video and identifies it only if the picture comes within 3
// s.
int CTK400Source::Detect()
{
    if (!asleep_ && nowMs() - lastActivityMs_ >= kSleepAfterMs)
        asleep_ = true;
    if (asleep_ && !reached(nextCheckMs_))
        return 0;
    static constexpr uint8_t kStar[2] = {'*', 0};
    auto identify = [&] { return detectCamera(kDetectFailLimit, 'J', kKindTK900, kStar, kKindTK900); };
    if (waitVideo(true, kVideoSettleMs))
        return identify();
    command(kCmdControl, kCtlWake, 500);
    if (!waitVideo(true, kWakeVideoMs))
        return 0;
    if (!asleep_)
        return identify();
    // Woken from sleep only to be identified: put it back afterwards.
    nextCheckMs_ = nowMs() + kAsleepCheckMs;
    waitMs(kWakeVideoMs);
    const int r = identify();
    Sleep();
    waitVideo(false, kWakeVideoMs);
    return r;
}

int CTK400Source::GrabThumbnail(uint8_t* destination)
{
    // The raise lasts for this scope, so the digitizer gets its setting back on every way out.
    digitize::Digitizer::FirstLineRaise raise(digitizer(), 1);
    const int r = CCardSource::GrabThumbnail(destination);
    // The camera's last lines are often missing; the thumbnail has what it needs.
    return r == card::kLineNotAvailable ? card::kOk : r;
}

int CTK400Source::TrackInfo(TrackInfoRecord& info)
{
    if (infoCounter_ >= kLastTrack)
        endOfDisk_ = true;
    else
        ++infoCounter_;
    info.track = static_cast<int16_t>(infoCounter_);
    info.mode = kModeField;
    info.date = 0;
    return card::kOk;
}

void CTK400Source::ResetDisk()
{
    CSource::ResetDisk();
    counted_ = 1;
    target_ = 1;
    infoCounter_ = 0;
    endOfDisk_ = false;
    endKnown_ = true;
    stepping_ = kIdle;
    SetBusy(120);
    resetSinceSetup_ = true;
    // Leaves the step back to the next IsReady. At count 1 it keeps the count at 1, while a camera
    // still on track 2 would be brought into line.
    backStepDue_ = true;
}

void CTK400Source::Wake()
{
    command(kCmdControl, kCtlWake, 500);
    SetBusy(30);
    lastWakeMs_ = nowMs();
    noteActivity();
}

bool CTK400Source::NeedsWake() { return !videoBit() && nowMs() - lastWakeMs_ >= kWakeIntervalMs; }

void CTK400Source::Sleep() { key(kKeySleep, 500); }

void CTK400Source::Advance()
{
    if (counted_ >= kLastTrack) {
        endOfDisk_ = true;
        return;
    }
    stepForward();
}

// Sends no key itself. A target of 60 becomes 50, and one equal to the count is finished by the
// next IsReady that finds the source ready.
void CTK400Source::GoToTrack(int n)
{
    if (n != current_)
        atTarget_ = false;
    target_ = std::clamp(n, 1, kLastTrack);
    stepping_ = kStepping;
    moving_ = true;
}

bool CTK400Source::restartBegin()
{
    if (!videoBit()) {
        Wake();
        if (!waitVideo(true, kWakeVideoMs))
            return false;
    }
    restarting_ = true;
    restartSteps_ = 0;
    ctx_.ui.restartOpened();
    return true;
}

// One turn of the dialog, called until it returns false. OK or a lost picture ends it before
// another step is sent; otherwise the 51st step does, as 51 > 50.
bool CTK400Source::restartStep()
{
    if (!restarting_)
        return false;
    bool done = ctx_.ui.restartOkPressed() || !videoBit();
    if (!done && !busy()) {
        stepBack();
        done = ++restartSteps_ > kRestartMaxSteps;
    }
    if (done) {
        restarting_ = false;
        ctx_.ui.restartClosed();
    }
    return restarting_;
}

void CTK400Source::returnToStart()
{
    ctx_.ui.returnToStartShown(true);
    GoToTrack(1);
    // An error must not leave this method, or the notice would stay on the screen.
    try {
        waitReady(true, true);
    } catch (const SourceError&) {
        // The browser is closing; the camera stays where it got to.
    }
    ctx_.ui.returnToStartShown(false);
}

}  // namespace orv::source
