// Test support: the card layer, a digitizer and the source context over the
// simulated card on the virtual clock, with the simulator's converter model
// for the expected pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "card/card.h"
#include "card/digitize/digitizer.h"
#include "card/digitize/sim_timing.h"
#include "card/source/source.h"
#include "clock/clock.h"
#include "ports/ports.h"
#include "sim/machine.h"
#include "win/kernel/global_memory.h"

namespace orv::rig {

// A picture with structure in every channel: ramps, a checker and a patch.
inline sim::Frame structuredPicture(sim::Standard s, int variant = 0)
{
    const sim::VideoTiming& t = sim::timing(s);
    sim::Frame f(t.width, t.height);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            uint8_t* p = f.row(y) + 3 * x;
            p[0] = static_cast<uint8_t>((x * 255 / (t.width - 1) + variant * 40) & 0xFF);
            p[1] = static_cast<uint8_t>(y * 255 / (t.height - 1));
            p[2] = static_cast<uint8_t>(((x / 9 + y / 7) % 2) ? 230 : 20);
        }
    return f;
}

inline sim::Frame flatPicture(sim::Standard s, uint8_t r, uint8_t g, uint8_t b)
{
    const sim::VideoTiming& t = sim::timing(s);
    sim::Frame f(t.width, t.height);
    for (size_t i = 0; i < f.rgb.size(); i += 3)
        f.rgb[i] = r, f.rgb[i + 1] = g, f.rgb[i + 2] = b;
    return f;
}

// The value the simulated converter gives for image pixel (x, row) of a
// capture with code d at the default references: frame row = first-line
// offset + d * row, the mean of d neighbouring samples of the channel
// (0-2) or of the luminance (3).
inline int expectedSample(const sim::Frame& f, sim::Standard s, int d, int x, int row, int channel)
{
    const int rowOffset = s == sim::Standard::Pal ? 0 : 4;
    const uint8_t* line = f.row(rowOffset + d * row);
    int sum = 0;
    for (int k = 0; k < d; ++k) {
        const int px = x * d + k;
        if (px >= f.width)
            continue;
        const uint8_t* p = line + 3 * px;
        sum += channel == 3 ? (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8 : p[channel];
    }
    return (sum + d / 2) / d;
}

struct SimRig {
    explicit SimRig(std::optional<sim::Model> model = sim::Model::TK900, sim::Standard standard = sim::Standard::Pal)
        : heapScope(heap), bus(clock), machine(bus, clock, setupFor(model, standard)),
          card(bus, clock, 0x300, card::CardParams::win()), digitizer(card, clock),
          ctx{clock, prefs, ui, &card, &digitizer}
    {
    }
    static sim::MachineSetup setupFor(std::optional<sim::Model> model, sim::Standard standard)
    {
        sim::MachineSetup m;
        m.standard = standard;
        m.model = model;
        return m;
    }
    sim::Standard standard() const { return machine.setup().standard; }
    // The card brought up as the Windows program opens it.
    void openCard(int kind = 2)
    {
        ASSERT_EQ(card.init(), 0);
        card.setVideoStandard(kind);
    }
    uint64_t nowUs() { return clock.peekMicros(); }

    win::GlobalHeap heap{64u * 1024u * 1024u};
    win::ScopedGlobalHeap heapScope;
    clock::VirtualClock clock;
    ports::SimBus bus;
    sim::SimulatedMachine machine;
    card::Card card;
    digitize::Digitizer digitizer;
    source::SourcePrefs prefs;
    source::SourceUi ui;
    source::SourceContext ctx;
};

// The keys pressed on the source (source command 1) among the bytes the
// controller received.
inline std::vector<int> keysPressed(const std::vector<uint8_t>& received)
{
    std::vector<int> keys;
    for (size_t i = 0; i < received.size(); ++i) {
        const uint8_t b = received[i];
        const bool withParameter = (b & 0xF0) == 0x40 || (b & 0xF0) == 0x60 || (b >= 0xC0 && b < 0xE0);
        if (!withParameter || i + 1 >= received.size())
            continue;
        // A parameter of C0h or above is probed with FEh first and then sent.
        if (b == 0xC1 && received[i + 1] != 0xFE)
            keys.push_back(received[i + 1]);
        ++i;
    }
    return keys;
}

}  // namespace orv::rig
