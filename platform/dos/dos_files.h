// The DOS file, directory and drive services (INT 21h) as the DOS program
// uses them, over host folders: one folder per drive letter.
//
// Names are 8.3 and matched without regard to case; host entries whose
// names are not valid 8.3 names are invisible. A path never reaches outside
// its drive's folder: ".." stops at the root and symbolic links that lead
// out are refused. Drives can be write-protected, not ready or failing, and
// then raise the critical error through the installed handler, whose answer
// (ignore, retry, abort, fail) is carried out as DOS does.
#pragma once

#include "machine.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orv::clock {
class Clock;
}

namespace orv::dos {

// Error codes as INT 21h returns them in AX with the carry set.
enum class DosError : uint16_t {
    None = 0x00,
    InvalidFunction = 0x01,
    FileNotFound = 0x02,
    PathNotFound = 0x03,
    TooManyOpenFiles = 0x04,
    AccessDenied = 0x05,
    InvalidHandle = 0x06,
    InvalidDrive = 0x0F,
    CurrentDirectory = 0x10,
    NoMoreFiles = 0x12,
    FileExists = 0x50,
    FailOnCritical = 0x53,  // the critical-error handler answered "fail"
};

// Critical-error codes as DOS passes them to the INT 24h handler (low byte of DI).
enum class CriticalCode : uint8_t {
    WriteProtected = 0x00,
    UnknownUnit = 0x01,
    DriveNotReady = 0x02,
    GeneralFailure = 0x0C,
};

enum class CriticalAction : uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };

struct CriticalError {
    CriticalCode code;
    bool diskDevice = true;
    uint8_t drive = 0;  // 0 = A:
    bool writing = false;
};

struct CriticalReply {
    CriticalAction action = CriticalAction::Fail;
    // With Fail: the error the interrupted call returns. A run-time library
    // handler that "returns to the program" picks its own code here.
    uint16_t errorCode = static_cast<uint16_t>(DosError::FailOnCritical);
};

using CriticalHandler = std::function<CriticalReply(const CriticalError&)>;

// The handler answered Abort: DOS ends the program.
class ProgramAborted : public std::runtime_error {
public:
    ProgramAborted() : std::runtime_error("program aborted from the critical-error handler") {}
};

namespace attr {
inline constexpr uint8_t ReadOnly = 0x01;
inline constexpr uint8_t Hidden = 0x02;
inline constexpr uint8_t System = 0x04;
inline constexpr uint8_t Volume = 0x08;
inline constexpr uint8_t Directory = 0x10;
inline constexpr uint8_t Archive = 0x20;
}  // namespace attr

// The disk transfer area of find first / find next.
struct FindData {
    uint8_t attrib = 0;
    uint16_t time = 0;  // DOS packed time and date
    uint16_t date = 0;
    uint32_t size = 0;
    char name[13] = {};
    // Search state (the reserved part of the DTA).
    std::shared_ptr<const std::vector<FindData>> rest;
    size_t next = 0;
};

struct DiskFree {
    uint16_t sectorsPerCluster = 0;
    uint16_t freeClusters = 0;
    uint16_t bytesPerSector = 512;
    uint16_t totalClusters = 0;
    uint64_t freeBytes() const { return uint64_t{sectorsPerCluster} * bytesPerSector * freeClusters; }
};

namespace open_mode {
inline constexpr uint8_t Read = 0;
inline constexpr uint8_t Write = 1;
inline constexpr uint8_t ReadWrite = 2;
}  // namespace open_mode

enum class SeekFrom : uint8_t { Start = 0, Current = 1, End = 2 };

class DosFiles {
public:
    DosFiles(const std::vector<DriveSpec>& drives, char currentDrive, clock::Clock& clock);
    ~DosFiles();
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    // --- drives and directories
    // Function 0Eh: returns the number of drive letters (LASTDRIVE).
    uint8_t setCurrentDrive(uint8_t drive);  // 0 = A:
    uint8_t currentDrive() const { return current_; }  // function 19h
    bool driveExists(uint8_t drive) const;
    // IOCTL 440Eh: 0 when the drive has one letter, else the letter (1 = A:)
    // last used for its device.
    DosError logicalDriveMap(uint8_t drive1, uint8_t& letter);
    // Function 47h: the current directory without drive and leading
    // backslash. drive1: 0 default, 1 = A:.
    DosError currentDirectory(uint8_t drive1, std::string& out);
    DosError changeDirectory(std::string_view path);
    DosError makeDirectory(std::string_view path);
    DosError removeDirectory(std::string_view path);
    // Function 36h. Fails only with InvalidDrive (or a critical error).
    DosError diskFree(uint8_t drive1, DiskFree& out);

