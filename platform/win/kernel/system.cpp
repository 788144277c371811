/*
 * Answers questions about the system from one static SystemState, which the setters change for the
 * whole process. Directories not set explicitly are derived from the environment. GetTempFileName
 * builds names in TempDirectory and, unless given a number, claims one by creating the file;
 * MakeTempFile wraps it with an optional result.
 */
#include "win/kernel/system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "clock/clock.h"

namespace orv::win {

namespace {

struct SystemState {
    BYTE major = 3;
    BYTE minor = 10;
    DWORD winFlags = WF_PMODE | WF_CPU386 | WF_ENHANCED | WF_80x87;
    std::optional<std::filesystem::path> windowsDir;
    std::optional<std::filesystem::path> tempDir;
};

SystemState& state()
{
    static SystemState s;
    return s;
}

// Tries XDG_DATA_HOME, then HOME, then the temporary directory. A variable that is set but empty
// counts as missing.
std::filesystem::path defaultWindowsDirectory()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "orvwin";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "orvwin";
    std::error_code ec;
    return std::filesystem::temp_directory_path(ec) / "orvwin";
}

}  // namespace

DWORD GetVersion()
{
    const DWORD dos = 0x0500;
    // For version 3.10 this gives 0x05000A03: DOS in the high word, then minor, then major in the
    // lowest byte.
    return (dos << 16) | (DWORD{state().minor} << 8) | state().major;
}

void SetWindowsVersion(BYTE major, BYTE minor)
{
    state().major = major;
    state().minor = minor;
}

DWORD GetWinFlags() { return state().winFlags; }
void SetWinFlags(DWORD flags) { state().winFlags = flags; }

std::filesystem::path WindowsDirectory()
{
    auto& s = state();
    // The default is worked out once and kept, so later changes to the environment have no effect.
    if (!s.windowsDir)
        s.windowsDir = defaultWindowsDirectory();
    std::error_code ec;
    // Runs on every call, so a deleted directory comes back. Errors are dropped, and the path is
    // returned even if it could not be created.
    std::filesystem::create_directories(*s.windowsDir, ec);
    return *s.windowsDir;
}

void SetWindowsDirectory(const std::filesystem::path& dir)
{
    state().windowsDir = dir;
}

UINT GetWindowsDirectory(char* buffer, UINT size)
{
    const std::string dir = WindowsDirectory().string();
    const UINT length = static_cast<UINT>(dir.size());
    // The terminator needs a place too: a path of 10 characters takes a buffer of 11.
    if (!buffer || size <= length)
        return length + 1;
    std::memcpy(buffer, dir.c_str(), length + 1);
    return length;
}

std::filesystem::path TempDirectory()
{
    auto& s = state();
    if (s.tempDir)
        return *s.tempDir;
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : dir;
}

void SetTempDirectory(const std::filesystem::path& dir)
{
    state().tempDir = dir;
}

// Returns the number used in the name, or 0 on failure. The out buffer must have room for kMaxPath
// characters.
UINT GetTempFileName(BYTE, const char* prefix, UINT unique, char* out)
{
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
    const std::filesystem::path dir = TempDirectory();
    auto nameFor = [&](UINT number) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "%04X.TMP", number & 0xFFFFu);
        return (dir / ("~" + pre + tail)).string();
    };
    auto put = [&](const std::string& path) {
        if (path.size() >= kMaxPath)
            return false;
        std::memcpy(out, path.c_str(), path.size() + 1);
        return true;
    };

    if (unique != 0)
        return put(nameFor(unique)) ? (unique & 0xFFFFu) : 0;

    // The tick count alone repeats within a millisecond (and always on the
    // virtual clock), so every call also moves on from the last number.
    static UINT calls = 0;
    UINT number = (clock::current().tickCountMs() + calls++) & 0xFFFFu;
    // At most 65536 steps visit each 16-bit number once, wrapping from 0xFFFF to 0, which is
    // skipped because it would read as failure.
    for (UINT tries = 0; tries < 0x10000u; ++tries, number = (number + 1) & 0xFFFFu) {
        if (number == 0)
            continue;
        const std::string path = nameFor(number);
        // O_EXCL makes the check and the creation one step, so two processes cannot both claim the
        // same name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::close(fd);
            // If the path is too long for the caller's buffer, the new file is removed again,
            // since nobody would learn its name.
            if (put(path))
                return number;
            ::unlink(path.c_str());
            return 0;
        }
        // Only a name already taken is worth another try; other errors end the search.
        if (errno != EEXIST)
            return 0;
    }
    return 0;
}

// On success the file exists and is empty, and it stays until the caller removes it.
std::optional<std::filesystem::path> MakeTempFile(const std::string& prefix)
{
    char out[kMaxPath];
    if (GetTempFileName(0, prefix.c_str(), 0, out) == 0)
        return std::nullopt;
    return std::filesystem::path(out);
}

}  // namespace orv::win
