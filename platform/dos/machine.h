// What the emulated PC of the DOS program looks like: processor class, free
// far heap, expanded memory, drives, display adapter and mouse.
//
// The values come from the machine configuration ([dos] keys added to a
// copy of the core schema) or are filled in directly by tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orv::config {
class Schema;
class Config;
}  // namespace orv::config

namespace orv::dos {

enum class CpuClass { I8086, I286, I386 };

// One display adapter per run. VesaGran4k is a VESA BIOS whose 640x480 mode
// has a 4 KB window granularity.
enum class Adapter {
    None,
    Ega,
    Vga,
    Mcga,
    Vesa,
    VesaGran4k,
    Paradise,
    Genoa,
    Trident,
    Tseng3000,
    Tseng4000,
    Video7,
};

struct DriveSpec {
    char letter = 'C';
    std::filesystem::path root;  // host folder; empty for an alias
    bool floppy = false;
    bool writeProtected = false;
    bool notReady = false;
    bool generalFailure = false;  // every access fails with "general failure"
    // Another letter of the same device (B: of a one-floppy machine).
    std::optional<char> aliasOf;
    // Bytes the drive holds in all; free space is this less what its files
    // use. Unset: the host file system's free space (capped at 2 GB).
    std::optional<uint64_t> capacityBytes;
};

struct MachineSpec {
    CpuClass cpu = CpuClass::I386;
    uint32_t farHeapBytes = 560 * 1024;
    bool emsPresent = true;
    uint16_t emsPages = 128;  // 2 MB
    uint8_t emsVersion = 0x40;  // BCD, as function 46h reports it
    Adapter adapter = Adapter::Vga;
    // A chipset board whose BIOS also carries the VESA extension.
    bool vesaBios = false;
    bool mousePresent = true;
    std::vector<DriveSpec> drives;
    char currentDrive = 'C';

    // Default drives: C: a per-user folder, A: a floppy folder, B: its alias.
    static MachineSpec defaults();
};

// Adds the [dos] keys and their command-line overrides (--adapter, --cpu,
// --far-heap, --no-ems, --no-mouse, ...) to a schema.
void addMachineKeys(config::Schema& schema);
MachineSpec machineFromConfig(const config::Config& config);

std::string adapterName(Adapter adapter);
std::optional<Adapter> adapterFromName(const std::string& name);

// Per-user folder that holds the default drive folders.
std::filesystem::path defaultDriveFolder(char letter);

}  // namespace orv::dos
