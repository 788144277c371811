/*
 * Decides whether the program may start by testing mode, version and memory in turn, stopping at
 * the first failure. Disk space is looked at last and can only warn.
 */
#include "platform_checks.h"

#include "alerts.h"
#include "win/kernel/global_memory.h"
#include "win/kernel/system.h"
#include "win/system.h"

#include <cctype>

namespace orv::winapp {

using namespace win;

char DriveLetterOf(const std::string& dir)
{
    // Both the letter and the colon are needed: "c:\windows" gives C, and so does "/windows".
    if (dir.size() >= 2 && dir[1] == ':' && std::isalpha(static_cast<unsigned char>(dir[0])))
        return static_cast<char>(std::toupper(static_cast<unsigned char>(dir[0])));
    return 'C';
}

bool RunPlatformChecks()
{
    if (!(GetWinFlags() & WF_ENHANCED)) {
        AlertHand(4028, nullptr);
        return false;
    }
    if ((GetVersion() & 0xFF) < 3) {
        AlertHand(4030, nullptr);
        return false;
    }
    if ((GetFreeSpace(0) >> 16) < 0x20) {
        AlertHand(4029, nullptr);
        return false;
    }
    char dir[255];
    const UINT n = GetWindowsDirectory(dir, sizeof dir);
    if (n == 0 || n >= sizeof dir)
        return false;
    const char letter = DriveLetterOf(dir);
    DiskFree free;
    // Drives are numbered from A = 1, so 'C' (0x43) less 0x40 is 3. When the query fails, the
    // warning is skipped.
    if (GetDiskFree(letter - 0x40, free)) {
        const DWORD bytes = free.availableClusters * free.sectorsPerCluster * free.bytesPerSector;
        if ((bytes >> 16) < 0x40)
            AlertAsteriskText(4022, nullptr, std::string(1, letter), std::nullopt);
    }
    return true;
}

}  // namespace orv::winapp
