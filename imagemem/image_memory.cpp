/*
 * Divides global memory between one image's own block and the block the others borrow. The
 * registered images set the pool's limits: the largest 8-row size is its minimum, the largest
 * whole image its maximum. A change of owner first cuts the pool to the minimum, then lets it grow
 * into what is left. When free memory runs short, Balance sizes either the pool or the owner's
 * block again.
 */
#include "imagemem/image_memory.h"

#include <algorithm>

#include "imagemem/virtual_image.h"
#include "win/kernel/shell_hooks.h"
#include "win/kernel/system.h"

namespace orv::imagemem {

using namespace orv::win;

CBlockPool::~CBlockPool()
{
    FreeBlock();
}

void CBlockPool::FreeBlock()
{
    if (block_) {
        GlobalFree(block_);
        block_ = 0;
    }
}

HGLOBAL CBlockPool::Borrow(std::uint16_t tag)
{
    if (inUse_) {
        InternalError("POOL", 0);
        return 0;
    }
    // A pool without a block gives 0 here too but still counts as lent, so Return must follow.
    borrowerTag_ = tag;
    inUse_ = true;
    return block_;
}

void CBlockPool::Return()
{
    inUse_ = false;
}

std::uint32_t CBlockPool::GetSize() const
{
    return block_ ? GlobalSize(block_) : 0;
}

void CBlockPool::AllocateSize(std::uint32_t bytes)
{
    if (inUse_) {
        InternalError("POOL", 3);
        return;
    }
    FreeBlock();
    block_ = GlobalAlloc(GMEM_MOVEABLE, bytes);
    // Each try asks for a tenth less and stops before falling below the minimum: from 1000 bytes
    // with a minimum of 850 it tries 1000 and 900, but not 810.
    while (!block_ && bytes - bytes / 10 >= minimum_ && bytes / 10 > 0) {
        bytes -= bytes / 10;
        block_ = GlobalAlloc(GMEM_MOVEABLE, bytes);
    }
    if (!block_)
        InternalError("POOL", 1);
}

void CBlockPool::Refit()
{
    if (inUse_) {
        InternalError("POOL", 3);
        return;
    }
    // Freed before measuring, so that its own bytes count as available.
    FreeBlock();
    std::uint32_t size = memory_.AvailableMemory(kRequest);
    size = std::max(size, minimum_);
    AllocateSize(size);
}

void CBlockPool::Rebalance()
{
    if (inUse_) {
        InternalError("POOL", 3);
        return;
    }
    const std::uint32_t avail = memory_.AvailableMemory(kRequest);
    if (avail == 0) {
        memory_.Balance();
        return;
    }
    FreeBlock();
    const std::uint32_t avail2 = memory_.AvailableMemory(kRequest);
    if (avail2 < avail)
        InternalError("POOL", 2);
    AllocateSize(std::min(avail2, maximum_));
}

void CImageMemory::RegisterImage(CVirtualImage* image)
{
    if (!image || IsRegistered(image))
        return;
    auto slot = std::find(images_.begin(), images_.end(), nullptr);
    if (slot != images_.end())
        *slot = image;
}

void CImageMemory::UnregisterImage(CVirtualImage* image)
{
    for (auto& slot : images_)
        if (slot == image)
            slot = nullptr;
}

bool CImageMemory::IsRegistered(const CVirtualImage* image) const
{
    return image && std::find(images_.begin(), images_.end(), image) != images_.end();
}

CVirtualImage* CImageMemory::FirstOwner() const
{
    for (CVirtualImage* image : images_)
        if (image && image->OwnerTag() == kTagOwns)
            return image;
    return nullptr;
}

std::uint32_t CImageMemory::AvailableMemory(std::uint32_t request)
{
    const DWORD version = GetVersion();
    // The low byte is the major version and the next one the minor, so 3.10 has minor 10 and skips
    // the trial.
    if ((version & 0xFF) == 3 && ((version >> 8) & 0xFF) < 10) {
        // Windows 3.0 reports free memory it cannot give: try for real.
        const HGLOBAL reserve = GlobalAlloc(GMEM_MOVEABLE, reserve_);
        // The reserve is still held during this trial, so success means that both fit at once.
        const HGLOBAL wanted = reserve ? GlobalAlloc(GMEM_MOVEABLE, request) : 0;
        if (wanted)
            GlobalFree(wanted);
        if (reserve)
            GlobalFree(reserve);
        if (reserve && wanted)
            return request;
    }
    const std::int64_t largest = static_cast<std::int32_t>(GlobalCompact(request));
    // The unsigned subtraction wraps when free memory is below the reserve, and the signed cast
    // makes it negative: 100,000 free less 102,400 gives -2,400, which is returned as 0.
    const std::int64_t free = static_cast<std::int32_t>(GetFreeSpace(0) - reserve_);
    const std::int64_t result = std::min<std::int64_t>(largest - kCompactMargin, free);
    return result <= 0 ? 0 : static_cast<std::uint32_t>(result);
}

void CImageMemory::ReleaseAnyOwner()
{
    if (CVirtualImage* owner = FirstOwner())
        owner->ReleaseResident();
}

void CImageMemory::RecomputeExtremes()
{
    largestMinimum_ = 0;
    largestImage_ = 0;
    for (CVirtualImage* image : images_) {
        if (!image)
            continue;
        largestMinimum_ = std::max(largestMinimum_, image->BytesForRows(CVirtualImage::kMinimumRows));
        largestImage_ = std::max(largestImage_, image->BytesForRows(static_cast<std::uint32_t>(image->GetHeight())));
    }
}

std::uint32_t CImageMemory::LargestMinimum()
{
    RecomputeExtremes();
    return largestMinimum_;
}

std::uint32_t CImageMemory::LargestImage()
{
    RecomputeExtremes();
    return largestImage_;
}

void CImageMemory::GiveResident(CVirtualImage& image)
{
    RecomputeExtremes();
    pool_.SetMinimum(largestMinimum_);
    pool_.AllocateMinimum();
    // Must come before Rebalance, which would otherwise let the pool take the memory meant for the
    // image.
    image.AttachResident();
    pool_.SetMaximum(largestImage_);
    pool_.Rebalance();
}

void CImageMemory::TakeResident(CVirtualImage& image)
{
    if (image.OwnerTag() == kTagOwns)
        image.ReleaseResident();
    RecomputeExtremes();
    pool_.SetMinimum(largestMinimum_);
    pool_.AllocateMinimum();
    pool_.SetMaximum(largestImage_);
    pool_.Rebalance();
}

void CImageMemory::Balance()
{
    // With a reserve of 102,400 and 102,000 bytes free the shortfall is 400, within the slack of
    // 500.
    const std::int64_t shortfall = static_cast<std::int64_t>(reserve_) - GetFreeSpace(0);
    if (shortfall <= kBalanceSlack)
        return;
    const std::int64_t spare = static_cast<std::int64_t>(pool_.GetSize()) - pool_.GetMinimum();
    // The pool gives way only if its spare covers the whole shortfall. The force flag overrides
    // this once and is then cleared.
    if (spare < shortfall || force_) {
        force_ = false;
        if (CVirtualImage* owner = FirstOwner()) {
            owner->ReleaseResident();
            owner->AttachResident();
        }
    } else {
        pool_.Refit();
    }
}

}  // namespace orv::imagemem
