// Moveable global memory in the manner of the Windows 3.x KERNEL.
//
// Blocks come from one global heap whose size is a configurable free-memory
// figure: an allocation that would take the heap past that figure fails
// (returns 0), and GetFreeSpace reports what is left of it. This lets the
// image memory pool be run against any amount of "installed" memory, and
// tests can squeeze it to a few kilobytes.
//
// The heap is flat: there is no fragmentation, so GlobalCompact reports the
// whole free figure as its largest block, and a locked block keeps its
// address for as long as it lives (it never moves while unlocked either,
// except through GlobalReAlloc). Handles are small non-zero numbers; 0 is
// "no block". Program code uses the Win16-style free functions, which work
// on the process's current heap; tests install a heap of their own with
// ScopedGlobalHeap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace orv::win {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using BOOL = int;
using HGLOBAL = std::uint32_t;  // 0 is no block

// GlobalAlloc / GlobalReAlloc flags.
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_LOCKCOUNT = 0x00FF;  // mask of GlobalFlags' result

// Free-memory figure of a default heap: 16 MB, a well-equipped 386.
inline constexpr DWORD kDefaultGlobalHeapBytes = 16u * 1024u * 1024u;

class GlobalHeap {
public:
    explicit GlobalHeap(DWORD limitBytes = kDefaultGlobalHeapBytes);
    ~GlobalHeap();
    GlobalHeap(const GlobalHeap&) = delete;
    GlobalHeap& operator=(const GlobalHeap&) = delete;

    HGLOBAL alloc(UINT flags, DWORD bytes);
    // Resizes an unlocked block (content kept up to the smaller size; new
    // bytes zero with GMEM_ZEROINIT). Returns the handle, or 0 when the
    // block is locked, unknown or the memory is not there.
    HGLOBAL reAlloc(HGLOBAL handle, DWORD bytes, UINT flags);
    // Returns 0 on success, the handle when it names no block.
    HGLOBAL free(HGLOBAL handle);
    // Address of the block's first byte, or nullptr for an unknown handle.
    // Locks nest; the address is the same on every lock.
    void* lock(HGLOBAL handle);
    // Returns true while the block is still locked after this call.
    BOOL unlock(HGLOBAL handle);
    DWORD size(HGLOBAL handle) const;     // 0 for an unknown handle
    UINT lockCount(HGLOBAL handle) const;

    // Largest block that could be allocated now.
    DWORD compact(DWORD request) const;
    // Bytes left under the free-memory figure.
    DWORD freeSpace() const;

    void setLimit(DWORD limitBytes) { limit_ = limitBytes; }
    DWORD limit() const { return limit_; }
    DWORD used() const { return used_; }
    std::size_t blockCount() const { return blocks_.size(); }

private:
    struct Block {
        std::unique_ptr<std::uint8_t[]> data;
        DWORD bytes = 0;
        UINT locks = 0;
        UINT flags = 0;
    };
    Block* find(HGLOBAL handle);
    const Block* find(HGLOBAL handle) const;

    DWORD limit_;
    DWORD used_ = 0;
    HGLOBAL next_ = 1;
    std::unordered_map<HGLOBAL, Block> blocks_;
};

// The heap the free functions below use. A default heap serves until one is
// installed.
GlobalHeap& currentGlobalHeap();

// Installs a heap for the lifetime of a scope and restores the previous one.
class ScopedGlobalHeap {
public:
    explicit ScopedGlobalHeap(GlobalHeap& heap);
    ~ScopedGlobalHeap();
    ScopedGlobalHeap(const ScopedGlobalHeap&) = delete;
    ScopedGlobalHeap& operator=(const ScopedGlobalHeap&) = delete;

private:
    GlobalHeap* previous_;
};

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
HGLOBAL GlobalReAlloc(HGLOBAL handle, DWORD bytes, UINT flags);
HGLOBAL GlobalFree(HGLOBAL handle);
void* GlobalLock(HGLOBAL handle);
BOOL GlobalUnlock(HGLOBAL handle);
DWORD GlobalSize(HGLOBAL handle);
UINT GlobalFlags(HGLOBAL handle);  // the lock count in the low byte
DWORD GlobalCompact(DWORD request);
// `flags` is ignored, as Windows 3.x in enhanced mode does.
DWORD GetFreeSpace(UINT flags);

}  // namespace orv::win
