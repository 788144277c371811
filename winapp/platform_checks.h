// The start-up checks of the platform: enhanced mode, Windows 3.0 or later,
// 2 MB of free memory, and a warning when the Windows directory's drive has
// less than 4 MB free.
#pragma once

#include <string>

namespace orv::winapp {

// Runs the checks in order; a failing one has shown its alert and gives
// false. Low disk space only warns.
bool RunPlatformChecks();

// The drive letter of a Windows directory: the letter of "X:..." paths,
// else C (the host's file system stands for drive C).
char DriveLetterOf(const std::string& dir);

}  // namespace orv::winapp
