/*
 * Keeps the timing and move state shared by the sources. SetBusy pushes a deadline forward,
 * IsReady tests it, and Tick completes a move once it has passed. Code that waits for readiness
 * must therefore keep calling Tick, as waitReady does.
 */
#include "card/source/source.h"

#include "clock/clock.h"
#include "win/kernel/shell_hooks.h"

namespace orv::source {
namespace {

constexpr uint32_t kWaitReadyMs = 10000;
constexpr uint32_t kWaitReadyTK400Ms = 1000000;

}  // namespace

void SourceUi::stepCursor() { win::StepWaitCursor(); }

// Starting from now matters: a deadline of 0 would look unreached once the tick count passes 2^31.
CSource::CSource(SourceContext& ctx) : ctx_(ctx) { busyDeadline_ = nowMs(); }

CSource::~CSource() = default;

uint32_t CSource::nowMs() { return ctx_.clock.tickCountMs(); }

void CSource::waitMs(uint32_t ms)
{
    const uint32_t start = nowMs();
    // Unsigned subtraction keeps this right when the tick count wraps.
    while (nowMs() - start < ms)
        ctx_.clock.waitMicros(1000);
}

void CSource::SetBusy(int ticks)
{
    // Ticks are sixtieths of a second, so 20 gives 333 ms. An unexpired deadline is extended: 20
    // then 50 ticks wait 1166 ms in all.
    const uint32_t ms = static_cast<uint32_t>(ticks) * 1000 / 60;
    if (reached(busyDeadline_))
        busyDeadline_ = nowMs();
    busyDeadline_ += ms;
}

bool CSource::endOfMove()
{
    if (!moving_ || !reached(busyDeadline_))
        return false;
    moving_ = false;
    // The move re-typed the current track; now go on to the next one.
    StepNext();
    atTarget_ = true;
    return true;
}

void CSource::Tick() { endOfMove(); }

bool CSource::IsReady()
{
    if (!reached(busyDeadline_) || moving_)
        return false;
    if (reinit_) {
        if (changed_)
            return false;
        // 1 means the same source is still attached, which ends the re-check. Asking for readiness
        // can thus run a detection.
        if (Detect() == 1)
            reinit_ = false;
        return !reinit_ && !changed_;
    }
    return true;
}

int CSource::GrabThumbnail(uint8_t*) { return kErrNoHardware; }
int CSource::TrackInfo(TrackInfoRecord&) { return 0; }
int CSource::GrabLive(uint8_t*, uint8_t*, bool) { return kErrNoHardware; }
int CSource::Record(int, bool, bool, bool) { return 0; }
int CSource::CopyTrack(int, int, bool) { return 0; }
int CSource::RecordImage(imagemem::CVirtualImage*, bool) { return 0; }

void CSource::ResetDisk()
{
    current_ = 1;
    atTarget_ = true;
    moving_ = false;
}

// With current track 5 and the player sent to 12, this types 5 again, and endOfMove steps to 6
// once the busy time is over.
void CSource::Advance()
{
    if (atTarget_) {
        StepNext();
        return;
    }
    GoToTrack(current_);
    moving_ = true;
}

void CSource::decideKind(int kind)
{
    ctx_.prefs.sourceKind = kind;
    changed_ = true;
}

void CSource::waitReady(bool pumpCursor, bool allowEscape)
{
    // A source that is ready at once skips the video, Escape and SubMode checks.
    if (IsReady())
        return;
    const uint32_t limit = Identity() == SOURCE_ID_TK400 ? kWaitReadyTK400Ms : kWaitReadyMs;
    const uint32_t deadline = nowMs() + limit;
    for (;;) {
        // Sampled before Tick, so video that only this Tick would bring back still counts as lost.
        const bool video = HasVideo();
        Tick();
        if (!video)
            throw SourceError(kErrVideoLost);
        if (reached(deadline))
            throw SourceError(kErrNotReady);
        if (allowEscape && ctx_.ui.escapePressed())
            throw SourceError(kErrEscape);
        if (pumpCursor)
            ctx_.ui.stepCursor();
        if (IsReady())
            break;
        ctx_.clock.waitMicros(1000);
    }
    if (SubMode() != 0)
        throw SourceError(kErrNotReady);
}

int64_t daysFromCivil(int year, int month, int day)
{
    // Howard Hinnant's days_from_civil.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months count from March = 0 to February = 11, which puts the leap day at the end of the
    // year.
    const unsigned mp = static_cast<unsigned>(month + (month > 2 ? -3 : 9));
    const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return int64_t{era} * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace orv::source
