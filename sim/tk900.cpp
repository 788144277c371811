// The TK-900 camera: plays, records, erases and copies tracks of its VF
// disk, reports track, mode, date and write protection; the film-adaptor
// variant shows a live slide instead of the disk while the adaptor is on.
#include <algorithm>
#include <ctime>

#include "sim/cameras.h"

namespace orv::sim {
namespace {

// Simulates a disk camera that answers a host's commands and byte queries. Commands first complete
// any whole-disk erase that is due, then pass the wake and busy checks, and then reach the key
// decoder or the register commands. Recording and erasing take two steps: one key arms a mode in
// mode_, and the execute key carries it out. Time is modelled by marking the device busy for a
// span after an action, and queries get no answer until it ends. With probe set, a command only
// reports whether it would be taken and must leave the key's state alone.
constexpr uint64_t kMs = 1000;
constexpr uint64_t kDigitUs = 0;                // entry keys only buffer
constexpr uint64_t kKeyUs = 250 * kMs;          // mode keys
constexpr uint64_t kSeekBaseUs = 200 * kMs;     // plus per track of distance
constexpr uint64_t kSeekPerTrackUs = 12 * kMs;  // a full stroke stays under 0.8 s
constexpr uint64_t kRecordFieldUs = 2500 * kMs;
// Preparing a disk that holds no recording: finding the first track's
// position and locking the head servo onto the blank disk.
constexpr uint64_t kPrepareUs = 2000 * kMs;
constexpr uint64_t kRecordFrameUs = 4000 * kMs;
constexpr uint64_t kEraseUs = 2000 * kMs;
constexpr uint64_t kWakeUs = 1500 * kMs;

// Only the units digit of v is used, so callers pass v / 10 for the tens and v itself for the
// units: 37 gives '3' and then '7'.
uint8_t ascii(int v) { return static_cast<uint8_t>('0' + v % 10); }

}  // namespace

DiskPlayer::DiskPlayer(Model model, Standard standard, Disk* disk)
    : Source(model, standard), disk_(disk), diskIn_(disk != nullptr)
{
}

const Frame& DiskPlayer::picture(uint64_t)
{
    // The cache is keyed by track number alone, so code that changes the disk under the same track
    // has to call invalidate() as well. Without a disk the result is a black frame of the
    // standard's size.
    if (cached_ != track_ || frame_.empty()) {
        frame_ = disk_ ? disk_->play(track_) : Frame(timing(standard()).width, timing(standard()).height);
        cached_ = track_;
    }
    return frame_;
}

bool DiskPlayer::goToEntry(bool probe, uint64_t nowUs)
{
    // A probe returns before takeEntry(), because taking the entry would use up the digits the
    // real command needs.
    if (probe)
        return true;
    const int n = takeEntry();
    if (n < 1 || n > kTracks)
        return false;
    seek(n, nowUs);
    return true;
}

// A returned value is the final answer to the command; nullopt means the camera is awake and free,
// and the caller goes on to decode it.
std::optional<bool> DiskPlayer::wakeCommand(int c, int p, bool probe, uint64_t nowUs)
{
    // Command 2, 3 wakes the camera and is always taken; asleep or busy, it
    // takes nothing else.
    if (c == 2 && p == 3) {
        if (!probe)
            wake(nowUs, kWakeUs);
        return true;
    }
    if (!awakeAndFree(nowUs))
        return false;
    return std::nullopt;
}

void DiskPlayer::seek(int n, uint64_t nowUs)
{
    // The distance must be taken before track_ changes. Going from track 10 to 15 keeps the camera
    // busy for 200 + 5 * 12 = 260 ms, while track_ holds 15 at once.
    const int dist = n > track_ ? n - track_ : track_ - n;
    keepBusy(nowUs, kSeekBaseUs + kSeekPerTrackUs * static_cast<uint64_t>(dist));
    track_ = n;
}

TK900::TK900(Standard standard, Disk* disk, bool filmAdaptor)
    : DiskPlayer(filmAdaptor ? Model::TK900Film : Model::TK900, standard, disk),
      filmFitted_(filmAdaptor),
      film_(filmAdaptor),
      slide_(liveScene(standard, 1))
{
}

bool TK900::video(uint64_t nowUs)
{
    if (film_)
        return Source::video(nowUs);
    return DiskPlayer::video(nowUs);
}

bool TK900::picturePresent(uint64_t nowUs)
{
    // With the monitor on (key 93) the output shows the recording input.
    return film_ || (monitor_ && external_) || DiskPlayer::picturePresent(nowUs);
}

// The order of precedence is slide, monitored input, disk, the same sources picturePresent()
// tests. With the monitor on but no external picture, the disk is still shown.
const Frame& TK900::picture(uint64_t nowUs)
{
    if (film_)
        return slide_;
    if (monitor_ && external_)
        return *external_;
    return DiskPlayer::picture(nowUs);
}

int TK900::step(int from, int dir) const
{
    // Steps move between pictures: blanks are passed over, a frame counts
    // once, and the ends of the recorded part wrap around.
    const Disk& d = *disk_;
    for (int i = 1; i <= kTracks; ++i) {
        // Adding kTracks before the second modulo keeps the result in range when stepping back:
        // from 1 with dir -1 the inner remainder is -1, which ends up as track kTracks. The last
        // pass comes back to the starting track.
        const int n = ((from - 1 + dir * i) % kTracks + kTracks) % kTracks + 1;
        const TrackMode m = d.track(n).mode;
        if (m == TrackMode::Field || m == TrackMode::FrameFirst)
            return n;
    }
    return from;
}

// No timer ends the erase; it is completed by the first command or query at or after the deadline.
// Until then the tracks keep their contents, which is why a cancel loses nothing.
void TK900::finishEraseAll(uint64_t nowUs)
{
    if (mode_ != Mode::ErasingAll || nowUs < eraseAllUntil_)
        return;
    for (int n = 1; n <= kTracks; ++n)
        disk_->erase(n);
    track_ = 1;
    mode_ = Mode::Stop;
    invalidate();
    diskChanged();
}

bool TK900::recordNow(uint64_t nowUs, int64_t wall)
{
    Disk& d = *disk_;
    // A target of 0 means none was chosen, so the current track is recorded.
    const int t = target_ ? target_ : track_;
    if (d.writeProtected() || t < 1 || t > kTracks)
        return false;
    Frame source;
    if (externalInput_) {
        if (!external_)
            return false;
        source = *external_;
    } else {
        // Copy: the picture on the current track.
        if (d.track(track_).mode == TrackMode::Empty)
            return false;
        // The copy is read while track_ still points at the source track; track_ moves to the
        // target only after recording.
        source = d.play(track_);
    }
    if (frameMode_) {
        // A frame takes tracks t and t + 1, and both must be blank. Testing for the last track
        // first keeps t + 1 within the disk.
        if (t == kTracks || d.track(t).mode != TrackMode::Empty || d.track(t + 1).mode != TrackMode::Empty)
            return false;
        d.recordFrame(t, source, wall);
        keepBusy(nowUs, kRecordFrameUs);
    } else {
        if (d.track(t).mode != TrackMode::Empty)
            return false;
        d.recordField(t, source, wall);
        keepBusy(nowUs, kRecordFieldUs);
    }
    track_ = t;
    target_ = 0;
    invalidate();
    diskChanged();
    return true;
}

bool TK900::key(int k, bool probe, uint64_t nowUs, int64_t wall)
{
    const bool haveDisk = diskIn_ && disk_;
    // Marks the camera busy on a real press only and returns true either way. State changes are
    // not covered by it, so each key guards its own with probe.
    auto accept = [&](uint64_t busyUs) {
        if (!probe)
            keepBusy(nowUs, busyUs);
        return true;
    };
    if (mode_ == Mode::ErasingAll) {
        // Only the erase-all key (cancel) is taken while the whole disk is erased.
        if (k != 26)
            return false;
        if (!probe)
            mode_ = Mode::Stop;
        return accept(kKeyUs);
    }
    if ((k >= 0 && k <= 10) || k == 74 || k == 75 || k == 93 || k == 94) {
        // 75 then 74 are the steps of the record set-up: they prepare a disk
        // that holds no recording yet.
        if ((k == 74 || k == 75) && mode_ != Mode::RecordArmed)
            return false;
        if (probe)
            return true;
        // Keys 0 and 10 both enter the digit 0.
        if (k <= 10)
            digit(k == 10 ? 0 : k);
        if (k == 75)
            setupStep_ = 1;
        // Key 74 is accepted without a preceding 75 but then prepares nothing; arming with key 14
        // resets the sequence.
        if (k == 74 && setupStep_ == 1)
            prepared_ = true;
        if (k == 93 || k == 94)
            monitor_ = k == 93;
        return accept(kDigitUs);
    }
    switch (k) {
    case 11: {
        // The disk test comes first so that a refused key leaves the typed number in place. Busy
        // time is set by the seek, and record standby survives the move.
        if (!haveDisk || !goToEntry(probe, nowUs))
            return false;
        if (!probe && mode_ != Mode::RecordArmed)
            mode_ = Mode::Play;
        return true;
    }
    case 13:
        // A probe looks at the armed mode only; write protection and blank tracks are checked when
        // the key is really executed.
        if (probe)
            return mode_ == Mode::RecordArmed || mode_ == Mode::EraseArmed || mode_ == Mode::EraseAllArmed;
        if (mode_ == Mode::RecordArmed && !prepared_ && haveDisk && disk_->lastRecorded() == 0) {
            // A disk without any recording is prepared by the set-up steps or
            // by a first execute: the camera goes to the target track and
            // stays in record standby; the next execute records.
            if (disk_->writeProtected())
                return false;
            const int to = target_ ? target_ : track_;
            seek(to, nowUs);
            invalidate();
            prepared_ = true;
            return accept(kPrepareUs);
        }
        if (mode_ == Mode::RecordArmed)
            return recordNow(nowUs, wall);
        if (mode_ == Mode::EraseArmed) {
            if (!haveDisk || disk_->writeProtected())
                return false;
            disk_->erase(track_);
            mode_ = Mode::Stop;
            invalidate();
            diskChanged();
            return accept(kEraseUs);
        }
        if (mode_ == Mode::EraseAllArmed) {
            mode_ = Mode::ErasingAll;
            // The deadline is in microseconds, 69 s for PAL and 61 s for NTSC. The key itself is
            // busy for just 250 ms, so the host can query or cancel during the erase.
            eraseAllUntil_ = nowUs + (standard() == Standard::Pal ? 69'000'000 : 61'000'000);
            return accept(kKeyUs);
        }
        return false;
    case 14:
        if (!haveDisk)
            return false;
        if (!probe)
            mode_ = Mode::RecordArmed, target_ = 0, prepared_ = false, setupStep_ = 0;
        return accept(kKeyUs);
    case 17:
        // Dropping the external input makes later recordings copy the current track, until key 29
        // or command 2, 16 selects the input again.
        if (!probe)
            mode_ = Mode::Stop, externalInput_ = false;
        return accept(kKeyUs);
    case 18:
        return accept(kKeyUs);
    case 19:
        if (!probe)
            mode_ = Mode::Play;
        return accept(kKeyUs);
    case 24:
    case 25:
        if (!haveDisk)
            return false;
        if (probe)
            return true;
        // Blank tracks must be reachable here as recording targets, and step() would pass over
        // them. The ends clamp instead of wrapping.
        if (mode_ == Mode::RecordArmed) {
            // In record standby the step keys move track by track.
            track_ = std::clamp(track_ + (k == 24 ? 1 : -1), 1, kTracks);
            invalidate();
            return accept(kKeyUs);
        }
        seek(step(track_, k == 24 ? 1 : -1), nowUs);
        return true;
    case 26:
        if (!haveDisk || disk_->writeProtected())
            return false;
        // A second press disarms; key 13 starts the erase.
        if (!probe)
            mode_ = mode_ == Mode::EraseAllArmed ? Mode::Stop : Mode::EraseAllArmed;
        return accept(kKeyUs);
    case 28:
        if (!probe)
            frameMode_ = !frameMode_;
        return accept(kKeyUs);
    case 29:
        if (!probe)
            externalInput_ = true;
        return accept(kKeyUs);
    case 30:
        if (!haveDisk || disk_->writeProtected())
            return false;
        if (!probe)
            mode_ = Mode::EraseArmed;
        return accept(kKeyUs);
    case 31:
        if (mode_ != Mode::RecordArmed)
            return false;
        // Fixes the target so the steps can then choose a source. Armed on blank track 8, this key
        // followed by steps to recorded track 3 and key 13 copies 3 to 8 and leaves the camera on
        // 8.
        if (!probe)
            target_ = track_;
        return accept(kKeyUs);
    case 249:
    case 253:
    case 255:
        if (!probe && filmFitted_) {
            // Key 253 switches the slide off, the other two switch it on. Without the adaptor the
            // keys are accepted and change nothing.
            film_ = k != 253;
            invalidate();
        }
        return accept(kKeyUs);
    default:
        return false;
    }
}

bool TK900::onCommand(int c, int p, bool probe, uint64_t nowUs, int64_t wall)
{
    // Must run before decoding, so that mode_ is already Stop if the erase time has passed.
    finishEraseAll(nowUs);
    if (const auto w = wakeCommand(c, p, probe, nowUs))
        return *w;
    switch (c) {
    case kSrcKey:
        return key(p, probe, nowUs, wall);
    case 2:
        switch (p) {
        case 2:
            // While the slide is showing, the command is accepted but the camera stays awake.
            if (!probe && !film_)
                sleep();
            return true;
        case 5:
            return mode_ == Mode::RecordArmed;
        case 6:
        case 7:
            if (!diskIn_ || !disk_)
                return false;
            if (!probe) {
                // Track and date are latched together, so the host can read them digit by digit
                // with several queries and get one consistent set even if the track moves in
                // between.
                latchedTrack_ = track_;
                latchedDate_ = disk_->track(track_).date;
            }
            return true;
        case 16:
            if (!probe)
                externalInput_ = true;
            return true;
        case 18:
            return true;
        case 19:
        case 20:
            return filmFitted_;
        default:
            return false;
        }
    case 3:
        if (mode_ != Mode::RecordArmed || p < 1 || p > kTracks)
            return false;
        if (!probe)
            target_ = p;
        return true;
    default:
        return false;
    }
}

// Most answers are ASCII digits, one per query, taken from the values latched by command 2, 6 or
// 2, 7; write protection and query 19 are raw numbers.
std::optional<uint8_t> TK900::onQuery(int q, uint64_t nowUs)
{
    finishEraseAll(nowUs);
    if (busy(nowUs))
        return std::nullopt;
    const bool haveDisk = diskIn_ && disk_;
    std::tm tm{};
    // A latched date of 0 means undated, and every date and time digit then reads '0'. Other dates
    // are split in UTC.
    if (latchedDate_ != 0) {
        const std::time_t t = static_cast<std::time_t>(latchedDate_);
        gmtime_r(&t, &tm);
    }
    const bool dated = latchedDate_ != 0;
    switch (q) {
    case 2:
        if (!haveDisk)
            return std::nullopt;
        return disk_->writeProtected() ? 255 : 0;
    case 3: return frameMode_ ? '1' : '0';
    case 5: return ascii(latchedTrack_ / 10);
    case 6: return ascii(latchedTrack_);
    case 7: {
        if (!haveDisk)
            return std::nullopt;
        // Before the first latch latchedTrack_ may be 0, which is no valid track, so track 1 is
        // used.
        const TrackMode m = disk_->track(latchedTrack_ ? latchedTrack_ : 1).mode;
        return m == TrackMode::FrameFirst || m == TrackMode::FrameSecond ? '1' : '0';
    }
    case 8: return ascii(dated ? tm.tm_mday / 10 : 0);
    case 9: return ascii(dated ? tm.tm_mday : 0);
    // tm_mon counts from 0, hence the + 1: November is 10 and reads '1', '1'. tm_year counts from
    // 1900, so 124 % 100 gives '2', '4'.
    case 10: return ascii(dated ? (tm.tm_mon + 1) / 10 : 0);
    case 11: return ascii(dated ? tm.tm_mon + 1 : 0);
    case 12: return ascii(dated ? (tm.tm_year % 100) / 10 : 0);
    case 13: return ascii(dated ? tm.tm_year % 100 : 0);
    case 24: return ascii(dated ? tm.tm_hour / 10 : 0);
    case 25: return ascii(dated ? tm.tm_hour : 0);
    case 26: return ascii(dated ? tm.tm_min / 10 : 0);
    case 27: return ascii(dated ? tm.tm_min : 0);
    case 16: return filmFitted_ ? '*' : 'J';
    case 17: return 'T';
    case 19: return 1;
    default: return std::nullopt;
    }
}

}  // namespace orv::sim
