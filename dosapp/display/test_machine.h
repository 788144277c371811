// A small emulated PC with block memory and display, for the display tests.
#pragma once

#include "display.h"
#include "primitives.h"

#include "clock/clock.h"

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace orv::dosapp::testing {

struct TestMachine {
    explicit TestMachine(dos::Adapter adapter, bool vesaBios = false, uint32_t heap = 400 * 1024)
    {
        // The process id and the object's address keep the folders of parallel runs, and of
        // machines alive at the same time, apart.
        folder = std::filesystem::temp_directory_path() / ("orv_display_" + std::to_string(::getpid()) + "_" +
                                                           std::to_string(reinterpret_cast<uintptr_t>(this)));
        dos::MachineSpec setup;
        setup.adapter = adapter;
        setup.vesaBios = vesaBios;
        setup.farHeapBytes = heap;
        setup.drives = {{.letter = 'C', .root = folder}};
        pc = std::make_unique<dos::Pc>(setup, clock);
        mab = std::make_unique<Mab>(*pc);
        // Creates the page file in the folder mounted as drive C.
        mab->init("C:\\", true);
        display = std::make_unique<Display>(*pc, *mab);
        // Taken after the display is built, so that whatever it holds on the heap is not counted
        // as room for windows.
        mab->setBudget(pc->heap().freeBytes());  // what start-up leaves
    }
    ~TestMachine()
    {
        // The order matters: the display refers to mab and pc, and shutdown still needs the
        // emulated DOS to close and delete the page file. The folder goes last.
        display.reset();
        mab->shutdown();
        mab.reset();
        pc.reset();
        std::filesystem::remove_all(folder);
    }
    Primitives& prims() { return display->prims(); }
    uint8_t pixel(int x, int y) const { return pc->video().pixelIndex(x, y); }

    std::filesystem::path folder;
    // Declared before pc, which is given the clock, so it is destroyed after it.
    clock::VirtualClock clock{764'294'400, 0};
    std::unique_ptr<dos::Pc> pc;
    std::unique_ptr<Mab> mab;
    std::unique_ptr<Display> display;
};

}  // namespace orv::dosapp::testing