    // --- files
    DosError create(std::string_view path, uint8_t attributes, uint16_t& handle);
    DosError open(std::string_view path, uint8_t mode, uint16_t& handle);
    DosError close(uint16_t handle);
    DosError read(uint16_t handle, void* buffer, uint16_t count, uint16_t& got);
    // A count of 0 truncates the file at the current position. On a full
    // disk fewer bytes are written and no error is returned. Handles 1 and
    // 2 write to the console.
    DosError write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& written);
    DosError seek(uint16_t handle, int32_t offset, SeekFrom from, uint32_t& position);
    DosError remove(std::string_view path);
    DosError rename(std::string_view from, std::string_view to);
    DosError fileAttributes(std::string_view path, uint8_t& attributes);
    // Function 57h.
    DosError fileTime(uint16_t handle, uint16_t& time, uint16_t& date);
    DosError setFileTime(uint16_t handle, uint16_t time, uint16_t date);

    DosError findFirst(std::string_view pattern, uint8_t attributes, FindData& dta);
    DosError findNext(FindData& dta);

    // --- date and time of day (functions 2Ah and 2Ch), from the machine's clock
    struct Date {
        uint16_t year;
        uint8_t month, day, weekday;  // weekday 0 = Sunday
    };
    struct Time {
        uint8_t hour, minute, second, hundredths;
    };
    Date date() const;
    Time time() const;

    // --- console and critical errors
    // Function 09h: writes up to the first '$'.
    void printString(std::string_view text);
    // Function 02h: writes one character.
    void putChar(char c);
    const std::string& console() const { return console_; }
    // Everything written to the console, as it is written (a copy for the host).
    void setConsoleSink(std::function<void(std::string_view)> sink) { consoleSink_ = std::move(sink); }
    // The console device's screen: each character in turn (the BIOS teletype).
    void setConsoleDevice(std::function<void(char)> device) { consoleDevice_ = std::move(device); }
    void setCriticalHandler(CriticalHandler handler) { critical_ = std::move(handler); }

    // The machine's side: change a drive's condition (a floppy inserted,
    // its tab moved) while the program runs.
    void setDriveCondition(char letter, bool writeProtected, bool notReady, bool generalFailure = false);
    size_t openHandles() const;

    // 8.3 name tools, used by the services and useful to their tests.
    static bool validName83(std::string_view name);
    // FCB form: 11 characters, name padded to 8, extension to 3, '*' as '?'.
    static std::string fcbPattern(std::string_view pattern);
    static bool matches83(std::string_view pattern, std::string_view name);

private:
    struct Device;
    struct Drive;
    struct Handle;
    struct Resolved;

    Drive* drive(uint8_t index);
    DosError resolve(std::string_view path, Resolved& out, bool wantParentOnly);
    // Raises the critical error while the device has a problem; returns
    // None to go on, or the error to return.
    DosError check(Drive& d, bool writing, bool& ignored);
    // resolve, then check the drive: the start of every path service.
    DosError prepare(std::string_view path, Resolved& r, bool parentOnly, bool writing, bool& ignored);
    Handle* handle(uint16_t h);
    void consoleWrite(std::string_view s);
    uint16_t packTime(int64_t seconds, uint16_t& date) const;

    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<std::unique_ptr<Drive>> drives_;
    std::vector<std::unique_ptr<Handle>> handles_;
    uint8_t current_ = 2;
    clock::Clock& clock_;
    std::string console_;
    std::function<void(std::string_view)> consoleSink_;
    std::function<void(char)> consoleDevice_;
    CriticalHandler critical_;
};

}  // namespace orv::dos
