/*
 * Drives a picture source through the digitizer card: status bits give power, standard and video,
 * the digitizer delivers pictures, and commands and queries go over the card's link with a time
 * limit. CKeypadSource builds on this with key presses and timing state. Its HasVideo records when
 * video arrived, which IsDiskReady measures from, and its key methods leave a second busy period
 * that IsLive starts once the picture is live.
 */
#include "card/source/card_source.h"

#include "card/card.h"
#include "card/digitize/digitizer.h"
#include "card/registers.h"
#include "card/source/source_codes.h"
#include "clock/clock.h"

namespace orv::source {
namespace {

using namespace codes;

constexpr uint32_t kDiskSettleMs = 13666;
constexpr uint32_t kDiskSettleAgainMs = 2000;

// Identity polls.
constexpr uint8_t kLetterPlayer = 'P';

}  // namespace

// --- CCardSource ------------------------------------------------------------

CCardSource::CCardSource(SourceContext& ctx) : CSource(ctx) { initResult_ = card().init(); }

// Pairs with the card init in the constructor.
CCardSource::~CCardSource() { card().close(); }

bool CCardSource::videoBit() { return (card().statusRead() & card::kStVideo) != 0; }

bool CCardSource::HasPower() { return (card().statusRead() & card::kStDcSupply) != 0; }

bool CCardSource::IsPal() { return (card().statusRead() & card::kStNtsc) == 0; }

bool CCardSource::HasVideo()
{
    // One-shot flag: the next call reports no video without reading the card and without setting
    // reinit_.
    if (skipPresence_) {
        skipPresence_ = false;
        return false;
    }
    const bool video = videoBit();
    if (!video)
        reinit_ = true;
    return video;
}

bool CCardSource::IsLive() { return ctx_.prefs.lineTestDetection ? card().lineTest() == 1 : HasVideo(); }

int CCardSource::GrabThumbnail(uint8_t* destination)
{
    // Only the first thumbnail asks for measuring, and not for the excluded identity. The flag is
    // cleared before digitizing, so a failed first attempt is not measured again.
    const bool measure = firstThumbnail_ && Identity() != SOURCE_ID_TK400;
    firstThumbnail_ = false;
    const int r = digitizer().digitizeThumbnail(destination, thumbWidth_, thumbHeight_, measure);
    if (r == card::kLinkTimeout)
        changed_ = false;
    return r;
}

int CCardSource::GrabLive(uint8_t* redPlane, uint8_t* greenPlane, bool colour)
{
    return digitizer().digitizeLive(redPlane, greenPlane, colour);
}

void CCardSource::OutputOn(bool on)
{
    if (on)
        card().outputOn();
    else
        card().outputParked();
}

int CCardSource::command(int c, int p, uint32_t limitMs) { return card().sourceCommandRetry(c, p, limitMs); }

int CCardSource::key(int k, uint32_t limitMs) { return card().sourceCommandRetry(card::kSrcKey, k, limitMs); }

// `value` is overwritten even when the query fails, so callers must go by the return value.
bool CCardSource::query(int q, uint32_t limitMs, uint8_t& value)
{
    const card::QueryResult r = card().sourceQueryRetry(q, limitMs);
    value = r.value;
    return r.result == card::kOk;
}

// The units digit is read with the query number after the tens: '4' and '7' give 47. A failed
// query or a non-digit gives -1.
int CCardSource::twoDigits(int tensQuery, uint32_t limitMs)
{
    uint8_t tens = 0, units = 0;
    if (!query(tensQuery, limitMs, tens) || !query(tensQuery + 1, limitMs, units))
        return -1;
    if (tens < '0' || tens > '9' || units < '0' || units > '9')
        return -1;
    return (tens - '0') * 10 + (units - '0');
}

bool CCardSource::waitVideo(bool present, uint32_t ms)
{
    const uint32_t start = nowMs();
    for (;;) {
        // Tested before the time limit, so even a limit of 0 looks once.
        if (videoBit() == present)
            return true;
        if (nowMs() - start >= ms)
            return false;
        ctx_.clock.waitMicros(1000);
    }
}

bool CCardSource::waitUntilReady(uint32_t ms)
{
    const uint32_t start = nowMs();
    while (!IsReady()) {
        if (nowMs() - start >= ms)
            return false;
        // This loop blocks the caller, so it runs Tick itself while waiting.
        Tick();
        ctx_.clock.waitMicros(1000);
    }
    return true;
}

// Identifies the source by a chain of polls, each narrowing the choice. Returns 0 when a kind was
// decided or a poll failed, so the caller can't tell these apart from the result; 1 means the
// polls ran through without a decision.
int CCardSource::detectCamera(int failLimit, uint8_t keyLetter, int keyKind, const uint8_t (&otherLetters)[2],
                              int otherKind)
{
    auto failed = [&] {
        // Failures without video are not counted, so a missing signal never leads to a decision.
        if (!videoBit())
            return 0;
        // With a limit of 3, the fourth failure with no answered step in between settles on the
        // desk kind.
        if (++detectFailures_ > failLimit)
            decideKind(kKindDesk);
        return 0;
    };
    uint8_t kind = 0;
    // A failure here is not counted; detection simply goes on to the wake command.
    if (query(kQueryKind, 500, kind)) {
        detectFailures_ = 0;
        if (kind != 1) {
            decideKind(kKindDesk);
            return 0;
        }
    }
    if (command(kCmdControl, kCtlWake, 500) != card::kOk)
        return failed();
    detectFailures_ = 0;
    uint8_t letter = 0;
    if (!query(kQueryLetter, 500, letter))
        return failed();
    detectFailures_ = 0;
    if (letter == keyLetter) {
        decideKind(keyKind);
        return 0;
    }
    for (uint8_t other : otherLetters) {
        // A zero entry marks an unused slot and must not match a letter of 0.
        if (other != 0 && letter == other) {
            decideKind(otherKind);
            return 0;
        }
    }
    uint8_t second = 0;
    if (!query(kQueryLetter2, 4000, second))
        return failed();
    detectFailures_ = 0;
    // The player letter decides only on NTSC; on PAL the function goes on to return 1.
    if (second == kLetterPlayer && !IsPal()) {
        decideKind(kKindDesk);
        return 0;
    }
    return 1;
}

// --- CKeypadSource ----------------------------------------------------------

void CKeypadSource::Tick()
{
    // The camera needs a moment on the new track before it answers.
    if (endOfMove())
        SetBusy(60);
}

bool CKeypadSource::HasVideo()
{
    const bool video = CCardSource::HasVideo();
    // Only the change from no video to video sets the time stamp. A one-shot false from the base
    // class also counts as a loss, so the settling time then starts afresh.
    if (video && !videoSeen_) {
        videoSeen_ = true;
        videoSeenMs_ = nowMs();
        diskNew_ = true;
    } else if (!video) {
        videoSeen_ = false;
    }
    return video;
}

bool CKeypadSource::IsLive()
{
    const bool live = CCardSource::IsLive();
    // The stored busy period is used once, and only when the picture is back.
    if (live && pendingBusy_ != 0) {
        SetBusy(pendingBusy_);
        pendingBusy_ = 0;
    }
    live_ = live;
    return live;
}

bool CKeypadSource::IsDiskReady()
{
    if (!videoSeen_ || nowMs() - videoSeenMs_ < kDiskSettleMs)
        return false;
    if (diskNew_) {
        // First time after video came: start playback and look again later.
        diskNew_ = false;
        KeySeq18Long();
        // With video at 0 ms, the key goes out at 13666 ms at the earliest and the disk then
        // counts as ready from 15666 ms. If the first check came more than 2000 ms late, the next
        // one succeeds at once.
        videoSeenMs_ += kDiskSettleAgainMs;
        return false;
    }
    return true;
}

bool CKeypadSource::CanRecord() { return (card().statusRead() & card::kStNoRecorder) == 0; }

void CKeypadSource::StepNext()
{
    key(kKeyStepForward);
    // Busy at once after the key; the preference value follows as a second period when IsLive next
    // sees a picture.
    SetBusy(50);
    pendingBusy_ = ctx_.prefs.stepPendingBusyTicks;
}

void CKeypadSource::KeySeq17Twice()
{
    KeySeq17();
    KeySeq17();
}

void CKeypadSource::KeySeq17() { key(kKeyEnter17); }

void CKeypadSource::KeySeq18Long()
{
    key(kKeyEnter18);
    SetBusy(50);
    pendingBusy_ = 30;
}

void CKeypadSource::KeySeq93(bool flag) { key(flag ? 93 : 94); }

void CKeypadSource::GoToTrack(int n)
{
    // Asking for the current track keeps atTarget_ as it is, yet the number is still sent and the
    // busy times still apply.
    if (n != current_)
        atTarget_ = false;
    target_ = n;
    card().sourceKeyNumber(n);
    SetBusy(50);
    pendingBusy_ = 15;
}

void CKeypadSource::KeySeq18()
{
    key(kKeyEnter18);
    SetBusy(60);
}

}  // namespace orv::source
