// The shell's source seam over the source objects of the card layer.
#pragma once

#include "winapp/seams.h"

#include <functional>
#include <memory>

namespace orv::clock {
class Clock;
}
namespace orv::card {
class Card;
}

namespace orv::orvwin {

// `card` gives the card that answered at start-up (null in demo mode).
std::unique_ptr<winapp::SourceHost> MakeSourceHost(clock::Clock& clock, std::function<card::Card*()> card);

}  // namespace orv::orvwin
