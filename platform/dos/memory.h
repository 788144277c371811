// The emulated PC's first megabyte (interrupt vectors, BIOS data, ROMs,
// driver headers) and its far heap.
//
// Program code is native, so its own data lives in host memory; the real
// address space holds only what the program inspects by address: the
// vectors it follows, the bytes at their targets and the video ROM. The far
// heap is host memory counted against the free far heap the machine has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orv::dos {

struct FarPtr {
    uint16_t seg = 0;
    uint16_t off = 0;
    uint32_t linear() const { return (uint32_t{seg} << 4) + off; }
    bool isNull() const { return seg == 0 && off == 0; }
    friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

class RealMemory {
public:
    static constexpr uint32_t kSize = 0x100000;

    RealMemory();

    uint8_t byte(FarPtr p) const { return bytes_[p.linear() % kSize]; }
    uint8_t byte(uint16_t seg, uint16_t off) const { return byte(FarPtr{seg, off}); }
    uint16_t word(FarPtr p) const;
    void setByte(FarPtr p, uint8_t v) { bytes_[p.linear() % kSize] = v; }
    void setWord(FarPtr p, uint16_t v);
    void copyIn(FarPtr p, const void* src, size_t n);
    void copyOut(FarPtr p, void* dst, size_t n) const;

    FarPtr vector(uint8_t n) const;
    void setVector(uint8_t n, FarPtr target);

private:
    std::vector<uint8_t> bytes_;
};

// Far heap: allocations in paragraphs (16 bytes) plus one paragraph of
// header each, as the DOS memory arena keeps them.
class FarHeap {
public:
    explicit FarHeap(uint32_t capacityBytes) : capacity_(capacityBytes) {}
    ~FarHeap();
    FarHeap(const FarHeap&) = delete;
    FarHeap& operator=(const FarHeap&) = delete;

    // Null when the heap has too little left.
    void* allocate(uint32_t bytes);
    // False for a pointer this heap did not hand out.
    bool release(void* p);
    uint32_t freeBytes() const { return capacity_ - used_; }
    uint32_t capacity() const { return capacity_; }
    size_t liveAllocations() const { return blocks_.size(); }

    static uint32_t cost(uint32_t bytes) { return ((bytes + 15) / 16 + 1) * 16; }

private:
    uint32_t capacity_;
    uint32_t used_ = 0;
    std::unordered_map<void*, uint32_t> blocks_;
};

}  // namespace orv::dos
