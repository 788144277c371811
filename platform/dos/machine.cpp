/*
 * Describes the emulated PC and builds that description from the configuration. addMachineKeys()
 * declares the options of the "dos" section with defaults and ranges, and machineFromConfig()
 * later reads the same keys into a MachineSpec, so a key renamed in one must be renamed in the
 * other. The adapter table serves the name lookups as well as the list of choices, and
 * defaultDriveFolder() supplies the folders for both the defaults and the options.
 */
#include "machine.h"

#include "config/config.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace orv::dos {

namespace {

// A new adapter needs an entry here and a larger array size. Being in the table makes it a valid
// choice for the option, and the spelling must match exactly because the lookup is case-sensitive.
constexpr std::array<std::pair<const char*, Adapter>, 12> kAdapterNames{{
    {"none", Adapter::None},
    {"ega", Adapter::Ega},
    {"vga", Adapter::Vga},
    {"mcga", Adapter::Mcga},
    {"vesa", Adapter::Vesa},
    {"vesa4k", Adapter::VesaGran4k},
    {"paradise", Adapter::Paradise},
    {"genoa", Adapter::Genoa},
    {"trident", Adapter::Trident},
    {"tseng3000", Adapter::Tseng3000},
    {"tseng4000", Adapter::Tseng4000},
    {"video7", Adapter::Video7},
}};

}  // namespace

std::string adapterName(Adapter adapter)
{
    for (const auto& [name, a] : kAdapterNames)
        if (a == adapter)
            return name;
    return "none";
}

std::optional<Adapter> adapterFromName(const std::string& name)
{
    for (const auto& [n, a] : kAdapterNames)
        if (name == n)
            return a;
    return std::nullopt;
}

// Only builds the path and creates nothing. With XDG_DATA_HOME unset or empty and HOME=/home/u,
// 'C' gives /home/u/.local/share/orv/dos/c. The letter must be upper case for the conversion to
// work.
std::filesystem::path defaultDriveFolder(char letter)
{
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        base = std::filesystem::temp_directory_path();
    return base / "orv" / "dos" / std::string(1, static_cast<char>(letter - 'A' + 'a'));
}

MachineSpec MachineSpec::defaults()
{
    MachineSpec m;
    m.drives.push_back({.letter = 'A', .root = defaultDriveFolder('A'), .floppy = true});
    // B: has no folder of its own; aliasOf leads to A:, as on a DOS machine with a single floppy
    // drive.
    m.drives.push_back({.letter = 'B', .floppy = true, .aliasOf = 'A'});
    m.drives.push_back({.letter = 'C', .root = defaultDriveFolder('C')});
    return m;
}

