/*
 * Implements a handle-based heap that does its own accounting over ordinary C++ allocations. Each
 * handle maps to a block with its bytes and lock count, and used_ holds the sum of the block
 * sizes, which alloc and reAlloc check against limit_ before they take memory. The Global
 * functions at the end forward to whichever heap currentSlot points to, and ScopedGlobalHeap swaps
 * that pointer. A handle means something only to the heap that issued it.
 */
#include "win/kernel/global_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orv::win {

namespace {

// Returns the pointer by reference so that ScopedGlobalHeap can replace it. The default heap is
// declared first because the pointer is initialised with its address.
GlobalHeap*& currentSlot()
{
    static GlobalHeap defaultHeap;
    static GlobalHeap* current = &defaultHeap;
    return current;
}

std::unique_ptr<std::uint8_t[]> allocateBytes(DWORD bytes, bool zero)
{
    // Zero-byte blocks still get a distinct address.
    const std::size_t n = std::max<std::size_t>(bytes, 1);
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[n]);
    if (data && zero)
        std::memset(data.get(), 0, n);
    return data;
}

}  // namespace

GlobalHeap::GlobalHeap(DWORD limitBytes) : limit_(limitBytes) {}

GlobalHeap::~GlobalHeap() = default;

GlobalHeap::Block* GlobalHeap::find(HGLOBAL handle)
{
    auto it = blocks_.find(handle);
    return it == blocks_.end() ? nullptr : &it->second;
}

const GlobalHeap::Block* GlobalHeap::find(HGLOBAL handle) const
{
    auto it = blocks_.find(handle);
    return it == blocks_.end() ? nullptr : &it->second;
}

HGLOBAL GlobalHeap::alloc(UINT flags, DWORD bytes)
{
    if (bytes > freeSpace())
        return 0;
    Block block;
    block.data = allocateBytes(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!block.data)
        return 0;
    block.bytes = bytes;
    block.flags = flags;
    // Skips 0, which means no block, and handles still in use, which matters once the counter has
    // wrapped. Until then a freed handle is not issued again.
    while (next_ == 0 || blocks_.count(next_))
        ++next_;
    const HGLOBAL handle = next_++;
    used_ += bytes;
    blocks_.emplace(handle, std::move(block));
    return handle;
}

HGLOBAL GlobalHeap::reAlloc(HGLOBAL handle, DWORD bytes, UINT flags)
{
    Block* block = find(handle);
    if (!block || block->locks > 0)
        return 0;
    // Only the growth has to fit: with a limit of 1000 and 600 in use by this block, resizing to
    // 900 needs 300 of the 400 left.
    if (bytes > block->bytes && bytes - block->bytes > freeSpace())
        return 0;
    auto data = allocateBytes(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!data)
        return 0;
    // The new buffer was zeroed as a whole if asked, so copying the old content over its front
    // leaves just the added tail zero.
    std::memcpy(data.get(), block->data.get(), std::min(bytes, block->bytes));
    used_ = used_ - block->bytes + bytes;
    block->data = std::move(data);
    block->bytes = bytes;
    return handle;
}

HGLOBAL GlobalHeap::free(HGLOBAL handle)
{
    auto it = blocks_.find(handle);
    if (it == blocks_.end())
        return handle;
    used_ -= it->second.bytes;
    // Erasing the entry releases the bytes, so addresses obtained from lock are dead from here on.
    blocks_.erase(it);
    return 0;
}

void* GlobalHeap::lock(HGLOBAL handle)
{
    Block* block = find(handle);
    if (!block)
        return nullptr;
    // The count stops at 255, the largest value that the GlobalFlags mask can report.
    if (block->locks < GMEM_LOCKCOUNT)
        ++block->locks;
    return block->data.get();
}

BOOL GlobalHeap::unlock(HGLOBAL handle)
{
    Block* block = find(handle);
    if (!block)
        return 0;
    if (block->locks > 0)
        --block->locks;
    return block->locks > 0;
}

DWORD GlobalHeap::size(HGLOBAL handle) const
{
    const Block* block = find(handle);
    return block ? block->bytes : 0;
}

UINT GlobalHeap::lockCount(HGLOBAL handle) const
{
    const Block* block = find(handle);
    return block ? block->locks : 0;
}

DWORD GlobalHeap::compact(DWORD) const
{
    return freeSpace();
}

DWORD GlobalHeap::freeSpace() const
{
    // setLimit may drop the limit below what is in use. With 400 used and a limit of 300, a plain
    // unsigned subtraction would wrap to a huge figure.
    return used_ >= limit_ ? 0 : limit_ - used_;
}

GlobalHeap& currentGlobalHeap()
{
    return *currentSlot();
}

// The old pointer is saved before the body overwrites it. Nested scopes must end in reverse order,
// and the heap must outlive its scope.
ScopedGlobalHeap::ScopedGlobalHeap(GlobalHeap& heap) : previous_(currentSlot())
{
    currentSlot() = &heap;
}

ScopedGlobalHeap::~ScopedGlobalHeap()
{
    currentSlot() = previous_;
}

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) { return currentGlobalHeap().alloc(flags, bytes); }
HGLOBAL GlobalReAlloc(HGLOBAL handle, DWORD bytes, UINT flags) { return currentGlobalHeap().reAlloc(handle, bytes, flags); }
HGLOBAL GlobalFree(HGLOBAL handle) { return currentGlobalHeap().free(handle); }
void* GlobalLock(HGLOBAL handle) { return currentGlobalHeap().lock(handle); }
BOOL GlobalUnlock(HGLOBAL handle) { return currentGlobalHeap().unlock(handle); }
DWORD GlobalSize(HGLOBAL handle) { return currentGlobalHeap().size(handle); }
UINT GlobalFlags(HGLOBAL handle) { return currentGlobalHeap().lockCount(handle) & GMEM_LOCKCOUNT; }
DWORD GlobalCompact(DWORD request) { return currentGlobalHeap().compact(request); }
DWORD GetFreeSpace(UINT) { return currentGlobalHeap().freeSpace(); }

}  // namespace orv::win
