// KERNEL-like services of this layer beside those of win/kernel: the free
// space of a drive (for the low-disk warning) and the program's local heap.
#pragma once

#include "winbase.h"

#include <cstddef>
#include <optional>
#include <string>

namespace orv::win {

// DOS "get disk free space" for a drive number (1 = A:). Returns false when
// the call fails. By default the figures come from the host file system of
// the Windows directory; SetDriveFreeBytes fixes them (nullopt: the call
// fails), for tests and the machine configuration.
struct DiskFree {
    DWORD availableClusters = 0;
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
};
bool GetDiskFree(int drive, DiskFree& out);
void SetDriveFreeBytes(std::optional<uint64_t> bytes);
void UseHostDriveFree();

// The local heap of the program's data segment (64 KB on Win16, shared with
// the stack and static data). LocalNew raises CMemoryException when the
// request does not fit, as the framework's operator new does.
inline constexpr size_t kDefaultLocalHeapBytes = 24 * 1024;
void* LocalNew(size_t bytes);
void LocalDelete(void* block);
size_t LocalFreeBytes();
void SetLocalHeapBytes(size_t bytes);

}  // namespace orv::win