// Has to run before the command line or a configuration file is read against the schema, since
// those can only set keys that it knows.
void addMachineKeys(config::Schema& s)
{
    using config::Kind;
    std::vector<std::string> adapters;
    for (const auto& [name, a] : kAdapterNames)
        adapters.emplace_back(name);
    s.add({.section = "dos",
           .name = "adapter",
           .kind = Kind::Choice,
           .defaultValue = std::string("vga"),
           .flag = "--adapter",
           .help = "display adapter of the emulated PC",
           .choices = adapters});
    s.add({.section = "dos",
           .name = "vesa_bios",
           .kind = Kind::Boolean,
           .defaultValue = false,
           .flag = "--vesa-bios",
           .help = "the chipset board's BIOS also offers the VESA extension"});
    s.add({.section = "dos",
           .name = "cpu",
           .kind = Kind::Choice,
           .defaultValue = std::string("386"),
           .flag = "--cpu",
           .help = "processor class",
           .choices = {"8086", "286", "386"}});
    s.add({.section = "dos",
           .name = "far_heap",
           .kind = Kind::Integer,
           .defaultValue = int64_t{560 * 1024},
           .flag = "--far-heap",
           .help = "free far heap in bytes",
           .min = 0,
           .max = 640 * 1024});
    // The key is positive but the flag is negative: a configuration file says ems = false, while
    // --no-ems takes no value and stores the switchValue, false. The mouse and floppy_ready keys
    // work the same way.
    s.add({.section = "dos",
           .name = "ems",
           .kind = Kind::Boolean,
           .defaultValue = true,
           .flag = "--no-ems",
           .help = "no expanded memory driver",
           .switchValue = config::Value{false}});
    // The default of 128 pages is 2 MB and the limit of 2048 is 32 MB; both fit the 16-bit page
    // count in MachineSpec.
    s.add({.section = "dos",
           .name = "ems_pages",
           .kind = Kind::Integer,
           .defaultValue = int64_t{128},
           .flag = "--ems-pages",
           .help = "16 KB pages of expanded memory",
           .min = 0,
           .max = 2048});
    s.add({.section = "dos",
           .name = "mouse",
           .kind = Kind::Boolean,
           .defaultValue = true,
           .flag = "--no-mouse",
           .help = "no mouse driver",
           .switchValue = config::Value{false}});
    // The environment is read here, when the key is added, so later changes to HOME or
    // XDG_DATA_HOME do not move the default.
    s.add({.section = "dos",
           .name = "drive_c",
           .kind = Kind::String,
           .defaultValue = defaultDriveFolder('C').string(),
           .flag = "--drive-c",
           .help = "host folder of drive C:"});
    s.add({.section = "dos",
           .name = "drive_a",
           .kind = Kind::String,
           .defaultValue = defaultDriveFolder('A').string(),
           .flag = "--drive-a",
           .help = "host folder of floppy drive A: (B: is its alias); empty: no floppy"});
    s.add({.section = "dos",
           .name = "drive_d",
           .kind = Kind::String,
           .defaultValue = std::string(),
           .flag = "--drive-d",
           .help = "host folder of drive D:; empty: none"});
    s.add({.section = "dos",
           .name = "floppy_protected",
           .kind = Kind::Boolean,
           .defaultValue = false,
           .flag = "--floppy-protected",
           .help = "the disk in A: is write-protected"});
    s.add({.section = "dos",
           .name = "floppy_ready",
           .kind = Kind::Boolean,
           .defaultValue = true,
           .flag = "--no-floppy",
           .help = "no disk in drive A:",
           .switchValue = config::Value{false}});
}

MachineSpec machineFromConfig(const config::Config& c)
{
    MachineSpec m;
    m.adapter = adapterFromName(c.string("dos", "adapter")).value_or(Adapter::Vga);
    m.vesaBios = c.boolean("dos", "vesa_bios");
    const std::string& cpu = c.string("dos", "cpu");
    // Any value other than "8086" and "286" selects the 386, which is also the default.
    m.cpu = cpu == "8086" ? CpuClass::I8086 : cpu == "286" ? CpuClass::I286 : CpuClass::I386;
    // The range declared for the key, 0 to 655360, makes the narrowing from a 64-bit integer
    // lossless.
    m.farHeapBytes = static_cast<uint32_t>(c.integer("dos", "far_heap"));
    m.emsPresent = c.boolean("dos", "ems");
    m.emsPages = static_cast<uint16_t>(c.integer("dos", "ems_pages"));
    m.mousePresent = c.boolean("dos", "mouse");
    // An empty folder removes both floppy letters, because B: would have no A: to refer to. With
    // the defaults the list is A:, B:, C:; with drive_a empty it starts at C:.
    if (const std::string& a = c.string("dos", "drive_a"); !a.empty()) {
        // Write protection and readiness are set on A: alone, as B: only names it. The key says
        // whether a disk is present, so it is inverted for notReady.
        m.drives.push_back({.letter = 'A',
                            .root = a,
                            .floppy = true,
                            .writeProtected = c.boolean("dos", "floppy_protected"),
                            .notReady = !c.boolean("dos", "floppy_ready")});
        m.drives.push_back({.letter = 'B', .floppy = true, .aliasOf = 'A'});
    }
    m.drives.push_back({.letter = 'C', .root = c.string("dos", "drive_c")});
    if (const std::string& d = c.string("dos", "drive_d"); !d.empty())
        m.drives.push_back({.letter = 'D', .root = d});
    return m;
}

}  // namespace orv::dos
