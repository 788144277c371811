/*
 * Talks to the camera through inherited command, query and key calls, and keeps what it learns in
 * shared members. HasVideo raises reinit_ when a picture returns, and SubMode holds back its film
 * query while that flag is up and no adaptor is known. TrackInfo first sends a control command and
 * then collects the answer digit by digit. The film class starts with filmAdaptor_ already true
 * and reuses the rest.
 */
#include "card/source/tk900.h"

#include "card/card.h"
#include "card/digitize/digitizer.h"
#include "card/registers.h"
#include "card/source/source_codes.h"

namespace orv::source {
namespace {

using namespace codes;

constexpr int kCtlTrackInfo = 6;
constexpr int kCtlDateInfo = 7;
constexpr int kCtlFilmQuery = 19;
constexpr int kCtlFilmOff = 20;

constexpr int kQueryProtect = 2;
constexpr int kQueryTrackTens = 5;
constexpr int kQueryMode = 7;
constexpr int kQueryDay = 8;
constexpr int kQueryMonth = 10;
constexpr int kQueryYear = 12;
constexpr int kQueryHour = 24;
constexpr int kQueryMinute = 26;

constexpr int kKeyFilmOn = 253;
constexpr int kKeyFilmOff = 255;
constexpr int kKeyFilmModeOff = 249;

constexpr uint32_t kWakeIntervalMs = 3600;
constexpr uint32_t kFilmPollMs = 3500;
constexpr uint32_t kFilmPollAfterVideoMs = 15000;
constexpr uint32_t kFilmKeepAliveMs = 6000;
constexpr uint32_t kReadyWaitMs = 10000;
constexpr int kDetectFailLimit = 30;
constexpr int kInfoAttempts = 3;

}  // namespace

CTK900Source::CTK900Source(SourceContext& ctx) : CKeypadSource(ctx)
{
    wakeDeadline_ = nowMs();
    nextFilmPoll_ = nowMs();
}

void CTK900Source::Setup()
{
    card().setVideoStandard(2);
    digitizer().loadLevelTable(2);
}

bool CTK900Source::HasVideo()
{
    // Read before the base call, so the comparison below uses the state from before this check.
    const bool had = videoSeen_;
    const bool video = CKeypadSource::HasVideo();
    if (video && !had) {
        // A new disk or a woken camera: identify it again before use.
        reinit_ = true;
        nextFilmPoll_ = nowMs() + kFilmPollAfterVideoMs;
    }
    return video;
}

int CTK900Source::Detect()
{
    if (!videoBit())
        return 0;
    static constexpr uint8_t kNone[2] = {0, 0};
    return detectCamera(kDetectFailLimit, 'K', kKindTK400, kNone, kKindTK400);
}

int CTK900Source::SubMode()
{
    if (!reached(nextFilmPoll_) || (reinit_ && !filmAdaptor_))
        return filmAdaptor_ ? 1 : 0;
    // Moved on before the camera is asked, so a refused query also waits 3.5 s for its next try.
    nextFilmPoll_ = nowMs() + kFilmPollMs;
    if (filmAdaptor_ || command(kCmdControl, kCtlFilmQuery, 500) == card::kOk) {
        // The status bit is low when the adaptor is there. With the bit clear and filmAdaptor_
        // false, the test below sees true != false, turns the flag on and sends key 253. With an
        // adaptor already known, the bit is read without sending the query first.
        const bool bitSet = (card().statusRead() & card::kStFilmAdaptor) != 0;
        if (!bitSet != filmAdaptor_) {
            filmAdaptor_ = !bitSet;
            key(bitSet ? kKeyFilmOff : kKeyFilmOn);
            if (!filmAdaptor_)
                command(kCmdControl, kCtlFilmOff, 4000);
        }
    }
    return filmAdaptor_ ? 1 : 0;
}

int CTK900Source::GrabThumbnail(uint8_t* destination)
{
    // Wake renews the deadline, so a run of thumbnails sends one wake command per 3.6 s at most.
    if (reached(wakeDeadline_))
        Wake();
    return CKeypadSource::GrabThumbnail(destination);
}

int CTK900Source::TrackInfo(TrackInfoRecord& info)
{
    uint8_t answer = 0;
    // Asked just while the state is unknown. A failed query leaves it unknown, so the next call
    // asks again, and ResetDisk clears it for a new disk.
    if (protect_ == kProtectUnknown && query(kQueryProtect, 4000, answer))
        protect_ = answer == 255 ? kProtected : kWritable;

    int track = 0, mode = kModeNone;
    // Track 0 is asked for again; a third 0 is accepted and returned as it is.
    for (int attempt = 0; attempt < kInfoAttempts; ++attempt) {
        if (command(kCmdControl, kCtlTrackInfo, 4000) != card::kOk) {
            reinit_ = true;
            return card::kNotAccepted;
        }
        track = twoDigits(kQueryTrackTens, 4000);
        uint8_t modeDigit = 0;
        const bool modeOk = query(kQueryMode, 4000, modeDigit);
        if (!videoBit() || track > 50)
            return kErrTrackInfo;
        if (track < 0 || !modeOk)
            return card::kNotAccepted;
        mode = modeDigit == '0' ? kModeField : kModeFrame;
        if (track != 0)
            break;
    }
    info.track = static_cast<int16_t>(track);
    info.mode = static_cast<int16_t>(mode);

    info.date = 0;
    if (command(kCmdControl, kCtlDateInfo, 4000) != card::kOk)
        return card::kNotAccepted;
    const int day = twoDigits(kQueryDay, 4000);
    const int month = twoDigits(kQueryMonth, 4000);
    int year = twoDigits(kQueryYear, 4000);
    const int hour = twoDigits(kQueryHour, 4000);
    const int minute = twoDigits(kQueryMinute, 4000);
    // Years 0 to 50 become 2000 to 2050 and 51 to 99 become 1951 to 1999. A failed, negative
    // reading stays negative and fails the range check below, which leaves the date 0 with the
    // call still succeeding. The 2035 limit keeps the seconds inside int32_t.
    if (year >= 0)
        year += year <= 50 ? 2000 : 1900;
    if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 && minute >= 0 &&
        minute <= 59 && year >= 1950 && year <= 2035) {
        const int64_t t = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60;
        info.date = static_cast<int32_t>(t);
    }
    return card::kOk;
}

