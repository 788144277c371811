/*
 * Drives the PV-700 by numeric player commands and status queries, and watches for a camera while
 * the Desk Imager is attached. Tick is the motor of both: it polls the player or runs detection
 * when due, then finishes a pending move. Status polled there is what the PV-700's presence and
 * video answers rest on.
 */
#include "card/source/pv700.h"

#include "card/card.h"
#include "card/digitize/digitizer.h"
#include "card/source/source_codes.h"

namespace orv::source {
namespace {

using namespace codes;

constexpr int kCmdPlayer = 0;
constexpr int kPlayerStatus = 138;
constexpr int kPlayerStep = 10;
constexpr int kPlayerEnter = 14;
constexpr int kQueryStatus = 20;
constexpr uint8_t kNoDisk = 255;
constexpr uint32_t kPollMs = 1000;

constexpr uint32_t kFirstDetectMs = 10000;
constexpr uint32_t kDetectEveryMs = 5000;

}  // namespace

// --- PV-700 -----------------------------------------------------------------

CPV700Source::CPV700Source(SourceContext& ctx) : CCardSource(ctx) { nextPollMs_ = nowMs(); }

void CPV700Source::Setup() { digitizer().loadLevelTable(1); }

void CPV700Source::poll()
{
    // Set before talking to the player, so a failed poll is also followed by a pause and a slow
    // one uses up part of it.
    nextPollMs_ = nowMs() + kPollMs;
    uint8_t status = 0;
    if (command(kCmdPlayer, kPlayerStatus, 4000) != card::kOk || !query(kQueryStatus, 4000, status) ||
        status == kNoDisk) {
        diskPresent_ = false;
        diskReady_ = false;
        return;
    }
    diskPresent_ = true;
    // Bits 0 and 2 together: the disk is still spinning up.
    diskReady_ = (status & 0x05) != 0x05;
}

void CPV700Source::Tick()
{
    if (reached(nextPollMs_))
        poll();
    endOfMove();
}

int CPV700Source::GrabThumbnail(uint8_t* destination)
{
    CCardSource::GrabThumbnail(destination);
    return card::kOk;
}

TrackInfoRecord CPV700Source::decodeStatus(const uint8_t (&b)[12])
{
    TrackInfoRecord info;
    if (b[0] & 0x1C) {
        info.track = b[1];
        info.mode = kModeNone;
        return info;
    }
    info.mode = (b[1] & 0x02) ? kModeFrame : kModeField;
    // Tens take their low bit from b[1] bit 7 and the rest from b[2] bits 0-1; units are b[1] bits
    // 3-6. With b[1] = 0x9A and b[2] = 0x55 this is a frame on track 33, day 15.
    info.track = static_cast<int16_t>((((b[2] << 1) & 7) | (b[1] >> 7)) * 10 + ((b[1] >> 3) & 0x0F));
    const int day = ((b[2] >> 2) & 0x0F) + (b[2] / 64) * 10;
    const int month = (b[3] & 0x0F) + ((b[3] & 0x10) ? 10 : 0);
    // With b[3] = 0xB2 and b[4] = 0x12 the month is 12 and the year 90 + 5 = 95, so 1995; 49 would
    // give 2049.
    int year = (b[4] & 1) * 8 + ((b[4] >> 1) & 0x0F) * 10 + b[3] / 32;
    year += year >= 50 ? 1900 : 2000;
    // Failing a check leaves the date at 0, meaning none. Only a day is decoded, so the time is
    // set to noon.
    if (!(b[0] & 0x02) && day >= 1 && day <= 31 && month >= 1 && month <= 12 && year >= 1900 && year <= 2050)
        info.date = static_cast<int32_t>(daysFromCivil(year, month, day) * 86400 + 12 * 3600);
    return info;
}

int CPV700Source::TrackInfo(TrackInfoRecord& info)
{
    if (command(kCmdPlayer, kPlayerStatus, 4000) != card::kOk)
        return card::kNotAccepted;
    card().tickDelay(8);
    uint8_t b[12] = {};
    for (int i = 0; i < 12; ++i)
        if (!query(kQueryStatus + i, 4000, b[i]))
            return card::kNotAccepted;
    // Reached only with all twelve bytes read; on failure the caller's record is untouched.
    info = decodeStatus(b);
    return card::kOk;
}

void CPV700Source::StepNext()
{
    command(kCmdPlayer, kPlayerStep, 4000);
    SetBusy(20);
}

void CPV700Source::GoToTrack(int n)
{
    // Tells Advance that the player has left the current track and must return to it before
    // stepping.
    if (n != current_)
        atTarget_ = false;
    target_ = n;
    // Track 5 is sent as 0, 5, 14. n must be 0 to 99: 100 would send 10, the step code. A refused
    // digit stops the loop, so Enter never follows a partial number.
    for (int p : {n / 10, n % 10, kPlayerEnter})
        if (command(kCmdPlayer, p, 4000) != card::kOk)
            break;
    SetBusy(50);
}

// --- Desk Imager ------------------------------------------------------------

void CDeskImagerSource::Setup()
{
    card().setVideoStandard(2);
    digitizer().loadLevelTable(2);
    nextDetectMs_ = nowMs() + kFirstDetectMs;
}

int CDeskImagerSource::Detect()
{
    if (!reached(nextDetectMs_))
        return 1;
    nextDetectMs_ = nowMs() + kDetectEveryMs;
    uint8_t kind = 0;
    // A camera answers the kind query with 1; the document camera does not.
    if (query(kQueryKind, 500, kind) && kind == 1) {
        // Only marks this object as changed; the caller has to replace it.
        decideKind(kKindTK900);
        return 0;
    }
    return 1;
}

void CDeskImagerSource::Tick()
{
    if (!changed_)
        Detect();
    endOfMove();
}

}  // namespace orv::source
