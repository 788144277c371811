// Capture arithmetic: how many lines each pass of a capture reads, and where
// each pass and each image row lies in the set of line buffers.
//
// A capture with pass interval n and resolution code d reads n / d passes;
// pass p starts at video line first + p * d and keeps every n-th line. The
// line buffers are a few blocks of at most 65535 bytes, sized once for the
// full-resolution capture and reused by every smaller one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::digitize {

// Largest line buffer block: one 16-bit segment.
inline constexpr uint32_t kMaxBlockBytes = 65535;
inline constexpr int kMaxBlocks = 10;

struct CaptureCounts {
    int interval = 0;      // n: video lines between successive lines of one pass
    int code = 0;          // d: 1, 2, 4 or 8
    int linesPerPass = 0;  // L
    int passes = 0;        // n / d
    int fullPasses = 0;    // P: the first P passes read L lines, the others L - 1

    int linesOf(int pass) const { return pass < fullPasses ? linesPerPass : linesPerPass - 1; }
    int totalLines() const { return fullPasses * linesPerPass + (passes - fullPasses) * (linesPerPass - 1); }
    bool operator==(const CaptureCounts&) const = default;
};

// `total` is last line - first line + 1 of the geometry record.
CaptureCounts captureCounts(int total, int interval, int code);

// The blocks allocated for the full-resolution layout.
struct BufferPlan {
    uint32_t bytesPerPass = 0;  // L * full width
    int passesPerBlock = 0;     // B
    std::vector<uint32_t> blockBytes;
};

BufferPlan planBuffers(const CaptureCounts& full, int fullWidth);

// One capture's view of the blocks.
class PassLayout {
public:
    PassLayout() = default;
    PassLayout(const BufferPlan& plan, const CaptureCounts& counts, int width);

    const CaptureCounts& counts() const { return counts_; }
    int width() const { return width_; }
    int passesPerBlock() const { return passesPerBlock_; }  // B'
    uint32_t bytesPerPass() const { return static_cast<uint32_t>(counts_.linesPerPass) * width_; }

    int blockOf(int pass) const { return pass / passesPerBlock_; }
    // Byte offset of line `pos` of pass `pass` in its block.
    uint32_t offsetOf(int pass, int pos) const
    {
        return static_cast<uint32_t>(pass % passesPerBlock_) * bytesPerPass() + static_cast<uint32_t>(pos) * width_;
    }
    // Image row r is line r / passes of pass r % passes.
    int passOfRow(int row) const { return row % counts_.passes; }
    int posOfRow(int row) const { return row / counts_.passes; }
    int rows() const { return counts_.totalLines(); }

    // Whether every line of every pass, `lineBytes` long, lies inside its block.
    bool fits(const BufferPlan& plan, uint32_t lineBytes) const;

private:
    CaptureCounts counts_;
    int width_ = 0;
    int passesPerBlock_ = 1;
};

}  // namespace orv::digitize
