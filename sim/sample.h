// Generated test pictures and the sample disk.
#pragma once

#include <string>
#include <vector>

#include "sim/disk.h"
#include "sim/video.h"

namespace orv::sim {

enum class Pattern { ColourBars, GreyRamp, ZonePlate, ResolutionChart, Checkers, Landscape, Portrait, Still, Sunset, Grid };

// A picture of `pattern` at the recording frame size of `standard`;
// `variant` shifts colours and positions so that repeats differ.
Frame makePicture(Pattern pattern, Standard standard, int variant = 0);

// A disk of about 20 pictures: fields and frames with dates, and a few
// blank tracks between them.
Disk makeSampleDisk(Standard standard);

}  // namespace orv::sim
