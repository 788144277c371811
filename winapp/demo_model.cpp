/*
 * Imitates a video source by making up track records, thumbnail colours and live grey values from
 * a fixed seed, so each new model repeats the same sequence for the same calls.
 */
#include "demo_model.h"

#include <cstdlib>

namespace orv::winapp {

DemoModel::DemoModel() : random_(kDemoSeed) {}

void DemoModel::RequestMade(int kind, int track) { request_ = DemoTrack{kind, track, 0}; }

DemoTrack DemoModel::NextTrack(int32_t now)
{
    if (request_) {
        DemoTrack t = *request_;
        request_.reset();
        t.date = now;
        return t;
    }
    const int r = std::abs(random_.Next() % 100);
    bool frame = r < 60;
    if (r < 10) {
        const int s = std::abs(random_.Next() % 100);
        track_ += s < 10 ? 4 : s < 30 ? 3 : s < 70 ? 2 : 1;
    }
    // A frame takes two tracks, so 49 is the last that can start one. It moves the count to 51,
    // which the next generated record pulls back to 50; track 50 then repeats as kind 2.
    if (track_ == 49) {
        frame = true;
    } else if (track_ >= 50) {
        track_ = 50;
        frame = false;
    }
    DemoTrack t;
    t.kind = frame ? 1 : 2;
    t.track = track_;
    t.date = static_cast<int32_t>(static_cast<uint32_t>(10000 * track_ + 50 * r) - 1591523993u);
    track_ += frame ? 2 : 1;
    return t;
}

uint32_t DemoModel::ThumbnailColour()
{
    const uint32_t r = static_cast<uint32_t>(random_.Next() % 255);
    const uint32_t g = static_cast<uint32_t>(random_.Next() % 255);
    const uint32_t b = static_cast<uint32_t>(random_.Next() % 255);
    return (r << 16) | (g << 8) | b;
}

uint8_t DemoModel::NextLiveValue()
{
    live_ = (live_ + 45) % 255;
    return static_cast<uint8_t>(live_);
}

}  // namespace orv::winapp
