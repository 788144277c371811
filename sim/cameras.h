// The source models, declared for the factory and for unit tests.
#pragma once

#include <array>

#include "sim/source.h"

namespace orv::sim {

// Common disk playback: current track, a two-digit entry and a cache of the
// frame on the current track.
class DiskPlayer : public Source {
public:
    DiskPlayer(Model model, Standard standard, Disk* disk);
    Disk* disk() override { return diskIn_ ? disk_ : nullptr; }
    int track() const { return track_; }
    void eject() { diskIn_ = false; }
    void insert()
    {
        diskIn_ = true;
        track_ = 1;
        cached_ = -1;
    }
    bool diskIn() const { return diskIn_; }
    const Frame& picture(uint64_t nowUs) override;
    bool video(uint64_t nowUs) override { return diskIn_ && Source::video(nowUs); }
    bool picturePresent(uint64_t) override { return disk_ && disk_->track(track_).mode != TrackMode::Empty; }

protected:
    void digit(int d) { entry_ = (entry_ * 10 + d) % 100; }
    int takeEntry()
    {
        const int n = entry_;
        entry_ = 0;
        return n;
    }
    void seek(int n, uint64_t nowUs);
    // The typed track number: go there (0 and above 50 are refused).
    bool goToEntry(bool probe, uint64_t nowUs);
    // Command 2, 3 (wake); otherwise nothing while the camera can take the
    // command, false while it sleeps or is busy.
    std::optional<bool> wakeCommand(int c, int p, bool probe, uint64_t nowUs);
    void invalidate() { cached_ = -1; }

    Disk* disk_;
    bool diskIn_;
    int track_ = 1;
    int entry_ = 0;

private:
    int cached_ = -1;
    Frame frame_;
};

class TK900 : public DiskPlayer {
public:
    enum class Mode { Play, Stop, RecordArmed, EraseArmed, EraseAllArmed, ErasingAll };
    TK900(Standard standard, Disk* disk, bool filmAdaptor);
    bool filmAdaptorInUse() const override { return filmFitted_; }
    bool filmMode() const { return film_; }
    bool video(uint64_t nowUs) override;
    bool picturePresent(uint64_t nowUs) override;
    const Frame& picture(uint64_t nowUs) override;
    bool monitoring() const { return monitor_; }
    void externalPicture(const Frame* f) override { external_ = f; }
    Mode mode() const { return mode_; }
    bool frameRecording() const { return frameMode_; }

protected:
    bool onCommand(int c, int p, bool probe, uint64_t nowUs, int64_t wall) override;
    std::optional<uint8_t> onQuery(int q, uint64_t nowUs) override;
    uint64_t sleepAfterUs() const override { return film_ ? 0 : 180'000'000; }

private:
    bool key(int k, bool probe, uint64_t nowUs, int64_t wall);
    bool recordNow(uint64_t nowUs, int64_t wall);
    void finishEraseAll(uint64_t nowUs);
    int step(int from, int dir) const;

    bool filmFitted_;
    bool film_;
    Frame slide_;
    Mode mode_ = Mode::Play;
    bool externalInput_ = false;
    bool frameMode_ = false;
    bool monitor_ = false;
    int target_ = 0;
    // Record set-up: 1 after key 75; prepared once 74 followed or a first
    // execute prepared a disk that holds no recording.
    int setupStep_ = 0;
    bool prepared_ = false;
    int latchedTrack_ = 0;
    int64_t latchedDate_ = 0;
    uint64_t eraseAllUntil_ = 0;
    const Frame* external_ = nullptr;
};

class TK400 : public DiskPlayer {
public:
    TK400(Standard standard, Disk* disk) : DiskPlayer(Model::TK400, standard, disk) {}

protected:
    bool onCommand(int c, int p, bool probe, uint64_t nowUs, int64_t wall) override;
    std::optional<uint8_t> onQuery(int q, uint64_t nowUs) override;
    uint64_t sleepAfterUs() const override { return 300'000'000; }
};

class PV700 : public DiskPlayer {
public:
    PV700(Standard standard, Disk* disk) : DiskPlayer(Model::PV700, standard, disk) {}
    bool video(uint64_t nowUs) override { return DiskPlayer::video(nowUs) && nowUs >= spunUpAt_; }
    // The status bytes queries 20 to 31 answer.
    std::array<uint8_t, 12> statusBytes(uint64_t nowUs) const;
    bool drawsCardSupply() const override { return false; }

protected:
    bool knowsCommand(int c) const override { return c == 0 || c == kSrcKey; }
    bool onCommand(int c, int p, bool probe, uint64_t nowUs, int64_t wall) override;
    std::optional<uint8_t> onQuery(int q, uint64_t nowUs) override;

private:
    std::array<uint8_t, 12> latched_{};
    uint64_t spunUpAt_ = 2'000'000;
};

class LiveCamera : public Source {
public:
    LiveCamera(Model model, Standard standard);
    // The Desk Imager looks at a sheet that lies still; the ORV-100's scene
    // has its disc swinging left and right.
    const Frame& picture(uint64_t nowUs) override;

protected:
    bool knowsCommand(int c) const override { return c == 2 || (c == kSrcKey && model() == Model::Orv100); }
    bool onCommand(int c, int p, bool probe, uint64_t nowUs, int64_t wall) override;
    std::optional<uint8_t> onQuery(int q, uint64_t nowUs) override;

private:
    Frame scene_;
    int discShift_ = 0;
};

}  // namespace orv::sim
