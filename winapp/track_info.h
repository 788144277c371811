// One track's record as the source reports it.
#pragma once

#include <cstdint>

namespace orv::winapp {

struct TrackInfo {
    int kind = 0;  // 1 frame, 2 field, 0 none
    int track = 0;
    int32_t date = 0;
};

}  // namespace orv::winapp
