// Making the source object for a source kind.
#pragma once

#include <memory>

#include "card/source/source.h"

namespace orv::source {

// Replaces `slot` with a new source: the current one is destroyed first
// (shutting the card link down), then the demonstration source in demo mode,
// otherwise kind 0 the TK-900 (with the film adaptor when `filmAdaptor`),
// 1 the TK-400, 2 the PV-700 and any other the Desk Imager. The new source
// is set up and given the thumbnail size of its standard. When memory runs
// out the slot stays empty.
void createSource(std::unique_ptr<CSource>& slot, SourceContext& ctx, int kind, bool filmAdaptor, bool demoMode);

// The menu a source adds to its window: 1101 for the TK-400, 1100 for every
// other source with a disk, 1102 for the live window of the others.
inline constexpr int kMenuCamera = 1100;
inline constexpr int kMenuTK400 = 1101;
inline constexpr int kMenuLive = 1102;
int sourceMenuId(uint32_t identity, bool liveWindow);

inline constexpr int kThumbWidthPal = 94, kThumbHeightPal = 68;
inline constexpr int kThumbWidthNtsc = 78, kThumbHeightNtsc = 57;

}  // namespace orv::source
