// The expanded-memory driver (INT 67h, LIM 4.0 subset): status 40h, page
// frame 41h, page counts 42h, allocate 43h, map 44h, release 45h,
// version 46h. A page frame of four 16 KB physical pages at E000h.
#pragma once

#include "regs.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace orv::dos {

// Status codes in AH.
enum class EmsStatus : uint8_t {
    Ok = 0x00,
    InvalidHandle = 0x83,
    UnknownFunction = 0x84,
    NoHandles = 0x85,
    NotEnoughTotal = 0x87,
    NotEnoughFree = 0x88,
    ZeroPages = 0x89,
    LogicalPageRange = 0x8A,
    PhysicalPageRange = 0x8B,
};

class Ems {
public:
    static constexpr uint16_t kPageBytes = 16384;
    static constexpr uint16_t kFrameSegment = 0xE000;
    static constexpr int kPhysicalPages = 4;

    explicit Ems(uint16_t totalPages, uint8_t version = 0x40);

    void call(Regs& r);

    // Host address of physical page `phys` of the frame (what the mapped
    // logical page holds); null when nothing is mapped there.
    uint8_t* framePage(int phys);
    uint16_t freePages() const;
    uint16_t totalPages() const { return static_cast<uint16_t>(store_.size()); }
    // Tests: pages taken out of the free pool by other programs.
    void reserveForOthers(uint16_t pages) { othersUse_ = pages; }

private:
    using Page = std::array<uint8_t, kPageBytes>;
    std::vector<Page> store_;
    std::vector<bool> used_;
    std::map<uint16_t, std::vector<uint16_t>> handles_;  // handle -> store pages
    std::array<int, kPhysicalPages> mapped_{-1, -1, -1, -1};
    uint16_t nextHandle_ = 1;
    uint16_t othersUse_ = 0;
    uint8_t version_;
};

}  // namespace orv::dos
