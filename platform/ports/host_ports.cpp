// Real port access on x86 Linux. Elsewhere the backend exists but refuses
// to open, so executables can report it uniformly.
#include "ports/ports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#define ORV_HOST_PORTS 1
#include <sys/io.h>
#include <unistd.h>
#else
// Defined as 0 rather than left undefined, because supported() uses the macro as a value as well
// as in #if.
#define ORV_HOST_PORTS 0
#endif

namespace orv::ports {

#if ORV_HOST_PORTS
namespace {

// Looks for the effective capability mask in /proc/self/status and tests one bit of it. When the
// file cannot be opened or has no such line, being effective user root decides instead.
bool hasRawIoCapability()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return geteuid() == 0;
    char line[256];
    unsigned long long caps = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        // Gives 1 only when the literal prefix matched and a hex number followed; the other lines
        // give 0 and are passed over.
        if (std::sscanf(line, "CapEff: %llx", &caps) == 1) {
            found = true;
            break;
        }
    }
    std::fclose(f);
    if (!found)
        return geteuid() == 0;
    constexpr int kCapSysRawio = 17;
    // A mask of 20000h has just bit 17 set, so shifting it down by 17 leaves 1.
    return (caps >> kCapSysRawio) & 1;
}

}  // namespace
#endif

bool HostPorts::supported()
{
    return ORV_HOST_PORTS != 0;
}

std::string HostPorts::describeFailure(uint16_t base, int error)
{
    char msg[256];
    if (error == EPERM || error == EACCES) {
        std::snprintf(msg, sizeof msg,
                      "no permission for I/O ports %03Xh-%03Xh: the real card needs root or the "
                      "CAP_SYS_RAWIO capability (or use --card sim)",
                      base, base + 15);
    } else {
        std::snprintf(msg, sizeof msg, "cannot reach I/O ports %03Xh-%03Xh: %s", base, base + 15,
                      std::strerror(error));
    }
    return msg;
}

std::string HostPorts::permissionProblem(uint16_t base)
{
#if ORV_HOST_PORTS
    // Checks the capability ioperm asks for (CAP_SYS_RAWIO, bit 17 of the
    // effective set) without enabling any port.
    if (hasRawIoCapability())
        return {};
    // No call has failed here; EPERM is passed in to select the permission text.
    return describeFailure(base, EPERM);
#else
    (void)base;
    return "real card access is only possible on x86 Linux (use --card sim)";
#endif
}

#if ORV_HOST_PORTS

HostPorts::HostPorts(uint16_t base) : base_(base)
{
    // Turns on the 16 ports from base for the calling thread. If it fails the constructor throws,
    // so the destructor does not run and nothing has to be taken back.
    if (ioperm(base, 16, 1) != 0)
        throw BusError(describeFailure(base, errno));
}

HostPorts::~HostPorts()
{
    ioperm(base_, 16, 0);
}

uint8_t HostPorts::in8(uint16_t port) { return inb(port); }
// The C library's outb and outw take the value first and the port second, the reverse of this
// interface.
void HostPorts::out8(uint16_t port, uint8_t value) { outb(value, port); }
uint16_t HostPorts::in16(uint16_t port) { return inw(port); }
void HostPorts::out16(uint16_t port, uint16_t value) { outw(value, port); }
// Reads the same port again for each word; only the destination advances.
void HostPorts::ins16(uint16_t port, uint16_t* dst, size_t count) { insw(port, dst, static_cast<unsigned long>(count)); }

#else

// This variant always throws, so no object comes to exist and the members below only complete the
// PortIo interface.
HostPorts::HostPorts(uint16_t base) : base_(base)
{
    throw BusError(permissionProblem(base));
}

HostPorts::~HostPorts() = default;
uint8_t HostPorts::in8(uint16_t) { return 0xFF; }
void HostPorts::out8(uint16_t, uint8_t) {}
uint16_t HostPorts::in16(uint16_t) { return 0xFFFF; }
void HostPorts::out16(uint16_t, uint16_t) {}
void HostPorts::ins16(uint16_t, uint16_t* dst, size_t count) { std::fill(dst, dst + count, uint16_t{0xFFFF}); }

#endif

}  // namespace orv::ports
