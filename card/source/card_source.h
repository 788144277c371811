// Sources attached through the card, and the keypad-driven sources among
// them.
#pragma once

#include "card/source/source.h"

namespace orv::source {

// Any source attached through the card. Making one restarts the card's
// controller link; destroying one shuts it down.
class CCardSource : public CSource {
public:
    explicit CCardSource(SourceContext& ctx);
    ~CCardSource() override;

    bool HasPower() override;
    bool IsPal() override;
    bool HasVideo() override;
    bool IsLive() override;
    int GrabThumbnail(uint8_t* destination) override;
    int GrabLive(uint8_t* redPlane, uint8_t* greenPlane, bool colour) override;
    void OutputOn(bool on) override;

    // The answer of the card start-up made by the constructor (0 answered).
    int cardInitResult() const { return initResult_; }
    bool firstThumbnail() const { return firstThumbnail_; }
    // Skips the next presence check once.
    void skipNextPresence() { skipPresence_ = true; }

protected:
    card::Card& card() { return *ctx_.card; }
    digitize::Digitizer& digitizer() { return *ctx_.digitizer; }
    // The video-present status bit, without the side effects of HasVideo.
    bool videoBit();
    // Source command / query / key with a limit in milliseconds: 0 or 500.
    int command(int c, int p, uint32_t limitMs);
    int key(int k, uint32_t limitMs = 4000);
    bool query(int q, uint32_t limitMs, uint8_t& value);
    // Two queries answering ASCII digits (tens, units); -1 when one fails
    // or is not a digit.
    int twoDigits(int tensQuery, uint32_t limitMs);
    // Waits up to `ms` for the video bit to become `present`.
    bool waitVideo(bool present, uint32_t ms);
    // Polls Tick until the source is ready or `ms` have passed; no errors.
    bool waitUntilReady(uint32_t ms);

    // The identity polls shared by the TK-900 family and the TK-400: 1 when
    // the attached camera is this object's, 0 otherwise (a decided kind sets
    // the changed flag). `keyLetter` decides `keyKind`, `otherLetters` (up to
    // two, 0 for none) decide `otherKind`.
    int detectCamera(int failLimit, uint8_t keyLetter, int keyKind, const uint8_t (&otherLetters)[2], int otherKind);
    int detectFailures_ = 0;

private:
    int initResult_ = 1;
    bool firstThumbnail_ = true;
};

// Sources driven by remote keys: moves by typing the track number, busy
// times, and a pending busy time that starts once video is back.
class CKeypadSource : public CCardSource {
public:
    explicit CKeypadSource(SourceContext& ctx) : CCardSource(ctx) {}

    void Tick() override;
    bool HasVideo() override;
    bool IsLive() override;
    bool IsDiskReady() override;
    bool CanRecord() override;
    void StepNext() override;
    void KeySeq17Twice() override;
    void KeySeq17() override;
    void KeySeq18Long() override;
    void KeySeq93(bool flag) override;
    void GoToTrack(int n) override;
    void KeySeq18() override;
    void ClearLive() override { live_ = false; }

    int pendingBusy() const { return pendingBusy_; }
    bool videoSeen() const { return videoSeen_; }

protected:
    uint32_t videoSeenMs_ = 0;
    bool videoSeen_ = false;
    int pendingBusy_ = 0;
    bool diskNew_ = false;
    bool live_ = false;
};

}  // namespace orv::source
