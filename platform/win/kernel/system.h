// System information and file-name services in the manner of the Windows 3.x
// KERNEL: the version and mode flags the start-up checks read, the Windows
// directory where the program keeps its files, and unique temporary names.
//
// Everything here is process-wide and settable, so that tests and the
// machine configuration can present any Windows the program must cope with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "win/kernel/global_memory.h"

namespace orv::win {

// GetWinFlags bits.
inline constexpr DWORD WF_PMODE = 0x0001;
inline constexpr DWORD WF_CPU286 = 0x0002;
inline constexpr DWORD WF_CPU386 = 0x0004;
inline constexpr DWORD WF_CPU486 = 0x0008;
inline constexpr DWORD WF_STANDARD = 0x0010;
inline constexpr DWORD WF_ENHANCED = 0x0020;
inline constexpr DWORD WF_80x87 = 0x0400;

// Low word: Windows major version in the low byte, minor in the high byte
// (3.10 is 0x0A03). High word: DOS version, major in the high byte.
// Default: Windows 3.10 on DOS 5.0.
DWORD GetVersion();
void SetWindowsVersion(BYTE major, BYTE minor);

// Default: protected enhanced mode on a 386 with a coprocessor.
DWORD GetWinFlags();
void SetWinFlags(DWORD flags);

// The Windows directory. Default: $XDG_DATA_HOME/orvwin, else
// ~/.local/share/orvwin, else a folder under the temporary directory;
// created when first asked for.
std::filesystem::path WindowsDirectory();
void SetWindowsDirectory(const std::filesystem::path& dir);
// Copies the Windows directory (no trailing separator) into `buffer`, zero
// terminated. Returns its length, or the size needed (with the terminator)
// when `size` is too small.
UINT GetWindowsDirectory(char* buffer, UINT size);

// Directory in which GetTempFileName makes its names. Default: the host's
// temporary directory.
std::filesystem::path TempDirectory();
void SetTempDirectory(const std::filesystem::path& dir);

// Win16 GetTempFileName: makes "<tempdir>/~PPPXXXX.TMP" from the first three
// characters of `prefix` and a four-digit hexadecimal number. With
// `unique` != 0 that number is used and no file is made. With `unique` == 0
// the number starts from the tick count and goes up until a file of that name
// can be created new; the file is created (empty) and left behind for the
// caller. `drive` is accepted and ignored (there are no drive letters).
// Writes the full path into `out` (at least kMaxPath bytes) and returns the
// number used, or 0 when no file could be made.
inline constexpr UINT kMaxPath = 260;
UINT GetTempFileName(BYTE drive, const char* prefix, UINT unique, char* out);

// The same for C++ callers: the path of a newly created empty file, or
// nothing.
std::optional<std::filesystem::path> MakeTempFile(const std::string& prefix);

}  // namespace orv::win
