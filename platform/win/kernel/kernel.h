// The Qt-free Windows KERNEL services: global memory, system information,
// file names and the shell hooks of the headless layers.
#pragma once

#include "win/kernel/global_memory.h"
#include "win/kernel/shell_hooks.h"
#include "win/kernel/system.h"
