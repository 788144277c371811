// The demonstration source: a disk of made-up tracks with single-colour
// thumbnails, for running the program without a card. Its track sequence
// comes from a seeded generator, so it is the same on every start.
#pragma once

#include "card/source/source.h"

namespace orv::source {

// The C run time's rand(): state * 214013 + 2531011, bits 16-30.
class DemoRandom {
public:
    explicit DemoRandom(uint32_t seed) : state_(seed) {}
    int next()
    {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

private:
    uint32_t state_;
};

class CDemoSource : public CSource {
public:
    static constexpr uint32_t kSeed = 31078;

    explicit CDemoSource(SourceContext& ctx);

    bool HasPower() override { return true; }
    uint32_t Identity() const override { return SOURCE_ID_DEMO; }
    bool IsPal() override { return true; }
    int SubMode() override { return ctx_.prefs.demoAttachState; }
    void SetBusy(int ticks) override;
    int GrabThumbnail(uint8_t* destination) override;
    int TrackInfo(TrackInfoRecord& info) override;
    int GrabLive(uint8_t* redPlane, uint8_t* greenPlane, bool colour) override;
    void ResetDisk() override;
    int Record(int track, bool frame, bool diskEmpty, bool first) override;
    void EraseCurrent(bool frame) override;

    // Bytes of one live plane: the quarter capture size of PAL.
    static constexpr uint32_t kLivePlaneBytes = 190 * 138;
    // The frame of the last live grab held in the capture plane, for a
    // caller without a digitizer.
    uint8_t liveLevel() const { return static_cast<uint8_t>(live_); }

private:
    DemoRandom random_{kSeed};
    int track_ = 1;
    bool requestPending_ = false;
    int requestTrack_ = 0;
    bool requestFrame_ = false;
    int live_ = 0;
};

}  // namespace orv::source
