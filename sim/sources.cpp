// The TK-400 camera, the PV-700 player and the live sources (Desk Imager,
// ORV-100), and the factory for every model.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>

#include "sim/cameras.h"

namespace orv::sim {
namespace {

constexpr uint64_t kMs = 1000;
constexpr uint64_t kStepUs = 250 * kMs;
constexpr uint64_t kKeyUs = 100 * kMs;

}  // namespace

// TK-400: playback only. It cannot report its track; the host counts steps.
bool TK400::onCommand(int c, int p, bool probe, uint64_t nowUs, int64_t)
{
    if (const auto w = wakeCommand(c, p, probe, nowUs))
        return *w;
    if (c == 2 && p == 2) {
        if (!probe)
            sleep();
        return true;
    }
    if (c != kSrcKey)
        return false;
    const int k = p;
    if (k == 0) {
        // Clears the number entry; sent before every step.
        if (!probe)
            takeEntry();
        return true;
    }
    if (k >= 1 && k <= 10) {
        if (!probe)
            digit(k == 10 ? 0 : k);
        return true;
    }
    switch (k) {
    case 12:
        if (!probe)
            sleep();
        return true;
    case 14:
        return diskIn_ && goToEntry(probe, nowUs);
    case 24:
    case 25:
        if (!diskIn_)
            return false;
        if (!probe) {
            track_ = std::clamp(track_ + (k == 24 ? 1 : -1), 1, kTracks);
            keepBusy(nowUs, kStepUs);
        }
        return true;
    case 17:
    case 18:
    case 19:
        if (!probe)
            keepBusy(nowUs, kKeyUs);
        return true;
    default:
        return false;
    }
}

std::optional<uint8_t> TK400::onQuery(int q, uint64_t nowUs)
{
    if (busy(nowUs))
        return std::nullopt;
    switch (q) {
    case 16: return 'K';
    case 17: return 'T';
    case 19: return 1;
    default: return std::nullopt;
    }
}

// PV-700: command 0 carries digits 0-9, 10 (step forward), 14 (go to the
// typed track) and 138 (latch the status bytes of the current track). A
// remote key (the DOS program presses them through register 2) is the same
// code as a command 0 parameter.
bool PV700::onCommand(int c, int p, bool probe, uint64_t nowUs, int64_t)
{
    if (!awakeAndFree(nowUs) || (c != 0 && c != kSrcKey))
        return false;
    if (p >= 0 && p <= 9) {
        if (!probe)
            digit(p);
        return true;
    }
    if (p == 138) {
        if (!probe)
            latched_ = statusBytes(nowUs);
        return true;
    }
    if (!diskIn_ || nowUs < spunUpAt_)
        return false;
    if (p == 10) {
        if (!probe)
            track_ = track_ % kTracks + 1, keepBusy(nowUs, kStepUs);
        return true;
    }
    if (p == 14)
        return goToEntry(probe, nowUs);
    return false;
}

std::array<uint8_t, 12> PV700::statusBytes(uint64_t nowUs) const
{
    std::array<uint8_t, 12> b{};
    if (!diskIn_ || !disk_) {
        b[0] = 0xFF;
        return b;
    }
    if (nowUs < spunUpAt_) {
        b[0] = 0x05;  // spinning up: not ready
        return b;
    }
    const Track& t = disk_->track(track_);
    if (t.mode == TrackMode::Empty) {
        b[0] = 0x10;
        b[1] = static_cast<uint8_t>(track_);
        return b;
    }
    const int tens = track_ / 10, units = track_ % 10;
    const bool frame = t.mode == TrackMode::FrameFirst || t.mode == TrackMode::FrameSecond;
    b[1] = static_cast<uint8_t>((frame ? 0x02 : 0) | units << 3 | (tens & 1) << 7);
    b[2] = static_cast<uint8_t>(tens >> 1 & 3);
    if (t.date == 0) {
        b[0] = 0x02;
        return b;
    }
    std::tm tm{};
    const std::time_t tt = static_cast<std::time_t>(t.date);
    gmtime_r(&tt, &tm);
    const int day = tm.tm_mday, month = tm.tm_mon + 1, year = tm.tm_year % 100;
    b[2] |= static_cast<uint8_t>((day % 10) << 2 | (day / 10) << 6);
    b[3] = static_cast<uint8_t>((month % 10) | (month >= 10 ? 0x10 : 0) | ((year % 10) & 7) << 5);
    b[4] = static_cast<uint8_t>(((year % 10) >> 3) | (year / 10) << 1);
    return b;
}

std::optional<uint8_t> PV700::onQuery(int q, uint64_t nowUs)
{
    if (busy(nowUs) || q < 20 || q > 31)
        return std::nullopt;
    // Query 20 always reports the present disk state; the rest the latched bytes.
    if (q == 20 && (!diskIn_ || nowUs < spunUpAt_))
        return statusBytes(nowUs)[0];
    return latched_[q - 20];
}

LiveCamera::LiveCamera(Model model, Standard standard)
    : Source(model, standard), scene_(liveScene(standard, model == Model::Orv100 ? 2 : 0))
{
}

const Frame& LiveCamera::picture(uint64_t nowUs)
{
    if (model() != Model::Orv100)
        return scene_;
    // The disc swings 64 pixels either side with a period of 6 s; the scene
    // is redrawn whenever it has moved by another 4 pixels.
    constexpr double kPeriodUs = 6e6, kAmplitude = 64.0, kStep = 4.0;
    const double phase = 2.0 * std::numbers::pi * std::fmod(static_cast<double>(nowUs), kPeriodUs) / kPeriodUs;
    const int shift = static_cast<int>(std::lround(kAmplitude * std::sin(phase) / kStep) * kStep);
    if (shift != discShift_) {
        discShift_ = shift;
        scene_ = liveScene(standard(), 2, shift);
    }
    return scene_;
}

bool LiveCamera::onCommand(int c, int p, bool probe, uint64_t nowUs, int64_t)
{
    if (c == 2 && (p == 2 || p == 3)) {
        if (!probe)
            noteActivity(nowUs);
        return true;
    }
    // The ORV-100 takes remote keys (freeze and release); the Desk Imager none.
    return c == kSrcKey && model() == Model::Orv100 && awakeAndFree(nowUs);
}

std::optional<uint8_t> LiveCamera::onQuery(int q, uint64_t)
{
    const bool orv = model() == Model::Orv100;
    switch (q) {
    case 19: return orv ? 2 : 0;
    case 16:
    case 17:
        if (orv)
            return 'N';
        return std::nullopt;
    default: return std::nullopt;
    }
}

std::unique_ptr<Source> makeSource(Model model, Standard standard, Disk* disk)
{
    switch (model) {
    case Model::TK900: return std::make_unique<TK900>(standard, disk, false);
    case Model::TK900Film: return std::make_unique<TK900>(standard, disk, true);
    case Model::TK400: return std::make_unique<TK400>(standard, disk);
    case Model::PV700: return std::make_unique<PV700>(standard, disk);
    default: return std::make_unique<LiveCamera>(model, standard);
    }
}

}  // namespace orv::sim