void CTK900Source::ResetDisk()
{
    CKeypadSource::ResetDisk();
    protect_ = kProtectUnknown;
}

void CTK900Source::KeySeqBrowse()
{
    if (!videoBit())
        return;
    KeySeqStart();
    waitUntilReady(kReadyWaitMs);
    for (int k : {1, 8, 9, 5, 9})
        if (key(k, 500) != card::kOk)
            break;
    // Reached also when a key was refused, so the sequence still ends with the start key.
    waitUntilReady(kReadyWaitMs);
    KeySeqStart();
    waitUntilReady(kReadyWaitMs);
}

void CTK900Source::Wake()
{
    command(kCmdControl, kCtlWake, 500);
    wakeDeadline_ = nowMs() + kWakeIntervalMs;
}

bool CTK900Source::NeedsWake() { return !videoBit() && reached(wakeDeadline_); }

void CTK900Source::Sleep()
{
    if (!filmAdaptor_)
        command(kCmdControl, kCtlSleep, 500);
}

void CTK900Source::KeySeqStart()
{
    key(kKeyStart);
    SetBusy(ctx_.prefs.startBusyTicks);
}

// --- Film adaptor -----------------------------------------------------------

CTK900FilmSource::CTK900FilmSource(SourceContext& ctx) : CTK900Source(ctx)
{
    filmAdaptor_ = true;
    keepAliveDeadline_ = nowMs() + kFilmKeepAliveMs;
}

bool CTK900FilmSource::IsLive() { return videoBit(); }

int CTK900FilmSource::GrabLive(uint8_t* redPlane, uint8_t* greenPlane, bool colour)
{
    if (reached(keepAliveDeadline_)) {
        // Keeps the camera from switching itself off while it shows slides.
        ctx_.ui.stepCursor();
        key(kKeyStart);
        key(kKeyEnter17);
    }
    // This local lives until the return expression has been evaluated, so its effect spans the
    // whole grab.
    digitize::Digitizer::FirstLineRaise raise(digitizer(), 2);
    return CCardSource::GrabLive(redPlane, greenPlane, colour);
}

void CTK900FilmSource::SetFilmMode(bool on)
{
    // Switching off sends 249 here, not the 255 that SubMode sends, and the flag follows the
    // request without reading the status bit.
    key(on ? kKeyFilmOn : kKeyFilmModeOff);
    filmAdaptor_ = on;
}

}  // namespace orv::source
