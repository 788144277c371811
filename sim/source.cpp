/*
 * Holds what the source models share: the gate that commands and queries pass before a model's own
 * handler sees them, and the sleep state. Sleep has no timer; commands, queries and video checks
 * first compare the idle time with the model's limit, so callers must pass times that never run
 * backwards. The test scene and the name lookup stand apart from this state.
 */
#include "sim/source.h"

#include <cmath>

namespace orv::sim {

Source::Source(Model model, Standard standard) : model_(model), standard_(standard) {}

bool Source::awakeAndFree(uint64_t nowUs)
{
    checkSleep(nowUs);
    return dcSupply_ && !asleep_ && !busy(nowUs);
}

void Source::checkSleep(uint64_t nowUs)
{
    const uint64_t after = sleepAfterUs();
    if (after != 0 && !asleep_ && nowUs - lastActivityUs_ > after)
        asleep_ = true;
}

void Source::wake(uint64_t nowUs, uint64_t settleUs)
{
    // Only a sleeping source restarts its picture delay; waking one already awake just resets the
    // idle time.
    if (asleep_) {
        asleep_ = false;
        videoFrom_ = nowUs + settleUs;
    }
    lastActivityUs_ = nowUs;
}

bool Source::video(uint64_t nowUs)
{
    checkSleep(nowUs);
    return dcSupply_ && !asleep_ && signalUp(nowUs);
}

bool Source::command(int c, int p, bool probe, uint64_t nowUs, int64_t wall)
{
    if (!dcSupply_)
        return false;
    checkSleep(nowUs);
    // Returns before noteActivity(), so preparing a query does not put off sleep.
    if (c == kSrcQueryPrepare) {
        // Switches the remote connection to answer the next query.
        if (p != kQueryPrepareParam || asleep_ || busy(nowUs))
            return false;
        if (!probe)
            queryArmed_ = true;
        return true;
    }
    if (probe)
        return knowsCommand(c) && !asleep_ && !busy(nowUs);
    // Sleep and busy are not checked here: the model decides, which lets a command wake it.
    const bool ok = onCommand(c, p, probe, nowUs, wall);
    if (ok && !probe) {
        noteActivity(nowUs);
        if (c == kSrcKey)
            lastKey_ = p;
    }
    return ok;
}

std::optional<uint8_t> Source::query(int q, uint64_t nowUs)
{
    if (!dcSupply_ || !queryArmed_)
        return std::nullopt;
    // Cleared before the sleep check, so a query refused for sleep still uses up its preparation.
    queryArmed_ = false;
    checkSleep(nowUs);
    if (asleep_)
        return std::nullopt;
    return onQuery(q, nowUs);
}

Frame liveScene(Standard standard, int variant, int discShift)
{
    const VideoTiming& t = timing(standard);
    Frame f(t.width, t.height);
    for (int y = 0; y < t.height; ++y) {
        uint8_t* row = f.row(y);
        for (int x = 0; x < t.width; ++x) {
            // A sheet of paper with a dark print block and a colour patch.
            const double dx = x - discShift - t.width * (0.35 + 0.1 * variant), dy = y - t.height * 0.5;
            const bool disc = dx * dx + dy * dy < (t.height * 0.2) * (t.height * 0.2);
            // Bars fill 12 rows in every 36 (0-11, 36-47), each cut into 21-pixel blocks with
            // 7-pixel gaps.
            const bool text = (y / 12) % 3 == 0 && x > t.width * 0.6 && x < t.width * 0.9 && (x / 7) % 4 != 3;
            uint8_t r = 200, g = 196, b = 186;
            if (disc) {
                r = 190;
                g = 40;
                // Fits a byte up to variant 5 (250).
                b = 50 + 40 * variant;
            } else if (text) {
                r = g = b = 30;
            }
            row[3 * x] = r;
            row[3 * x + 1] = g;
            row[3 * x + 2] = b;
        }
    }
    return f;
}

std::optional<Model> modelFromName(const std::string& name)
{
    if (name == "tk900") return Model::TK900;
    if (name == "tk900fa") return Model::TK900Film;
    if (name == "tk400") return Model::TK400;
    if (name == "pv700") return Model::PV700;
    if (name == "deskimager") return Model::DeskImager;
    if (name == "orv100") return Model::Orv100;
    return std::nullopt;
}

}  // namespace orv::sim
