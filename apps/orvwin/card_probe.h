// The card probe of orvwin over the card layer and the configured bus.
#pragma once

#include "winapp/seams.h"

#include "config/config.h"

#include <memory>

namespace orv::clock {
class Clock;
}

namespace orv::card {
class Card;
}

namespace orv::orvwin {

// The card that answered the last probe, or null (for the source objects).
card::Card* ProbedCard(winapp::CardProbe& probe);

// The probe for the configured backend: the simulated machine, the host's
// ports, or (backend "none") a card that never answers.
std::unique_ptr<winapp::CardProbe> MakeCardProbe(const config::Config& config, clock::Clock& clock);

}  // namespace orv::orvwin
