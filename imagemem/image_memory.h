// The memory budget of the Windows program's images.
//
// CImageMemory keeps up to 50 registered images, of which at most one (the
// image of the active window) owns a resident block; CBlockPool keeps the
// one shared block that every other image borrows for the length of a lock.
// Both are sized from the platform's free global memory minus a reserve left
// to the rest of the system. Violations of the lending rules are reported as
// internal error "POOL".
#pragma once

#include <array>
#include <cstdint>

#include "win/kernel/global_memory.h"

namespace orv::imagemem {

class CVirtualImage;
class CImageMemory;

class CBlockPool {
public:
    static constexpr std::uint32_t kRequest = 4'194'304;  // what Refit and Rebalance ask for

    explicit CBlockPool(CImageMemory& memory) : memory_(memory) {}
    ~CBlockPool();
    CBlockPool(const CBlockPool&) = delete;
    CBlockPool& operator=(const CBlockPool&) = delete;

    // The block for one lock, or 0 when it is already lent ("POOL" 0): two
    // borrowers must never share the rows of one block.
    win::HGLOBAL Borrow(std::uint16_t tag);
    void Return();

    void SetMinimum(std::uint32_t bytes) { minimum_ = bytes; }
    void SetMaximum(std::uint32_t bytes) { maximum_ = bytes; }
    std::uint32_t GetMinimum() const { return minimum_; }
    std::uint32_t GetMaximum() const { return maximum_; }
    std::uint32_t GetSize() const;
    bool InUse() const { return inUse_; }
    std::uint16_t BorrowerTag() const { return borrowerTag_; }

    // The operations below leave a lent block alone ("POOL" 3).
    void AllocateSize(std::uint32_t bytes);
    void AllocateMinimum() { AllocateSize(minimum_); }
    void Refit();
    void Rebalance();

private:
    void FreeBlock();

    CImageMemory& memory_;
    std::uint32_t minimum_ = 0;
    std::uint32_t maximum_ = 0x0FFFFFFF;
    bool inUse_ = false;
    std::uint16_t borrowerTag_ = '?';
    win::HGLOBAL block_ = 0;
};

class CImageMemory {
public:
    static constexpr int kSlots = 50;
    static constexpr std::uint32_t kDefaultReserve = 102'400;
    static constexpr std::int32_t kCompactMargin = 1204;
    static constexpr std::int32_t kBalanceSlack = 500;

    CImageMemory() : pool_(*this) {}
    CImageMemory(const CImageMemory&) = delete;
    CImageMemory& operator=(const CImageMemory&) = delete;

    // Full slots: nothing happens.
    void RegisterImage(CVirtualImage* image);
    void UnregisterImage(CVirtualImage* image);
    bool IsRegistered(const CVirtualImage* image) const;

    CVirtualImage* FirstOwner() const;
    // Bytes that may be taken now, never negative.
    std::uint32_t AvailableMemory(std::uint32_t request);
    void ReleaseAnyOwner();
    // Moves memory from the shared block to the image (and back).
    void GiveResident(CVirtualImage& image);
    void TakeResident(CVirtualImage& image);
    // Frees memory for the system when free memory fell below the reserve.
    void Balance();

    void SetReserve(std::uint32_t bytes) { reserve_ = bytes; }
    std::uint32_t GetReserve() const { return reserve_; }
    void SetForce(bool on) { force_ = on; }
    bool GetForce() const { return force_; }
    // The largest 8-row size and the largest whole-image size of the
    // registered images.
    std::uint32_t LargestMinimum();
    std::uint32_t LargestImage();

    CBlockPool& Pool() { return pool_; }

private:
    void RecomputeExtremes();
    void ResizePool();

    std::array<CVirtualImage*, kSlots> images_{};
    std::uint32_t reserve_ = kDefaultReserve;
    bool force_ = false;
    std::uint32_t largestMinimum_ = 0;
    std::uint32_t largestImage_ = 0;
    CBlockPool pool_;
};

}  // namespace orv::imagemem
