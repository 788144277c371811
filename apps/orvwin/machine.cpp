/*
 * Declares the [win] settings beside the core and simulator keys, and later sets up the Windows
 * layer from the values read. The configuration given to ApplyWinConfig must come from WinSchema's
 * keys: its conversions rely on the ranges, choices and version check declared there. The settings
 * go to the layer itself, not to an object the caller holds, so they are applied before the
 * program starts.
 */
#include "machine.h"

#include "sim/machine.h"
#include "win/gdi.h"
#include "win/kernel/global_memory.h"
#include "win/kernel/system.h"
#include "win/system.h"

#include <charconv>

namespace orv::orvwin {

using config::Key;
using config::Kind;

config::Schema WinSchema()
{
    config::Schema s = config::Schema::core();
    sim::addSimKeys(s);
    s.add(Key{.section = "win", .name = "windir", .kind = Kind::String, .defaultValue = std::string(),
              .flag = "--windir", .help = "Windows directory (default: a per-user data folder)"});
    s.add(Key{.section = "win", .name = "display", .kind = Kind::Choice, .defaultValue = std::string("truecolour"),
              .flag = "--display", .help = "screen format",
              .choices = {"truecolour", "palette", "planar", "hicolour"}});
    // The upper limit is the largest DWORD, so the cast in ApplyWinConfig cannot cut the value
    // short.
    s.add(Key{.section = "win", .name = "free_memory", .kind = Kind::Integer,
              .defaultValue = int64_t{win::kDefaultGlobalHeapBytes}, .flag = "--free-memory",
              .help = "free global memory in bytes", .min = 0, .max = 0xFFFFFFFFLL});
    s.add(Key{.section = "win", .name = "version", .kind = Kind::String, .defaultValue = std::string("3.10"),
              .flag = "--windows-version", .help = "Windows version, major.minor"});
    s.add(Key{.section = "win", .name = "mode", .kind = Kind::Choice, .defaultValue = std::string("enhanced"),
              .flag = "--windows-mode", .help = "Windows mode", .choices = {"enhanced", "standard"}});
    // 0 is a real setting, a full drive, so the value for "not set" has to lie below it.
    s.add(Key{.section = "win", .name = "drive_free", .kind = Kind::Integer, .defaultValue = int64_t{-1},
              .flag = "--drive-free", .help = "free bytes on the Windows directory's drive (-1: the host's figure)",
              .min = -1, .max = 0xFFFFFFFFLL});
    s.add(Key{.section = "win", .name = "screen_width", .kind = Kind::Integer, .defaultValue = int64_t{1024},
              .flag = "--screen-width", .help = "screen width in pixels", .min = 640, .max = 4096});
    s.add(Key{.section = "win", .name = "screen_height", .kind = Kind::Integer, .defaultValue = int64_t{768},
              .flag = "--screen-height", .help = "screen height in pixels", .min = 480, .max = 4096});
    // Both parts are whole numbers, not a decimal fraction: "3.10" is major 3, minor 10, and "3.1"
    // is minor 1. Each must fit a byte, so "256.0" is refused, as are "3" and ".10".
    s.addCheck([](const config::Config& c) -> std::optional<std::string> {
        const std::string& v = c.string("win", "version");
        const size_t dot = v.find('.');
        int major = 0, minor = 0;
        // The test for a missing dot comes first, because the parsing after it uses the dot's
        // position as a pointer offset.
        if (dot == std::string::npos ||
            std::from_chars(v.data(), v.data() + dot, major).ec != std::errc() ||
            std::from_chars(v.data() + dot + 1, v.data() + v.size(), minor).ec != std::errc() || major < 1 ||
            major > 255 || minor < 0 || minor > 255)
            return "[win] version = " + v + ": allowed: major.minor, such as 3.10";
        return std::nullopt;
    });
    return s;
}

void ApplyWinConfig(const config::Config& c)
{
    // With an empty value the layer keeps its own choice of directory.
    if (const std::string& dir = c.string("win", "windir"); !dir.empty())
        win::SetWindowsDirectory(dir);
    const std::string& display = c.string("win", "display");
    win::ScreenSettings screen;
    // "truecolour" has no test of its own and is the result when none of the others match.
    screen.format = display == "palette"  ? win::ScreenFormat::Palette
                    : display == "planar" ? win::ScreenFormat::Planar
                    : display == "hicolour" ? win::ScreenFormat::HiColour
                                            : win::ScreenFormat::TrueColour;
    screen.width = static_cast<int>(c.integer("win", "screen_width"));
    screen.height = static_cast<int>(c.integer("win", "screen_height"));
    win::SetScreen(screen);
    win::currentGlobalHeap().setLimit(static_cast<win::DWORD>(c.integer("win", "free_memory")));
    const std::string& v = c.string("win", "version");
    // No test for a missing dot is needed, since the check in WinSchema has already refused such a
    // version.
    const size_t dot = v.find('.');
    int major = 3, minor = 10;
    std::from_chars(v.data(), v.data() + dot, major);
    std::from_chars(v.data() + dot + 1, v.data() + v.size(), minor);
    win::SetWindowsVersion(static_cast<win::BYTE>(major), static_cast<win::BYTE>(minor));
    // These three are set in either mode; the next line adds exactly one of enhanced and standard.
    win::DWORD flags = win::WF_PMODE | win::WF_CPU386 | win::WF_80x87;
    flags |= c.string("win", "mode") == "enhanced" ? win::WF_ENHANCED : win::WF_STANDARD;
    win::SetWinFlags(flags);
    // -1 skips the call, so the host's figure stays in use, while 0 is passed on.
    if (const int64_t free = c.integer("win", "drive_free"); free >= 0)
        win::SetDriveFreeBytes(static_cast<uint64_t>(free));
}

}  // namespace orv::orvwin
