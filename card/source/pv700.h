// The PV-700 player (kind 2) and the Desk Imager document camera (kind 3).
#pragma once

#include "card/source/card_source.h"

namespace orv::source {

// Answers about power, video and readiness come from the last poll, so they are only as fresh as
// the last Tick. Until a first poll succeeds the player counts as having no disk, and waitReady
// would report lost video.
class CPV700Source : public CCardSource {
public:
    explicit CPV700Source(SourceContext& ctx);

    void Setup() override;
    bool HasPower() override { return diskPresent_; }
    uint32_t Identity() const override { return SOURCE_ID_PV700; }
    void Tick() override;
    bool HasVideo() override { return diskPresent_ && diskReady_; }
    // Does not look at diskReady_: a disk still spinning up shows in HasVideo only.
    bool IsReady() override { return diskPresent_ && CCardSource::IsReady(); }
    int GrabThumbnail(uint8_t* destination) override;
    int TrackInfo(TrackInfoRecord& info) override;
    void StepNext() override;
    void GoToTrack(int n) override;

    bool diskPresent() const { return diskPresent_; }
    bool diskReady() const { return diskReady_; }
    // Decodes the player's twelve status bytes (queries 20 to 31).
    static TrackInfoRecord decodeStatus(const uint8_t (&b)[12]);

private:
    void poll();

    bool diskPresent_ = false;
    bool diskReady_ = false;
    // Set to the current time by the constructor, so the first Tick polls at once.
    uint32_t nextPollMs_ = 0;
};

// Setup must run before Tick, as it schedules the first camera detection.
class CDeskImagerSource : public CCardSource {
public:
    explicit CDeskImagerSource(SourceContext& ctx) : CCardSource(ctx) {}

    void Setup() override;
    bool HasPower() override { return true; }
    int Detect() override;
    uint32_t Identity() const override { return SOURCE_ID_DESK; }
    void Tick() override;

private:
    uint32_t nextDetectMs_ = 0;
};

}  // namespace orv::source
