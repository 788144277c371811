/*
 * Splits a capture's lines into interleaved passes and places those passes in memory blocks.
 * planBuffers sizes the blocks from the full-resolution counts, PassLayout packs the passes of any
 * one capture into them, and fits tells whether that packing stays inside the blocks.
 */
#include "card/digitize/layout.h"

#include <algorithm>

namespace orv::digitize {

CaptureCounts captureCounts(int total, int interval, int code)
{
    CaptureCounts c;
    c.interval = interval;
    c.code = code;
    if (interval <= 0 || code <= 0 || total <= 0)
        return c;
    // 553 lines at interval 18 and code 1 give L = 31; the remainder 553 - 30 * 18 makes 13 passes
    // full. An exact multiple leaves no full pass, so each reads L - 1 lines.
    c.linesPerPass = total / interval + 1;
    c.passes = interval / code;
    c.fullPasses = (total - (c.linesPerPass - 1) * interval) / code;
    c.fullPasses = std::clamp(c.fullPasses, 0, c.passes);
    return c;
}

BufferPlan planBuffers(const CaptureCounts& full, int fullWidth)
{
    BufferPlan plan;
    plan.bytesPerPass = static_cast<uint32_t>(full.linesPerPass) * static_cast<uint32_t>(fullWidth);
    if (plan.bytesPerPass == 0 || plan.bytesPerPass > kMaxBlockBytes || full.interval <= 0)
        return plan;
    plan.passesPerBlock = static_cast<int>(kMaxBlockBytes / plan.bytesPerPass);
    const int n = full.interval;
    // Passes beyond the block cap get no block, which fits later reports as false.
    const int blocks = std::min((n + plan.passesPerBlock - 1) / plan.passesPerBlock, kMaxBlocks);
    for (int b = 0; b < blocks; ++b) {
        const int passes = std::min(plan.passesPerBlock, n - b * plan.passesPerBlock);
        plan.blockBytes.push_back(static_cast<uint32_t>(passes) * plan.bytesPerPass);
    }
    return plan;
}

PassLayout::PassLayout(const BufferPlan& plan, const CaptureCounts& counts, int width)
    : counts_(counts), width_(width)
{
    const uint64_t perPass = static_cast<uint64_t>(counts.linesPerPass) * static_cast<uint64_t>(width);
    const uint64_t fullBlock = static_cast<uint64_t>(plan.passesPerBlock) * plan.bytesPerPass;
    // For PAL half resolution, 47120 / (35 * 380) gives 3 passes per block. The minimum of 1 keeps
    // blockOf and offsetOf from dividing by zero.
    passesPerBlock_ = perPass == 0 ? 1 : std::max<int>(1, static_cast<int>(fullBlock / perPass));
}

bool PassLayout::fits(const BufferPlan& plan, uint32_t lineBytes) const
{
    if (counts_.passes <= 0 || counts_.linesPerPass <= 0 || lineBytes == 0 || lineBytes > static_cast<uint32_t>(width_))
        return false;
    for (int p = 0; p < counts_.passes; ++p) {
        const int block = blockOf(p);
        if (block >= static_cast<int>(plan.blockBytes.size()))
            return false;
        // Offsets grow with the line position, so checking the last line covers the whole pass.
        const uint64_t end = offsetOf(p, counts_.linesOf(p) - 1) + uint64_t{lineBytes};
        if (end > plan.blockBytes[block])
            return false;
    }
    return true;
}

}  // namespace orv::digitize
