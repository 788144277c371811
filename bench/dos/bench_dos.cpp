// Display and block memory of the DOS program on the emulated PC.
//
// FillRect and image display report MB/s of video memory written (planar:
// four planes of 80 bytes a line; 256 colours: one byte a pixel). Block
// memory walks a 1.2 MB picture block line by line through 300 KB of
// conventional memory and reports MB/s of the block, next to a plain copy
// of the same bytes.
#include "dosapp/display/display.h"
#include "dosapp/memory/mab.h"

#include "clock/clock.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace orv;

namespace {

constexpr int kPicW = 736, kPicH = 544;
constexpr uint32_t kBlockBytes = 1'228'800;  // 640 x 640 x 3
// The block is 1,228,800 / 1920 = 640 such lines exactly, so the loops that step by this size end
// right at the end of the block.
constexpr uint32_t kLineBytes = 640 * 3;

struct Bench {
    // Brings up the emulated PC in dependency order: the folder that serves as drive C, the PC,
    // block memory on it, then the display that uses both. The memory budget is taken only after
    // the display exists, so heap used up to then is already left out of it.
    Bench(dos::Adapter adapter, bool ems, uint32_t heap, dosapp::DisplayOptions o = {})
    {
        // The process id keeps benchmark processes that run at the same time out of each other's
        // folder.
        folder = std::filesystem::temp_directory_path() / ("orv_bench_dos_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        dos::MachineSpec setup;
        setup.adapter = adapter;
        setup.emsPresent = ems;
        setup.farHeapBytes = heap;
        setup.drives = {{.letter = 'C', .root = folder}};
        pc = std::make_unique<dos::Pc>(setup, clock);
        mab = std::make_unique<dosapp::Mab>(*pc);
        mab->init("C:\\", ems);
        display = std::make_unique<dosapp::Display>(*pc, *mab);
        mab->setBudget(pc->heap().freeBytes());  // what start-up leaves
        display->DetectDisplay(o);
        display->LoadPalette();
    }
    ~Bench()
    {
        // Taken down in reverse order, because the display refers to block memory and both refer
        // to the PC. The folder goes last, since it is the root of drive C.
        display.reset();
        mab->shutdown();
        mab.reset();
        pc.reset();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    // Declared before pc, which is built with it, so the clock is also destroyed after it.
    clock::VirtualClock clock;
    std::unique_ptr<dos::Pc> pc;
    std::unique_ptr<dosapp::Mab> mab;
    std::unique_ptr<dosapp::Display> display;
};

void fillRect(benchmark::State& state, dos::Adapter adapter)
{
    Bench b(adapter, false, 400 * 1024);
    auto& p = b.display->prims();
    // Planar: 4 * 80 * 480 = 153,600 bytes a fill. Packed: 640 * 480 = 307,200 bytes for the same
    // rectangle.
    const int64_t bytes = p.planar() ? 4 * 80 * 480 : 640 * 480;
    int colour = 0;
    // The colour runs 1 to 15, then 0, and round again, so consecutive fills differ and stay
    // within 16 colours.
    for (auto _ : state)
        p.FillRectRaw(0, 0, 640, 480, ++colour & 15);
    state.SetBytesProcessed(state.iterations() * bytes);
}

void imageDisplay(benchmark::State& state, dos::Adapter adapter)
{
    Bench b(adapter, true, 400 * 1024, {.svga800 = true});
    auto& p = b.display->prims();
    // Only a packed adapter is switched to the 800 mode; a planar one keeps the mode set up by
    // Bench.
    if (!p.planar())
        p.SetHighMode(800);
    uint16_t block = dosapp::kNoBlock;
    // 736 * 544 * 3 = 1,201,152 bytes, about three times the 400 KB heap given to the PC, so the
    // picture cannot lie in conventional memory as a whole.
    b.mab->allocate(kPicW * kPicH * 3, block);
    for (int y = 0; y < kPicH; ++y) {
        // A pointer is fetched for each row and covers just that row's 2208 bytes. The last
        // argument is true because the row is written.
        uint8_t* row = b.mab->getPtr(block, static_cast<uint32_t>(y * kPicW * 3), kPicW * 3, 0, false, true);
        for (int x = 0; x < kPicW * 3; ++x)
            row[x] = static_cast<uint8_t>(x * 7 + y * 3 + (x * y >> 6));
    }
    dosapp::ImageParams ip;
    ip.width = kPicW;
    ip.height = kPicH;
    ip.block = block;
    ip.lineLength = kPicW * 3;
    ip.colour = true;
    // What reaches the screen: 640 x 480 of the picture in 16 colours, all of it at 800 x 600.
    const int64_t bytes = p.planar() ? 4 * 80 * 480 : int64_t{kPicW} * kPicH;
    for (auto _ : state) {
        p.ImageBegin(ip);
        p.ImagePalette();
        // The work happens in the condition: ImageLines is called with 0, 1, 2 and so on until it
        // returns a negative value.
        for (int line = 0; p.ImageLines(line) >= 0; ++line) {
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Measures a walk through a block four times the size of the heap. `ems` chooses whether the PC
// has expanded memory, and `change` whether each line is altered as well as read.
void walkBlock(benchmark::State& state, bool ems, bool change)
{
    Bench b(dos::Adapter::Vga, ems, 300 * 1024);
    uint16_t block = dosapp::kNoBlock;
    b.mab->allocate(kBlockBytes, block);
    // The block is filled once before timing, so the loop below reads lines that have really been
    // written.
    for (uint32_t at = 0; at < kBlockBytes; at += kLineBytes)
        std::memset(b.mab->getPtr(block, at, kLineBytes, kBlockBytes - at, false, true), 1, kLineBytes);
    std::vector<uint8_t> line(kLineBytes);
    for (auto _ : state) {
        for (uint32_t at = 0; at < kBlockBytes; at += kLineBytes) {
            uint8_t* p = b.mab->getPtr(block, at, kLineBytes, kBlockBytes - at, true, change);
            std::memcpy(line.data(), p, kLineBytes);
            // Flipping one byte per line makes the line differ while adding almost nothing to the
            // copying, so the gap between read and change runs comes from block memory.
            if (change)
                p[0] ^= 1;
        }
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBlockBytes});
}

// The baseline: the same bytes in the same line steps, but from ordinary host memory with no
// pointer lookup.
void plainCopy(benchmark::State& state)
{
    std::vector<uint8_t> block(kBlockBytes, 1);
    std::vector<uint8_t> line(kLineBytes);
    for (auto _ : state) {
        for (uint32_t at = 0; at < kBlockBytes; at += kLineBytes)
            std::memcpy(line.data(), block.data() + at, kLineBytes);
        benchmark::DoNotOptimize(line.data());
        // Makes the compiler treat the copied bytes as used, so the copies cannot be dropped from
        // the loop.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBlockBytes});
}

}  // namespace

BENCHMARK_CAPTURE(fillRect, planar_vga, dos::Adapter::Vga);
BENCHMARK_CAPTURE(fillRect, packed_tseng4000, dos::Adapter::Tseng4000);
BENCHMARK_CAPTURE(imageDisplay, planar_vga, dos::Adapter::Vga);
BENCHMARK_CAPTURE(imageDisplay, packed_tseng4000_800, dos::Adapter::Tseng4000);
// The flags are ems, then change. Without expanded memory the block goes by way of the page file.
BENCHMARK_CAPTURE(walkBlock, read_ems, true, false);
BENCHMARK_CAPTURE(walkBlock, read_pagefile, false, false);
BENCHMARK_CAPTURE(walkBlock, change_ems, true, true);
BENCHMARK_CAPTURE(walkBlock, change_pagefile, false, true);
BENCHMARK(plainCopy);

BENCHMARK_MAIN();
