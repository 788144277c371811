// The configuration of an orvwin run: the core keys, the simulator's keys,
// and the Windows the program sees ([win] keys), applied to the layer.
#pragma once

#include "config/config.h"

namespace orv::orvwin {

config::Schema WinSchema();
// Sets the Windows directory, screen, memory, version, mode and drive figures.
void ApplyWinConfig(const config::Config& config);

}  // namespace orv::orvwin
