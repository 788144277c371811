// The TK-400 camera (kind 1): playback only. It cannot be told a track
// number, so the program counts the steps it makes.
#pragma once

#include "card/source/card_source.h"

namespace orv::source {

class CTK400Source : public CCardSource {
public:
    enum Stepping { kIdle = 0, kStepping = 1, kAtStart = 2, kAtEnd = 3 };

    explicit CTK400Source(SourceContext& ctx);

    void Setup() override;
    int Detect() override;
    uint32_t Identity() const override { return SOURCE_ID_TK400; }
    void Tick() override;
    bool HasVideo() override;
    bool IsLive() override { return HasVideo(); }
    bool IsReady() override;
    int GrabThumbnail(uint8_t* destination) override;
    int TrackInfo(TrackInfoRecord& info) override;
    void ResetDisk() override;
    void Wake() override;
    bool NeedsWake() override;
    void Sleep() override;
    void StepNext() override { stepForward(); }
    void Advance() override;
    void GoToTrack(int n) override;

    // Restart of the disk (dialog 4021): returns false when the camera has
    // no video and cannot be woken. While it runs, call restartStep from
    // idle time until it returns false; the browser then starts at track 1.
    bool restartBegin();
    bool restartStep();
    bool restarting() const { return restarting_; }
    // Sends the camera to track 1 and waits for it (dialog 480), as the
    // disk browser does when it closes.
    void returnToStart();

    int countedTrack() const { return counted_; }
    int stepping() const { return stepping_; }
    bool endOfDisk() const { return endOfDisk_; }
    // False from Setup until the first ResetDisk.
    bool endOfDiskKnown() const { return endKnown_; }
    bool asleep() const { return asleep_; }

private:
    void stepForward();
    void stepBack();
    void noteActivity() { lastActivityMs_ = nowMs(); }

    int counted_ = 1;
    int stepping_ = kIdle;
    bool endOfDisk_ = false;
    bool endKnown_ = false;
    bool resetSinceSetup_ = false;
    bool backStepDue_ = false;
    int infoCounter_ = 0;
    uint32_t lastWakeMs_ = 0;
    uint32_t lastActivityMs_ = 0;
    bool asleep_ = false;
    uint32_t nextCheckMs_ = 0;
    bool restarting_ = false;
    int restartSteps_ = 0;
};

}  // namespace orv::source
