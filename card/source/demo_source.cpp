/*
 * Plays a disk from a random generator and answers recording requests without recording anything.
 * TrackInfo walks the made-up tracks, while Record and EraseCurrent only leave a request that the
 * next TrackInfo call answers instead. Thumbnails and tracks draw from the same generator, so the
 * order of calls decides what appears.
 */
#include "card/source/demo_source.h"

#include <algorithm>
#include <cstring>

#include "card/card.h"
#include "card/digitize/digitizer.h"
#include "clock/clock.h"

namespace orv::source {
namespace {

constexpr int kLastTrack = 50;
constexpr int32_t kDateBase = -1591523993;
constexpr int kLiveStep = 45;
constexpr uint8_t kLiveGreen = 136;
constexpr uint8_t kLiveBlue = 187;

}  // namespace

CDemoSource::CDemoSource(SourceContext& ctx) : CSource(ctx)
{
    current_ = 1;
    if (ctx_.card) {
        // Capture geometry of a PAL card at its start-up pass counts.
        ctx_.card->setLargePassCounts(false);
        ctx_.card->setVideoStandard(1);
    }
}

// When busy waits are skipped the deadline stays as it was, so a move can end on the next Tick.
void CDemoSource::SetBusy(int ticks)
{
    if (!ctx_.prefs.demoSkipBusy)
        CSource::SetBusy(ticks);
}

int CDemoSource::GrabThumbnail(uint8_t* destination)
{
    const uint8_t r = static_cast<uint8_t>(random_.next() % 255);
    const uint8_t g = static_cast<uint8_t>(random_.next() % 255);
    const uint8_t b = static_cast<uint8_t>(random_.next() % 255);
    const int pixels = thumbWidth_ * thumbHeight_;
    for (int i = 0; i < pixels; ++i) {
        // The buffer must hold width * height * 4 bytes, which is 25568 for 94 x 68.
        uint8_t* p = destination + static_cast<size_t>(i) * 4;
        p[0] = 0, p[1] = r, p[2] = g, p[3] = b;
    }
    return 0;
}

int CDemoSource::TrackInfo(TrackInfoRecord& info)
{
    // A request is answered once and leaves track_ alone, so the walk resumes where it stopped.
    if (requestPending_) {
        requestPending_ = false;
        info.track = static_cast<int16_t>(requestTrack_);
        info.mode = requestFrame_ ? kModeFrame : kModeField;
        info.date = static_cast<int32_t>(ctx_.clock.wallSeconds());
        return 0;
    }
    const int r = random_.next() % 100;
    bool frame = r < 60;
    if (r < 10) {
        // Blank tracks between pictures.
        const int s = random_.next() % 100;
        track_ += s < 10 ? 4 : s < 30 ? 3 : s < 70 ? 2 : 1;
    }
    if (track_ == kLastTrack - 1)
        frame = true;
    // A skip can overshoot: from 48 with r = 5 and s = 20 track_ becomes 51, is pulled back to 50
    // and is reported as a field.
    if (track_ >= kLastTrack) {
        track_ = kLastTrack;
        frame = false;
    }
    info.track = static_cast<int16_t>(track_);
    info.mode = frame ? kModeFrame : kModeField;
    // Dates rise with the track number, since the random share is at most 50 * 99 = 4950, below
    // the 10000 between tracks.
    info.date = static_cast<int32_t>(static_cast<uint32_t>(10000 * track_ + 50 * r) + static_cast<uint32_t>(kDateBase));
    track_ += frame ? 2 : 1;
    return 0;
}

int CDemoSource::GrabLive(uint8_t* redPlane, uint8_t* greenPlane, bool colour)
{
    // The level runs 45, 90, 135, 180, 225, 15 and so on, and stays within a byte.
    live_ = (live_ + kLiveStep) % 255;
    uint8_t* capture = nullptr;
    uint32_t captureBytes = 0;
    if (ctx_.digitizer) {
        capture = ctx_.digitizer->capturePlane();
        if (!capture && ctx_.digitizer->allocateLineBuffers() == 0)
            capture = ctx_.digitizer->capturePlane();
        captureBytes = std::min(kLivePlaneBytes, ctx_.digitizer->capturePlaneBytes());
    }
    if (!colour) {
        if (capture)
            std::memset(capture, live_, captureBytes);
        return 0;
    }
    if (redPlane)
        std::memset(redPlane, live_, kLivePlaneBytes);
    if (greenPlane)
        std::memset(greenPlane, kLiveGreen, kLivePlaneBytes);
    if (capture)
        std::memset(capture, kLiveBlue, captureBytes);
    return 0;
}

void CDemoSource::ResetDisk()
{
    CSource::ResetDisk();
    // The generator is not seeded again, so a second pass gives different tracks.
    track_ = 1;
}

int CDemoSource::Record(int track, bool frame, bool, bool)
{
    // There is room for one request; a later one replaces it if TrackInfo has not run in between.
    requestPending_ = true;
    requestTrack_ = track;
    requestFrame_ = frame;
    return 0;
}

void CDemoSource::EraseCurrent(bool frame)
{
    requestPending_ = true;
    requestTrack_ = current_;
    requestFrame_ = frame;
}

}  // namespace orv::source
