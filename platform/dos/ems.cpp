/*
 * Serves expanded-memory calls by function number in AH, with arguments and results in the
 * caller's registers. Allocation gives a handle a list of store pages, mapping points a frame slot
 * at one of them, and framePage() turns that slot into a host address. Mapping copies no bytes, so
 * a page keeps its contents while it is out of the frame.
 */
#include "ems.h"

#include <algorithm>

namespace orv::dos {

Ems::Ems(uint16_t totalPages, uint8_t version) : store_(totalPages), used_(totalPages, false), version_(version) {}

uint16_t Ems::freePages() const
{
    const auto n = static_cast<uint16_t>(std::count(used_.begin(), used_.end(), false));
    // The subtraction is unsigned: with 10 pages unused and 12 reserved for others it would wrap
    // to 65534 instead of giving 0.
    return n > othersUse_ ? static_cast<uint16_t>(n - othersUse_) : 0;
}

uint8_t* Ems::framePage(int phys)
{
    if (phys < 0 || phys >= kPhysicalPages || mapped_[phys] < 0)
        return nullptr;
    return store_[static_cast<size_t>(mapped_[phys])].data();
}

void Ems::call(Regs& r)
{
    auto status = [&r](EmsStatus s) { r.setAh(static_cast<uint8_t>(s)); };
    switch (r.ah()) {
    case 0x40:
        status(EmsStatus::Ok);
        break;
    case 0x41:
        r.bx = kFrameSegment;
        status(EmsStatus::Ok);
        break;
    case 0x42:
        r.bx = freePages();
        r.dx = totalPages();
        status(EmsStatus::Ok);
        break;
    case 0x43: {
        if (r.bx == 0) {
            status(EmsStatus::ZeroPages);
            break;
        }
        if (r.bx > totalPages()) {
            status(EmsStatus::NotEnoughTotal);
            break;
        }
        if (r.bx > freePages()) {
            status(EmsStatus::NotEnoughFree);
            break;
        }
        // The checks above ensure that enough unused pages exist. They need not be adjacent, since
        // logical page n is simply the n-th entry of this list.
        std::vector<uint16_t> pages;
        for (uint16_t i = 0; i < used_.size() && pages.size() < r.bx; ++i)
            if (!used_[i]) {
                used_[i] = true;
                pages.push_back(i);
            }
        r.dx = nextHandle_++;
        handles_[r.dx] = std::move(pages);
        status(EmsStatus::Ok);
        break;
    }
    case 0x44: {
        const auto it = handles_.find(r.dx);
        if (it == handles_.end()) {
            status(EmsStatus::InvalidHandle);
            break;
        }
        if (r.al() >= kPhysicalPages) {
            status(EmsStatus::PhysicalPageRange);
            break;
        }
        // FFFFh unmaps the slot, so it is tested before the range check, which would reject it as
        // a logical page.
        if (r.bx == 0xFFFF) {
            mapped_[r.al()] = -1;
        } else if (r.bx >= it->second.size()) {
            status(EmsStatus::LogicalPageRange);
            break;
        } else {
            mapped_[r.al()] = it->second[r.bx];
        }
        status(EmsStatus::Ok);
        break;
    }
    case 0x45: {
        const auto it = handles_.find(r.dx);
        if (it == handles_.end()) {
            status(EmsStatus::InvalidHandle);
            break;
        }
        // One page may show in several frame slots, so all are searched. A slot left mapped would
        // reach into a page that the next allocation can hand to another handle.
        for (uint16_t p : it->second) {
            used_[p] = false;
            for (int& m : mapped_)
                if (m == p)
                    m = -1;
        }
        handles_.erase(it);
        status(EmsStatus::Ok);
        break;
    }
    case 0x46:
        r.setAl(version_);
        status(EmsStatus::Ok);
        break;
    default:
        status(EmsStatus::UnknownFunction);
        break;
    }
}

}  // namespace orv::dos
