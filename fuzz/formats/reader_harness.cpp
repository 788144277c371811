/*
 * Writes one input to a memory file and drives a reader over it in a fixed order: name, open,
 * header, buffer, rows, close. A step that fails ends the run early and quietly, since a rejected
 * input is a normal result.
 */
#include "reader_harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "win/kernel/global_memory.h"

namespace orv::fuzz {

void RunReader(formats::CImageReader& reader, const std::uint8_t* data, std::size_t size)
{
    // The input lives in an anonymous memory file, opened by its path.
    const int fd = ::memfd_create("fuzz", 0);
    if (fd < 0)
        return;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return;
    }
    // Static, so one heap of 1 MiB serves every input of the process.
    static win::GlobalHeap heap(1u << 20);
    static win::ScopedGlobalHeap scope(heap);
    reader.SetFileName(std::to_string(fd), "/proc/self/fd/");
    if (reader.Open(imagemem::CNamedFile::kRead) == 0 && reader.ReadHeader() == 0) {
        const formats::FileInfo info = reader.GetFileInfo();
        const bool grey = info.kind == formats::kKindGrey;
        // One buffer of four bytes a pixel serves both grey and colour rows.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(info.width) * 4);
        reader.SetReadBuffer(true, 20000, 20000);
        for (int r = 0; r < info.height; ++r) {
            const int result = grey ? reader.ReadGreyRow(-1, row.data()) : reader.ReadColourRow(-1, row.data());
            if (result != 0)
                break;
        }
    }
    reader.Close();
    ::close(fd);
}

}  // namespace orv::fuzz
