// The video time the simulated card needs for a capture, derived from the
// simulator's timing model; for tests and benchmarks.
#pragma once

#include <cmath>

#include "sim/video.h"

namespace orv::rig {

// The shortest time the simulated signal allows for one capture of
// `components` components with interval n and code d, the host being
// infinitely fast: each requested line waits until it next airs (odd card
// lines in the second field), starting from the moment the pass is armed.
inline double minimalCaptureUs(sim::Standard s, int firstLine, int total, int n, int d, int components)
{
    const sim::VideoTiming& vt = sim::timing(s);
    const int perPass = total / n + 1;
    const int fullPasses = (total - (perPass - 1) * n) / d;
    double t = 0;
    for (int c = 0; c < components; ++c)
        for (int p = 0; p < n / d; ++p) {
            const int start = firstLine + p * d;
            for (int k = 0; k < (p < fullPasses ? perPass : perPass - 1); ++k) {
                const int line = start + k * n;
                const double offset = (line & 1) * vt.frameUs / 2 + (line >> 1) * vt.lineUs + vt.lineUs;
                double airs = std::floor(t / vt.frameUs) * vt.frameUs + offset;
                if (airs < t)
                    airs += vt.frameUs;
                t = airs;
            }
        }
    return t;
}

}  // namespace orv::rig
