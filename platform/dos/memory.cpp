/*
 * Backs the emulated first megabyte with one byte array and charges host allocations against a
 * fixed budget. Addresses reduce to seg * 16 + off modulo 1 MB, and the vector table is read and
 * written through the word routines. The heap's map keeps the charge of each live block, which
 * release() gives back.
 */
#include "memory.h"

#include <cstdlib>
#include <cstring>

namespace orv::dos {

RealMemory::RealMemory() : bytes_(kSize, 0) {}

uint16_t RealMemory::word(FarPtr p) const
{
    // The second offset wraps inside the segment: at offset FFFFh the high byte comes from offset
    // 0, whereas copyIn() and copyOut() run on linearly.
    return static_cast<uint16_t>(byte(p) | byte(FarPtr{p.seg, static_cast<uint16_t>(p.off + 1)}) << 8);
}

void RealMemory::setWord(FarPtr p, uint16_t v)
{
    setByte(p, static_cast<uint8_t>(v));
    setByte(FarPtr{p.seg, static_cast<uint16_t>(p.off + 1)}, static_cast<uint8_t>(v >> 8));
}

void RealMemory::copyIn(FarPtr p, const void* src, size_t n)
{
    const auto* s = static_cast<const uint8_t*>(src);
    for (size_t i = 0; i < n; ++i)
        bytes_[(p.linear() + i) % kSize] = s[i];
}

void RealMemory::copyOut(FarPtr p, void* dst, size_t n) const
{
    auto* d = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < n; ++i)
        d[i] = bytes_[(p.linear() + i) % kSize];
}

FarPtr RealMemory::vector(uint8_t n) const
{
    const FarPtr at{0, static_cast<uint16_t>(n * 4)};
    return FarPtr{word(FarPtr{0, static_cast<uint16_t>(n * 4 + 2)}), word(at)};
}

void RealMemory::setVector(uint8_t n, FarPtr target)
{
    setWord(FarPtr{0, static_cast<uint16_t>(n * 4)}, target.off);
    setWord(FarPtr{0, static_cast<uint16_t>(n * 4 + 2)}, target.seg);
}

FarHeap::~FarHeap()
{
    for (auto& [p, size] : blocks_)
        std::free(p);
}

void* FarHeap::allocate(uint32_t bytes)
{
    const uint32_t c = cost(bytes == 0 ? 1 : bytes);
    // Testing bytes first keeps out sizes near 4 GB, whose cost() could wrap to a small number.
    // used_ stays within capacity_, so the subtraction can't wrap. 100 bytes cost 128: seven
    // paragraphs plus the header.
    if (bytes > capacity_ || c > capacity_ - used_)
        return nullptr;
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p)
        return nullptr;
    blocks_.emplace(p, c);
    used_ += c;
    return p;
}

bool FarHeap::release(void* p)
{
    const auto it = blocks_.find(p);
    if (it == blocks_.end())
        return false;
    used_ -= it->second;
    std::free(p);
    blocks_.erase(it);
    return true;
}

}  // namespace orv::dos
