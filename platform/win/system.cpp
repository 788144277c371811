/*
 * Answers free-disk-space queries and runs a size-limited heap on top of malloc. Each service
 * keeps its state in a function-local static that no lock guards. The disk figure comes from the
 * host until a fixed one is set; the heap books each block's size so that deleting it can give the
 * bytes back.
 */
#include "system.h"

#include "except.h"

#include <sys/statvfs.h>

#include <cstdlib>
#include <map>
#include <algorithm>

namespace orv::win {

namespace {

// With fixed set, an empty bytes means the query fails; with fixed clear, bytes is not looked at.
struct DriveState {
    bool fixed = false;
    std::optional<uint64_t> bytes;
};
DriveState& drive()
{
    static DriveState d;
    return d;
}

DiskFree fromBytes(uint64_t bytes)
{
    // Clusters of 8 sectors of 512 bytes, as DOS reports a hard disk; a
    // figure that is no whole number of clusters is given byte by byte so
    // that the product is exactly the configured figure.
    bytes = std::min<uint64_t>(bytes, 0xFFFFFFFFu);
    // 8192 bytes become 2 clusters of 8 x 512, while 5000 bytes become 5000 clusters of 1 x 1. The
    // capped figure 0xFFFFFFFF takes the second way and still fits a DWORD.
    DiskFree f;
    if (bytes % 4096 == 0) {
        f.sectorsPerCluster = 8;
        f.bytesPerSector = 512;
        f.availableClusters = static_cast<DWORD>(bytes / 4096);
    } else {
        f.sectorsPerCluster = 1;
        f.bytesPerSector = 1;
        f.availableClusters = static_cast<DWORD>(bytes);
    }
    return f;
}

struct LocalHeap {
    size_t limit = kDefaultLocalHeapBytes;
    size_t used = 0;
    std::map<void*, size_t> blocks;
};
LocalHeap& localHeap()
{
    static LocalHeap h;
    return h;
}

}  // namespace

bool GetDiskFree(int driveNumber, DiskFree& out)
{
    if (driveNumber < 1 || driveNumber > 26)
        return false;
    const DriveState& d = drive();
    if (d.fixed) {
        if (!d.bytes)
            return false;
        out = fromBytes(*d.bytes);
        return true;
    }
    struct statvfs st {};
    if (::statvfs(WindowsDirectory().c_str(), &st) != 0)
        return false;
    out = fromBytes(static_cast<uint64_t>(st.f_bavail) * st.f_frsize);
    return true;
}

void SetDriveFreeBytes(std::optional<uint64_t> bytes)
{
    drive().fixed = true;
    drive().bytes = bytes;
}

void UseHostDriveFree() { drive() = DriveState{}; }

void* LocalNew(size_t bytes)
{
    LocalHeap& h = localHeap();
    // used never exceeds limit, so the subtraction cannot wrap.
    if (bytes == 0 || bytes > h.limit - h.used)
        AfxThrowMemoryException();
    void* p = std::malloc(bytes);
    if (!p)
        AfxThrowMemoryException();
    h.blocks[p] = bytes;
    h.used += bytes;
    return p;
}

void LocalDelete(void* block)
{
    LocalHeap& h = localHeap();
    const auto it = h.blocks.find(block);
    // Null or a pointer LocalNew did not hand out is ignored.
    if (it == h.blocks.end())
        return;
    h.used -= it->second;
    h.blocks.erase(it);
    std::free(block);
}

size_t LocalFreeBytes() { return localHeap().limit - localHeap().used; }

void SetLocalHeapBytes(size_t bytes)
{
    LocalHeap& h = localHeap();
    // With 1000 bytes in use, a request for 500 sets the limit to 1000 and leaves nothing free.
    h.limit = std::max(bytes, h.used);
}

}  // namespace orv::win
