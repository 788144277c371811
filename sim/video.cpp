#include "sim/video.h"

#include <algorithm>
#include <cstring>

namespace orv::sim {

const VideoTiming& timing(Standard s)
{
    // Frame row 0 is card line 34 (PAL) or 22 (NTSC): the card's capture
    // geometry reads from line 34 (PAL) and 26 (NTSC, whose recording origin
    // puts the picture four rows down), so a recorded picture digitizes back
    // onto the same pixels.
    static const VideoTiming kPal{768, 576, 625, 64.0, 40000.0, 34};
    static const VideoTiming kNtsc{640, 480, 525, 1e6 / (30000.0 / 1001.0) / 525.0, 1e6 / (30000.0 / 1001.0), 22};
    return s == Standard::Pal ? kPal : kNtsc;
}

Field fieldOf(const Frame& frame, int parity)
{
    Field f{frame.width, frame.height / 2, {}};
    const size_t rowBytes = static_cast<size_t>(frame.width) * 3;
    f.rgb.resize(rowBytes * f.height);
    for (int y = 0; y < f.height; ++y)
        std::memcpy(f.rgb.data() + rowBytes * y, frame.row(2 * y + parity), rowBytes);
    return f;
}

Frame frameOf(const Field& even, const Field& odd)
{
    Frame fr(even.width, even.height * 2);
    const size_t rowBytes = static_cast<size_t>(even.width) * 3;
    for (int y = 0; y < even.height; ++y) {
        std::memcpy(fr.row(2 * y), even.rgb.data() + rowBytes * y, rowBytes);
        const Field& o = odd.rgb.size() == even.rgb.size() ? odd : even;
        std::memcpy(fr.row(2 * y + 1), o.rgb.data() + rowBytes * y, rowBytes);
    }
    return fr;
}

}  // namespace orv::sim
