/*
 * Carries whole images between a CVirtualImage and a file, one row at a time, and holds the
 * behaviour that the format classes share. A load expects a reader that is already open and has
 * read its header, then fills the image rows in order until one fails. A save opens the writer
 * itself on a temporary file, sends header, rows and ending through it, and renames the result.
 * Row methods that a format does not override answer kNotSupported.
 */
#include "formats/image_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "imagemem/pixels.h"
#include "win/kernel/shell_hooks.h"

namespace orv::formats {

using namespace orv::imagemem;

namespace {

constexpr std::uint16_t kTagLoad = MakeTag("LO");
constexpr std::uint16_t kTagSave = MakeTag("SA");
constexpr int kStringLoading = 1000;
constexpr int kStringSaving = 1026;
constexpr std::uint32_t kLoadKeepFree = 20000;
constexpr std::uint32_t kLoadBufferMax = 20000;
constexpr std::uint32_t kSaveKeepFree = 5000;

// Creates a new empty file with a unique name in `directory`; its name, or
// empty when none could be made.
std::string createSiblingTemp(const std::string& directory)
{
    // The counter outlives the call, so a later save starts from another number.
    static unsigned counter = 0;
    for (int tries = 0; tries < 1000; ++tries) {
        char name[32];
        // The mask keeps the number to four hex digits: process 70000 with counter 0 gives
        // 0x11170, cut to 1170, hence ~ORV1170.TMP.
        std::snprintf(name, sizeof name, "~ORV%04X.TMP", (static_cast<unsigned>(::getpid()) + counter++) & 0xFFFFu);
        // The two are joined as they are, so a directory that is not empty must end in its
        // separator.
        const std::string path = directory + name;
        // O_EXCL makes the open fail if the name exists, so finding and claiming a name are one
        // step.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Only a name already taken is worth another try; other errors would just come back.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

}  // namespace

std::uint16_t FileTypeFromExtension(const std::string& nameOrExtension)
{
    const auto dot = nameOrExtension.rfind('.');
    if (dot == std::string::npos)
        return 0;
    const std::string ext = nameOrExtension.substr(dot);
    // A slash after the last dot means the dot belongs to a directory, as in "a.dir/file".
    // "scan.v2.jpeg" gives ".jpeg" and so the code of J and P.
    if (ext.size() <= 3 || ext.find('/') != std::string::npos)
        return 0;
    const auto up = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    return MakeFileType(up(ext[1]), up(ext[2]));
}

int CImageReader::ReadHeader()
{
    return Fail(kNotSupported);
}

int CImageReader::ReadGreyRow(int, std::uint8_t*)
{
    return Fail(kNotSupported);
}

int CImageReader::ReadColourRow(int, std::uint8_t*)
{
    return Fail(kNotSupported);
}

// The null test comes before the kind test, so priming succeeds even for a kind the request cannot
// serve. ReadStoredRow must not return a negative code, since callers take that as leave to
// convert row_.
int CImageReader::BeginRow(const std::uint8_t* destination, bool kindServes)
{
    if (!destination)
        return Succeed();
    if (!kindServes)
        return Fail(kNotSupported);
    const int code = ReadStoredRow();
    return code != 0 ? code : -1;
}

int CImageReader::ReadWidenedRow(std::uint8_t* destination, bool kindServes)
{
    const int code = BeginRow(destination, kindServes);
    if (code >= 0)
        return code;
    WidenColourRow(row_.data(), destination);
    return 0;
}

// The destination needs room for 4 * width bytes. Three-byte samples are copied to its front, put
// in R,G,B order there so that the stored row stays unchanged, and then spread out in place.
void CImageReader::WidenColourRow(const std::uint8_t* stored, std::uint8_t* destination) const
{
    const auto w = static_cast<std::uint32_t>(info_.width);
    if (info_.kind == kKindPalette) {
        for (std::uint32_t x = 0; x < w; ++x)
            std::memcpy(destination + 4 * x, PaletteEntry(stored[x]), 4);
        return;
    }
    std::memcpy(destination, stored, 3 * w);
    if (info_.kind == kKindBGR)
        SwapRedBlue(destination, w);
    UnpackColourRow(destination, destination, w);
}

int CImageWriter::WriteGreyRow(const std::uint8_t*)
{
    return kNotSupported;
}

int CImageWriter::WriteColourRow(const std::uint8_t*)
{
    return kNotSupported;
}

bool CImageWriter::AllocateRowBuffer(std::uint32_t bytes)
{
    outputRowBytes_ = bytes;
    try {
        rowBuffer_.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int LoadImageFromReader(CImageReader& reader, CVirtualImage& image)
{
    reader.SetReadBuffer(true, kLoadKeepFree, kLoadBufferMax);
    win::ShowProgress(kStringLoading, 0, 1);
    const bool colour = image.GetType() == IMAGE_RGB32;
    const int height = image.GetHeight();
    int result = 0;
    image.Lock(kTagLoad);
    for (int row = 0; row < height && result == 0; ++row) {
        std::uint8_t* address = image.RowForWrite(row);
        // Passing -1 asks for the next stored row, so the rows must be requested from top to
        // bottom.
        result = colour ? reader.ReadColourRow(-1, address) : reader.ReadGreyRow(-1, address);
        win::ShowProgress(0, row + 1, height);
    }
    image.Unlock(kTagLoad);
    win::ShowProgress(0, 1, 0);
    return result;
}

int SaveImageToWriter(CImageWriter& writer, std::int32_t resolution, bool useSelection, CVirtualImage& image)
{
    const bool grey = image.GetType() != IMAGE_RGB32;
    ImageRect rect = image.GetFullRect();
    if (useSelection && !image.GetSelection().IsEmpty())
        rect = image.GetSelection();
    // Byte offset of the rectangle's left edge within a row: left 10 is 40 bytes in a colour image
    // and 10 in a grey one.
    const std::uint32_t leftBytes = static_cast<std::uint32_t>(rect.left) * (grey ? 1 : 4);

    // Everything goes to a sibling file first; the target changes only when
    // the whole file is written.
    const std::string targetName = writer.FileName();
    const std::string directory = writer.Directory();
    const std::string tempName = createSiblingTemp(directory);
    if (tempName.empty())
        return kNoMemory;
    writer.SetFileName(tempName, directory);
    auto restoreName = [&] { writer.SetFileName(targetName, directory); };
    if (writer.Open(CNamedFile::kReadWrite) != kFileOk) {
        writer.Close();
        writer.DeleteFile();
        restoreName();
        return kNoMemory;
    }

    int result = writer.WriteHeader(grey ? 0 : 2, rect.Width(), rect.Height(), resolution, "1.0");
    bool rowsDone = false;
    if (result == 0) {
        image.Lock(kTagSave);
        writer.SetWriteBuffer(true, kSaveKeepFree);
        win::ShowProgress(kStringSaving, 0, rect.Height());
        int i = 0;
        for (; i < rect.Height() && result == 0; ++i) {
            const std::uint8_t* row = image.RowForRead(rect.top + i) + leftBytes;
            result = grey ? writer.WriteGreyRow(row) : writer.WriteColourRow(row);
            win::ShowProgress(0, i + 1, rect.Height());
        }
        image.Unlock(kTagSave);
        win::ShowProgress(0, 1, 0);
        rowsDone = result == 0;
        if (result == 0 && image.PagingError() != kFileOk)
            result = image.PagingError();  // rows that could not be read are not saved as if they were
    }
    if (rowsDone && result == 0)
        result = writer.Finish();
    // Closing is part of the save: its error counts, and it comes before the rename, so the target
    // is replaced only by a finished file.
    if (result == 0)
        result = writer.CloseFile();
    if (result == 0 &&
        std::rename((directory + tempName).c_str(), (directory + targetName).c_str()) != 0)
        result = FileErrorFromErrno(errno);
    // Must run before restoreName, while the writer still bears the temporary name; afterwards it
    // would delete the target.
    if (result != 0)
        writer.DeleteFile();
    restoreName();
    return result;
}

}  // namespace orv::formats
