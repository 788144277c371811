// Reading full-resolution PAL pictures through the card layer over the
// simulated bus: 553 lines in 18 passes per component. Reports host CPU time
// per picture and the video time the passes took on the virtual clock.
#include <benchmark/benchmark.h>

#include <vector>

#include "card/card.h"
#include "clock/clock.h"
#include "ports/ports.h"
#include "sim/machine.h"
#include "sim/sample.h"

namespace {

using namespace orv;

struct Rig {
    // Members are built in the order they are declared: clock, bus, machine, card. Each takes the
    // ones before it, so changing the declaration order would hand out objects that are not yet
    // constructed.
    Rig() : bus(clock), machine(bus, clock, sim::MachineSetup{}), card(bus, clock, 0x300)
    {
        machine.disk().recordFrame(1, sim::makePicture(sim::Pattern::Landscape, sim::Standard::Pal), 0);
        card.init();
        card.setVideoStandard(128);
    }
    // One component: every line of the picture, pass by pass.
    void component(uint8_t channel, std::vector<uint16_t>& buf)
    {
        const card::Geometry& g = card.geometry();
        const int n = card.passCount(1), total = g.lastLine - g.firstLine + 1;
        // Shares the lines out over the passes. With 553 lines and 18 passes, perPass is 30 + 1 =
        // 31 and fullPasses is 553 - 30 * 18 = 13, so 13 passes read 31 lines and 5 read 30: 403 +
        // 150 = 553.
        const int perPass = total / n + 1, fullPasses = total - (perPass - 1) * n;
        const int words = card.lineWords(1);
        card.selectChannel(channel);
        card.setPassInterval(n);
        uint16_t* dst = buf.data();
        // Pass p starts p lines below the first one and steps n lines at a time, so together the
        // passes cover each line once. The buffer fills in reading order, pass after pass, not in
        // picture order.
        for (int p = 0; p < n; ++p) {
            card.setStartLine(g.firstLine + p);
            for (int k = 0; k < (p < fullPasses ? perPass : perPass - 1); ++k, dst += words)
                if (card.readLine(dst, words) != card::kOk)
                    throw std::runtime_error("line read failed");
        }
    }
    clock::VirtualClock clock;
    ports::SimBus bus;
    sim::SimulatedMachine machine;
    card::Card card;
};

void run(benchmark::State& state, std::initializer_list<uint8_t> channels)
{
    Rig rig;
    // Room for one component of 553 lines at up to 380 words each. The channels of a colour
    // picture overwrite one another here, since only the reading is measured.
    std::vector<uint16_t> buf(553 * 380);
    // References, line window and resolution are set once before the loop, so the timed part holds
    // only channel selection and reading. Grey runs use the colour pair too, which keeps the two
    // benchmarks comparable.
    rig.card.setReferences(rig.card.colourPair());
    rig.card.setLineWindow(rig.card.geometry().colourOffsets.full);
    rig.card.setResolution(card::kResFull);
    uint64_t videoUs = 0;
    for (auto _ : state) {
        const uint64_t start = rig.clock.peekMicros();
        for (uint8_t c : channels)
            rig.component(c, buf);
        videoUs += rig.clock.peekMicros() - start;
        benchmark::DoNotOptimize(buf.data());
    }
    // Microseconds become milliseconds and are then averaged over the iterations.
    state.counters["video_ms_per_picture"] =
        benchmark::Counter(static_cast<double>(videoUs) / 1000.0 / static_cast<double>(state.iterations()));
    // 553 lines for grey and 3 * 553 = 1659 for colour.
    state.counters["lines_per_picture"] = static_cast<double>(553 * channels.size());
}

void BM_FullResolutionMono(benchmark::State& state) { run(state, {card::kChanLuma}); }
void BM_FullResolutionColour(benchmark::State& state) { run(state, {card::kChanRed, card::kChanGreen, card::kChanBlue}); }

BENCHMARK(BM_FullResolutionMono)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FullResolutionColour)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
