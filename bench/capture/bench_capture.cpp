// bench_capture: still captures through the digitizer over the simulated
// card on the virtual clock. Reports, per capture, the virtual video time it
// took (video_s), the shortest time the simulated signal allows for the
// same passes (limit_s, from the simulator's timing model), their ratio, the
// one-pass-per-frame figure (frames_s) for comparison, and the host CPU time
// (the benchmark's own CPU column).
#include <benchmark/benchmark.h>

#include "card/card.h"
#include "card/digitize/digitizer.h"
#include "card/digitize/sim_timing.h"
#include "clock/clock.h"
#include "ports/ports.h"
#include "sim/machine.h"
#include "sim/sample.h"
#include "win/kernel/global_memory.h"

namespace {

using namespace orv;

// Builds a complete simulated machine for one benchmark and times still captures on it. `code`
// selects the picture size, 1 for full, 2 for half and 4 for quarter, and also goes into the pass
// count and the capture request.
void capture(benchmark::State& state, sim::Standard standard, int code, bool colour)
{
    // The heap and its scope are declared first and so destroyed last, after the digitizer and the
    // image that are built below them.
    win::GlobalHeap heap(64u * 1024u * 1024u);
    win::ScopedGlobalHeap heapScope(heap);
    clock::VirtualClock clock;
    ports::SimBus bus(clock);
    sim::MachineSetup setup;
    setup.standard = standard;
    sim::SimulatedMachine machine(bus, clock, setup);
    // The recorded picture uses the same standard as the machine, and is in place before the card
    // starts.
    machine.disk().recordFrame(1, sim::makePicture(sim::Pattern::Landscape, standard), 0);
    card::Card card(bus, clock, setup.base);
    if (card.init() != 0) {
        state.SkipWithError("the simulated card did not start");
        return;
    }
    card.setVideoStandard(2);
    digitize::Digitizer digitizer(card, clock);
    digitizer.allocateLineBuffers();

    const card::Geometry& g = card.geometry();
    const card::Size size = code == 1 ? g.full : code == 2 ? g.half : g.quarter;
    digitize::MemoryImage image(size.width, size.height, colour);
    const int components = colour ? 3 : 1;
    // Both end lines belong to the picture, hence the + 1.
    const int total = g.lastLine - g.firstLine + 1;
    // The limit depends only on the setup, so it is worked out once, outside the timed loop.
    const double limitUs = rig::minimalCaptureUs(standard, g.firstLine, total, card.passCount(code), code, components);
    // Full size reads one line set per pass, and a smaller size divides the passes by its code.
    // With 18 passes at code 1, a colour picture comes to 3 * 18 / 1 = 54 frame times and a grey
    // one to 18.
    const double framesUs = components * (card.passCount(code) / code) * sim::timing(standard).frameUs;

    uint64_t videoUs = 0;
    for (auto _ : state) {
        // This reads the virtual clock, so the difference is simulated video time and has nothing
        // to do with how fast the host runs.
        const uint64_t start = clock.peekMicros();
        // A failed capture ends the benchmark with an error before any counter is set, so no
        // figures come from a partial run.
        if (digitizer.digitizeStill(image, {code, colour, false, false}) != card::kOk) {
            state.SkipWithError("capture failed");
            return;
        }
        videoUs += clock.peekMicros() - start;
        benchmark::DoNotOptimize(image.pixels().data());
    }
    // The sum covers all iterations, so it is divided by their number before it is set against the
    // limit for a single capture. A ratio of 1 means the capture took exactly the minimum time.
    const double perCapture = static_cast<double>(videoUs) / static_cast<double>(state.iterations());
    state.counters["video_s"] = perCapture / 1e6;
    state.counters["limit_s"] = limitUs / 1e6;
    state.counters["ratio"] = perCapture / limitUs;
    state.counters["frames_s"] = framesUs / 1e6;
}

void registerAll()
{
    // Six cases, each in colour and grey, give twelve benchmarks. The array ends with this
    // function while the benchmarks run later, so the lambda has to hold its own copy of the case.
    const struct {
        const char* name;
        sim::Standard standard;
        int code;
    } cases[] = {
        {"PAL/full", sim::Standard::Pal, 1},    {"PAL/half", sim::Standard::Pal, 2},
        {"PAL/quarter", sim::Standard::Pal, 4}, {"NTSC/full", sim::Standard::Ntsc, 1},
        {"NTSC/half", sim::Standard::Ntsc, 2},  {"NTSC/quarter", sim::Standard::Ntsc, 4},
    };
    for (const auto& c : cases)
        for (bool colour : {true, false})
            benchmark::RegisterBenchmark((std::string("Capture/") + c.name + (colour ? "/colour" : "/grey")).c_str(),
                                         [c, colour](benchmark::State& s) { capture(s, c.standard, c.code, colour); })
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime();
}

}  // namespace

int main(int argc, char** argv)
{
    // The benchmarks have to be registered before RunSpecifiedBenchmarks, which picks from those
    // registered by then.
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
