// The video signal the simulated source delivers: standards, line timing,
// the card's line numbering and the analogue picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::sim {

enum class Standard { Pal, Ntsc };

struct VideoTiming {
    int width;             // active samples of a stored line (square pixels)
    int height;            // active frame rows
    int totalLines;        // lines per frame
    double lineUs;         // one line
    double frameUs;        // two fields
    // Card line number of frame row 0. The card counts lines in frame order
    // (both fields interleaved); rows before 0 and after height-1 are blanking.
    int rowZeroLine;
};

// PAL: 625 lines, 50 fields/s. NTSC: 525 lines, 59.94 fields/s.
const VideoTiming& timing(Standard s);

// An analogue picture at the recording frame size: R, G, B levels per pixel,
// 0 = black (blanking level), 255 = peak white.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3

    Frame() = default;
    Frame(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
    uint8_t* row(int y) { return rgb.data() + static_cast<size_t>(y) * width * 3; }
    const uint8_t* row(int y) const { return rgb.data() + static_cast<size_t>(y) * width * 3; }
    bool empty() const { return rgb.empty(); }
};

// One field of a track: every other row of a frame.
struct Field {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

Field fieldOf(const Frame& frame, int parity);
// A frame whose two fields are `a` (even rows) and `b` (odd rows); a field
// played alone passes the same field for both.
Frame frameOf(const Field& even, const Field& odd);

}  // namespace orv::sim
