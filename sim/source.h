// Still-video sources as the card's controller sees them: remote keys and
// source commands in, query answers out, and a video signal.
//
// Models (tables in docs/sim-sources.md): TK-900 camera and its film-adaptor
// variant, TK-400 camera, PV-700 player, Desk Imager document camera and the
// ORV-100 live source. Times are microseconds of the platform clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sim/disk.h"
#include "sim/video.h"

namespace orv::sim {

enum class Model { TK900, TK900Film, TK400, PV700, DeskImager, Orv100 };

// Source command numbers shared by the models.
inline constexpr int kSrcKey = 1;
inline constexpr int kSrcQueryPrepare = 15;
inline constexpr int kQueryPrepareParam = 150;

class Source {
public:
    Source(Model model, Standard standard);
    virtual ~Source() = default;

    Model model() const { return model_; }
    Standard standard() const { return standard_; }

    // One source command with its parameter, relayed by the controller.
    // `probe`: the controller asks only whether the command would be taken
    // now (the host's FEh parameter); nothing happens. Returns acceptance.
    bool command(int c, int p, bool probe, uint64_t nowUs, int64_t wallSeconds);
    // One query; nothing when not accepted. Needs a query preparation
    // (command 15, 150) since the last query.
    std::optional<uint8_t> query(int q, uint64_t nowUs);

    // Signal and supply lines as the card reads them.
    bool poweredByCard() const { return dcSupply_; }
    virtual bool video(uint64_t nowUs);
    // Whether the signal carries a picture the card can lock its line capture
    // to; a camera on an unrecorded track sends its sync but no picture.
    virtual bool picturePresent(uint64_t) { return true; }
    // The picture on the video output; valid while video() is true.
    virtual const Frame& picture(uint64_t nowUs) = 0;
    virtual bool filmAdaptorInUse() const { return false; }
    // Whether the source runs from the card's DC supply (status bit 3).
    virtual bool drawsCardSupply() const { return true; }

    // The recording input: the card's output side delivers an assembled picture.
    virtual void externalPicture(const Frame*) {}
    // The disk, for sources that have one (nullptr otherwise).
    virtual Disk* disk() { return nullptr; }
    // Called after every change of the disk, so that the machine can save it.
    void onDiskChange(std::function<void()> f) { diskChanged_ = std::move(f); }

    // Faults and test controls.
    void setDcSupply(bool on) { dcSupply_ = on; }
    void loseVideoAt(uint64_t us) { videoLostAt_ = us; }
    void restoreVideo() { videoLostAt_ = UINT64_MAX; }
    bool busy(uint64_t nowUs) const { return nowUs < busyUntil_; }
    bool asleep() const { return asleep_; }
    // Last key accepted, for tests and logs.
    int lastKey() const { return lastKey_; }

protected:
    // Whether the model has source command c at all (a probe asks only this
    // and whether the source is free).
    virtual bool knowsCommand(int c) const { return c == kSrcKey || c == 2 || c == 3; }
    virtual bool onCommand(int c, int p, bool probe, uint64_t nowUs, int64_t wall) = 0;
    virtual std::optional<uint8_t> onQuery(int q, uint64_t nowUs) = 0;
    // Idle time after which the source sleeps; 0 = never.
    virtual uint64_t sleepAfterUs() const { return 0; }
    void keepBusy(uint64_t nowUs, uint64_t us) { busyUntil_ = nowUs + us; }
    bool awakeAndFree(uint64_t nowUs);
    void wake(uint64_t nowUs, uint64_t settleUs);
    void sleep() { asleep_ = true; }
    void noteActivity(uint64_t nowUs) { lastActivityUs_ = nowUs; }
    bool signalUp(uint64_t nowUs) const { return nowUs >= videoFrom_ && nowUs < videoLostAt_; }

    void diskChanged() { if (diskChanged_) diskChanged_(); }

    int lastKey_ = -1;

private:
    void checkSleep(uint64_t nowUs);

    Model model_;
    Standard standard_;
    bool dcSupply_ = true;
    bool queryArmed_ = false;
    bool asleep_ = false;
    uint64_t busyUntil_ = 0;
    uint64_t lastActivityUs_ = 0;
    uint64_t videoFrom_ = 0;
    uint64_t videoLostAt_ = UINT64_MAX;
    std::function<void()> diskChanged_;
};

// A live test scene for the sources without a disk: a sheet with print and
// a colour disc, the disc moved `discShift` pixels to the right.
Frame liveScene(Standard standard, int variant, int discShift = 0);

std::unique_ptr<Source> makeSource(Model model, Standard standard, Disk* disk);
std::optional<Model> modelFromName(const std::string& name);

}  // namespace orv::sim
