// The application-wide state of the shell, one instance for the run.
#pragma once

#include "win/kernel/global_memory.h"

#include <cstdint>

namespace orv::winapp {

struct CascadePosition {
    int count = 1;
    int x = 3;
    int y = 3;
};

struct ShellState {
    uint8_t* prefs = nullptr;  // the locked 959-byte preferences block
    win::HGLOBAL prefsHandle = 0;
    int displayKind = 0;
    bool demo = false;
    bool inactive = false;
    bool activatedOnce = false;
    bool closing = false;
    bool settle = false;
    int sourceState = 0;
    CascadePosition cascade;
};

ShellState& shell();

}  // namespace orv::winapp
