// The behaviour of the demonstration source that runs without hardware:
// the C run time's random generator with its fixed seed, the sequence of
// track records it reports while a disk is scanned, and its picture fills.
#pragma once

#include "track_info.h"

#include <cstdint>
#include <optional>

namespace orv::winapp {

// state x 214013 + 2531011; the result is bits 16 to 30 of the new state.
class CrtRandom {
public:
    explicit CrtRandom(uint32_t seed = 1) : state_(seed) {}
    void Seed(uint32_t seed) { state_ = seed; }
    int Next()
    {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

private:
    uint32_t state_;
};

inline constexpr uint32_t kDemoSeed = 31078;

using DemoTrack = TrackInfo;

class DemoModel {
public:
    DemoModel();

    // The next track record of a disk scan. A record or erase request just
    // made is reported once more, dated `now`.
    DemoTrack NextTrack(int32_t now);
    void RequestMade(int kind, int track);

    // One random colour (0, R, G, B) for a whole thumbnail.
    uint32_t ThumbnailColour();
    // The grey value of the next live frame: (v + 45) mod 255 from 0.
    uint8_t NextLiveValue();

    int CurrentTrack() const { return track_; }

private:
    CrtRandom random_;
    int track_ = 1;
    std::optional<DemoTrack> request_;
    int live_ = 0;
};

}  // namespace orv::winapp
