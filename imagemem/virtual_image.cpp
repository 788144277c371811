/*
 * Keeps a grey or colour image in a file and pages a window of its rows through a memory block.
 * Create lays out the file, Open validates it and sets up one flag byte per row, and rows are then
 * reached between Lock and Unlock through RowForRead and RowForWrite, which call PageIn for a row
 * that is not resident. The block is either the image's own, from AttachResident, or a shared one
 * borrowed for the length of a lock. Colour rows are four bytes per pixel in memory and three in
 * the file, converted in place while loading and writing. The window bounds, the row flags and the
 * touched range describe the block together and must change together.
 */
#include "imagemem/virtual_image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "imagemem/image_memory.h"
#include "imagemem/pixels.h"
#include "win/kernel/shell_hooks.h"
#include "win/kernel/system.h"

namespace orv::imagemem {

using namespace orv::win;

namespace {

// A write longer than this steps the wait cursor before each segment.
constexpr std::uint32_t kLongWriteBytes = 120'000;
constexpr int kMaxTempNameTries = 1000;
// Segments moved by one gathered system call. A loaded run of at most 50
// rows spans at most 50 segments and always takes one call; a long run of
// changed rows is written 64 segments at a time.
constexpr int kMaxBatchPieces = 64;
static_assert(kMaxBatchPieces >= CVirtualImage::kRunRows);

// Header values are stored low byte first by shifting, so the file does not depend on the
// processor's byte order.
void put16(std::uint8_t* p, int v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
int get16(const std::uint8_t* p)
{
    // The cast restores the sign: bytes FF FF read back as -1, which rowSizes then rejects as a
    // dimension.
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}
std::uint32_t get32(const std::uint8_t* p)
{
    // The top byte is widened to unsigned first, because shifting a value of 128 or more left by
    // 24 would overflow an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

// Bytes per row in the block and in the file. A colour row of 760 pixels takes 3040 and 2280
// bytes, a grey one 760 in both.
struct RowSizes {
    std::uint32_t memory = 0;
    std::uint32_t file = 0;
};

// The row sizes of a valid image, or nothing for dimensions it cannot have.
bool rowSizes(int width, int height, int type, RowSizes& out)
{
    if (type != IMAGE_GREY8 && type != IMAGE_RGB32)
        return false;
    // 32767 is the largest value that put16 and get16 carry without turning it negative.
    if (width < CVirtualImage::kMinimumRows || height < CVirtualImage::kMinimumRows || width > 32767 ||
        height > 32767)
        return false;
    const std::uint32_t w = static_cast<std::uint32_t>(width);
    out.memory = type == IMAGE_RGB32 ? 4 * w : w;
    out.file = type == IMAGE_RGB32 ? 3 * w : w;
    // A row must fit one 64 KB segment.
    return out.memory <= CVirtualImage::kSegmentBytes;
}

}  // namespace

CVirtualImage::CVirtualImage(CImageMemory& memory) : memory_(memory) {}

CVirtualImage::~CVirtualImage()
{
    // Close still writes changed rows and the header, so it has to run before the file is deleted.
    memory_.UnregisterImage(this);
    Close();
    if (!FileName().empty())
        DeleteFile();
}

int CVirtualImage::Create(const std::string& directory, int width, int height, int type)
{
    RowSizes sizes;
    if (!rowSizes(width, height, type, sizes))
        return kBadSize;

    // A unique name: the temporary-name service proposes one, and it is
    // taken when no file of that name exists in `directory`.
    int code = kFileNotFound;
    bool named = false;
    for (int tries = 0; tries < kMaxTempNameTries && !named; ++tries) {
        char temp[kMaxPath];
        if (GetTempFileName(0, "SV_", 0, temp) == 0)
            return kFileGeneric;
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        // Only the last part of the proposed name is used, placed in the caller's directory; the
        // proposed file itself has just been removed.
        SetFileName(std::filesystem::path(temp).filename().string(), directory);
        // The base class Open is called by name, since this class's own Open would go on to check
        // the header and allocate flags. Success means that the name is taken, so another one is
        // tried.
        code = CNamedFile::Open(kRead);
        if (code == kFileOk)
            CNamedFile::Close();
        else
            named = code == kFileNotFound;
    }
    // When every try met an existing file, code is still kFileOk and must be turned into an error.
    if (!named)
        return code == kFileOk ? kFileDirectoryFull : code;

    if (CreateFile() != 0)
        return kFileGeneric;
    if ((code = CNamedFile::Open(kReadWrite)) != kFileOk)
        return code;
    // The whole file is sized at once, so rows can later be read and written at any position. The
    // product fits 32 bits: the largest colour image needs 32767 * 49152 = 1610563584 bytes of
    // rows.
    code = SetLength(kHeaderBytes + static_cast<std::uint32_t>(height) * sizes.file);
    if (code != kFileOk) {
        CNamedFile::Close();
        DeleteFile();
        return code;
    }
    std::uint8_t header[kHeaderBytes] = {};
    // Width, height and type sit at offsets 0, 2 and 4, the memory row size at 6 and further bytes
    // from 10. Open and Close use the same offsets, so the three must be changed together.
    put16(header, width);
    put16(header + 2, height);
    put16(header + 4, type);
    put32(header + 6, sizes.memory);
    put32(header + 10, 0);
    code = Seek(0, kBegin);
    if (code == kFileOk)
        code = WriteBytes(header, kHeaderBytes);
    CNamedFile::Close();
    // Tells the next Open that no row holds data yet, which lets LoadRows skip reading such rows.
    fresh_ = code == kFileOk;
    return code;
}

int CVirtualImage::Open(std::uint8_t mode)
{
    // Reopening first ends the current session, which writes its changed rows and frees its block
    // and flags.
    Close();
    int code = CNamedFile::Open(mode);
    if (code != kFileOk)
        return code;
    std::uint8_t header[kHeaderBytes];
    code = Seek(0, kBegin);
    if (code == kFileOk)
        code = ReadBytes(header, kHeaderBytes);
    RowSizes sizes;
    std::uint32_t length = 0;
    // The stored row size is redundant and serves as a check: a header whose width and type do not
    // lead to the same size is refused.
    if (code == kFileOk && (!rowSizes(get16(header), get16(header + 2), get16(header + 4), sizes) ||
                            get32(header + 6) != sizes.memory))
        code = kFileGeneric;
    if (code == kFileOk)
        code = GetLength(length);
    // A longer file is accepted; only one too short for all its rows is refused. The product is
    // formed in 64 bits.
    if (code == kFileOk &&
        length < kHeaderBytes + static_cast<std::uint64_t>(get16(header + 2)) * sizes.file)
        code = kFileEndOfFile;
    if (code == kFileOk) {
        height_ = get16(header + 2);
        flagsBlock_ = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(height_));
        flags_ = static_cast<std::uint8_t*>(GlobalLock(flagsBlock_));
        if (!flags_)
            code = kFileGeneric;
    }
    if (code != kFileOk) {
        // Copes with a flag block that was never allocated, so every failure above can share this
        // exit.
        FreeFlags();
        CNamedFile::Close();
        height_ = 0;
        return code;
    }

    width_ = get16(header);
    type_ = get16(header + 4);
    memoryRowBytes_ = sizes.memory;
    fileRowBytes_ = sizes.file;
    // These header bytes are not interpreted here; they are kept so that Close writes them back
    // unchanged.
    std::memcpy(headerTail_, header + 10, sizeof headerTail_);
    rowsPerSegment_ = static_cast<int>(kSegmentBytes / memoryRowBytes_);
    // A file made by Create holds no row yet; one that was closed before
    // holds every row as last written and must be read.
    std::memset(flags_, fresh_ ? (kRowNotResident | kRowNeverWritten) : kRowNotResident, height_);
    // First at height_ and end at 0 form an empty range, which the min and max in PageIn then
    // widen.
    touchedFirst_ = height_;
    touchedEnd_ = 0;
    block_ = 0;
    base_ = nullptr;
    ownerTag_ = kTagNone;
    windowStart_ = 0;
    windowEnd_ = -1;
    capacity_ = 0;
    lockDepth_ = 0;
    borrowed_ = false;
    pagingError_ = kFileOk;
    selection_ = {};
    return kFileOk;
}

void CVirtualImage::Close()
{
    if (!IsOpen())
        return;
    if (lockDepth_ > 0) {
        // Cuts nested locks down to one, so that this single Unlock really ends the lock and gives
        // back a borrowed block.
        lockDepth_ = 1;
        Unlock(ownerTag_);
    }
    std::uint8_t header[kHeaderBytes];
    put16(header, width_);
    put16(header + 2, height_);
    put16(header + 4, type_);
    put32(header + 6, memoryRowBytes_);
    std::memcpy(header + 10, headerTail_, sizeof headerTail_);
    int code = Seek(0, kBegin);
    if (code == kFileOk)
        code = WriteBytes(header, kHeaderBytes);
    if (code != kFileOk)
        NotePagingError(code, 41);
    // After the Unlock above, a block still present is the image's own. Its rows are written while
    // the flags, the block and the file all still exist, which is why those are released
    // afterwards.
    if (block_) {
        WriteBackAll();
        DropBlock();
        GlobalFree(block_);
        block_ = 0;
    }
    ownerTag_ = kTagNone;
    FreeFlags();
    fresh_ = false;
    CNamedFile::Close();
}

void CVirtualImage::FreeFlags()
{
    if (flagsBlock_) {
        GlobalUnlock(flagsBlock_);
        GlobalFree(flagsBlock_);
    }
    flagsBlock_ = 0;
    flags_ = nullptr;
}

std::unique_ptr<CVirtualImage> CVirtualImage::NewImage(CImageMemory& memory, int width, int height, int type,
                                                       int& error)
{
    auto image = std::make_unique<CVirtualImage>(memory);
    // The object is returned even on failure, but then unregistered and without memory, so the
    // caller must look at error before using it.
    error = image->Create(WindowsDirectory().string(), width, height, type);
    if (error == kFileOk)
        error = image->Open(kReadWrite);
    if (error == kFileOk) {
        memory.RegisterImage(image.get());
        memory.ReleaseAnyOwner();
        memory.GiveResident(*image);
    }
    return image;
}

std::uint8_t CVirtualImage::RowFlags(int row) const
{
    // Zero is also the value of a resident, unchanged row, so a caller cannot tell a bad row
    // number from such a row.
    return flags_ && row >= 0 && row < height_ ? flags_[row] : 0;
}

std::uint32_t CVirtualImage::BytesForRows(std::uint32_t n) const
{
    // Guards the division for an image that has not been opened. The result counts whole segments
    // plus the remaining rows: with 3040-byte rows, 21 fit a segment, and 50 rows need 2 * 65536 +
    // 8 * 3040 = 155392 bytes.
    if (rowsPerSegment_ == 0)
        return 0;
    const std::uint32_t rps = static_cast<std::uint32_t>(rowsPerSegment_);
    return (n / rps) * kSegmentBytes + (n % rps) * memoryRowBytes_;
}

// --- resident block -------------------------------------------------------

void CVirtualImage::SetBlock(HGLOBAL block)
{
    block_ = block;
    // The block is movable, so its address holds only while it is locked. base_ is therefore set
    // only during a lock and is null otherwise.
    base_ = block_ && lockDepth_ > 0 ? static_cast<std::uint8_t*>(GlobalLock(block_)) : nullptr;
}

void CVirtualImage::DropBlock()
{
    // Gives up the address but keeps the block, its rows and their flags; freeing or returning it
    // is left to the caller.
    if (block_ && base_)
        GlobalUnlock(block_);
    base_ = nullptr;
}

void CVirtualImage::ComputeWindow()
{
    // The inverse of BytesForRows: 155392 bytes with 3040-byte rows give 2 * 21 + 24320 / 3040 =
    // 50 rows. The window starts out empty, with its end one before its start, so the caller must
    // already have marked earlier rows as not resident.
    const DWORD size = block_ ? GlobalSize(block_) : 0;
    std::uint32_t capacity = 0;
    if (rowsPerSegment_ > 0)
        capacity = (size / kSegmentBytes) * static_cast<std::uint32_t>(rowsPerSegment_) +
                   (size % kSegmentBytes) / memoryRowBytes_;
    capacity = std::min<std::uint32_t>(capacity, kMaxCapacity);
    if (capacity < static_cast<std::uint32_t>(kMinimumRows))
        InternalError("VIMF", 20);
    capacity_ = static_cast<int>(std::min<std::uint32_t>(capacity, static_cast<std::uint32_t>(height_)));
    backStep_ = std::min(capacity_, kBackStepRows);
    windowStart_ = 0;
    windowEnd_ = -1;
}

void CVirtualImage::AttachResident()
{
    if (!IsOpen())
        return;
    // Repeated calls are harmless: an image that already has its own block keeps it and its
    // window.
    if (block_ && ownerTag_ == kTagOwns)
        return;
    if (borrowed_) {
        // Given memory in the middle of a lock: the shared block goes back
        // first and the lock goes on in the image's own block.
        borrowed_ = false;
        ReturnShared();
    }
    const std::uint32_t minimum = BytesForRows(kMinimumRows);
    const std::uint32_t want = BytesForRows(static_cast<std::uint32_t>(height_));
    std::uint32_t size = std::min(want, memory_.AvailableMemory(want));
    if (minimum > size)
        InternalError("VIMF", 21);
    HGLOBAL block = size ? GlobalAlloc(GMEM_MOVEABLE, size) : 0;
    // Each failed try gives up a fifth, for example 155392 to 124314 bytes, and the loop stops
    // before falling below the minimum. The size / 5 test ends it for sizes too small to shrink.
    while (!block && size - size / 5 >= minimum && size / 5 > 0) {
        size -= size / 5;
        block = GlobalAlloc(GMEM_MOVEABLE, size);
    }
    ownerTag_ = kTagOwns;
    SetBlock(block);
    ComputeWindow();
    if (capacity_ == 0) {
        // No usable block: the image borrows the shared block on its next
        // lock instead of being left without memory.
        DropBlock();
        if (block_)
            GlobalFree(block_);
        block_ = 0;
        ownerTag_ = kTagNone;
    }
}

void CVirtualImage::ReleaseResident()
{
    ownerTag_ = kTagNone;
    if (!block_ || borrowed_) {
        InternalError("VIMF", 22);
        return;
    }
    // The rows must reach the file before the block is freed, since changed ones exist nowhere
    // else.
    WriteBackAll();
    DropBlock();
    GlobalFree(block_);
    block_ = 0;
    capacity_ = 0;
}

void CVirtualImage::BorrowShared(std::uint16_t tag)
{
    // A newly borrowed block holds none of this image's rows, so no flag may claim otherwise. Lock
    // has already raised lockDepth_, so SetBlock also locks the block and sets base_.
    MarkTouchedRowsNotResident();
    SetBlock(memory_.Pool().Borrow(tag));
    ownerTag_ = tag;
    ComputeWindow();
}

void CVirtualImage::ReturnShared()
{
    // Changed rows are saved before the block goes back to the pool, after which its contents no
    // longer belong to this image.
    WriteBackAll();
    DropBlock();
    if (block_)
        memory_.Pool().Return();
    block_ = 0;
    capacity_ = 0;
    ownerTag_ = kTagNone;
}

void CVirtualImage::Lock(std::uint16_t tag)
{
    if (!IsOpen()) {
        InternalError("VIMF", 60);
        return;
    }
    // Inner locks are only counted; the tag of the outermost one decides how a shared block is
    // borrowed.
    if (lockDepth_++ > 0)
        return;
    if (ownerTag_ == kTagNone) {
        borrowed_ = true;
        BorrowShared(tag);
    }
    if (block_ && !base_)
        base_ = static_cast<std::uint8_t*>(GlobalLock(block_));
}

void CVirtualImage::Unlock(std::uint16_t)
{
    // An Unlock without a lock is ignored, which also balances a Lock refused on a closed image.
    // Only the last Unlock goes further: a borrowed block is written back and returned, while an
    // own block keeps its rows, changed ones included, for the next lock.
    if (lockDepth_ == 0 || --lockDepth_ > 0)
        return;
    if (borrowed_) {
        borrowed_ = false;
        ReturnShared();
    } else {
        DropBlock();
    }
}

// --- row access -----------------------------------------------------------

std::uint8_t* CVirtualImage::Scratch()
{
    scratch_.assign(std::max<std::uint32_t>(memoryRowBytes_, 1), 0);
    return scratch_.data();
}

std::uint8_t* CVirtualImage::RowAddress(std::uint8_t* base, int slot) const
{
    const std::uint32_t s = static_cast<std::uint32_t>(slot);
    const std::uint32_t rps = static_cast<std::uint32_t>(rowsPerSegment_);
    // Rows never cross a segment boundary. With 21 rows of 3040 bytes per segment, slot 21 starts
    // at 65536 and not at 63840, leaving 1696 bytes unused.
    return base + (s / rps) * kSegmentBytes + (s % rps) * memoryRowBytes_;
}

std::uint8_t* CVirtualImage::RowForRead(int row)
{
    if (lockDepth_ == 0) {
        InternalError("VIMF", 60);
        return Scratch();
    }
    if (!block_ || ownerTag_ == kTagNone) {
        InternalError("VIMF", 11);
        return Scratch();
    }
    // The address is good only until a later request moves the window or the lock ends, because
    // writing back packs colour rows in place.
    return ResidentRow(row);
}

std::uint8_t* CVirtualImage::RowForWrite(int row)
{
    if (!block_ || ownerTag_ == kTagNone) {
        InternalError("VIMF", 12);
        return Scratch();
    }
    if (lockDepth_ == 0) {
        InternalError("VIMF", 61);
        return Scratch();
    }
    std::uint8_t* address = ResidentRow(row);
    // Clearing kRowNeverWritten makes later loads read this row from the file. A scratch row is
    // recognised by its address and sets no flag, which also keeps a bad row number from indexing
    // the flags.
    if (address != scratch_.data())
        flags_[row] = static_cast<std::uint8_t>((flags_[row] | kRowChanged) & ~kRowNeverWritten);
    return address;
}

std::uint8_t* CVirtualImage::ResidentRow(int row)
{
    if (!base_) {
        InternalError("VIMF", 14);
        return Scratch();
    }
    if (row < 0 || row >= height_) {
        InternalError("VIMF", 2);
        return Scratch();
    }
    if (flags_[row] & kRowNotResident)
        PageIn(row);
    // PageIn can return without loading anything after an internal error, so the flag is tested
    // again before an address is handed out.
    if (flags_[row] & kRowNotResident)
        return Scratch();
    return RowAddress(base_, row - windowStart_);
}

void CVirtualImage::PageIn(int a)
{
    if (!block_ || lockDepth_ == 0 || !base_) {
        InternalError("VIMF", 14);
        return;
    }
    if (a < 0 || a >= height_) {
        InternalError("VIMF", 2);
        return;
    }
    if (capacity_ <= 0) {
        InternalError("VIMF", 5);
        return;
    }
    int first = 0;
    int n = 0;
    // Going backwards, the window is placed so that the requested row comes last, ready for a
    // caller walking upwards. With a back step of 20, row 100 loads 81 to 100; row 5 is held at
    // the top and loads 0 to 19.
    if (a < windowStart_) {
        WriteBackAll();
        n = backStep_;
        windowStart_ = std::max(a - n + 1, 0);
        if (!(windowStart_ >= 0 && windowStart_ < height_ && windowStart_ + n <= height_)) {
            InternalError("VIMF", 3);
            return;
        }
        first = windowStart_;
    } else {
        // Counts the slots still unused behind the window, or 0 when the row lies beyond what the
        // block can hold from this start.
        int free = a < windowStart_ + capacity_ ? windowStart_ + capacity_ - windowEnd_ - 1 : 0;
        // No room is left, or the row falls in a gap skipped earlier, so everything is written
        // back and an empty window begins at the requested row.
        if (free <= 0 || a <= windowEnd_) {
            WriteBackAll();
            free = capacity_;
            windowStart_ = a;
            windowEnd_ = a - 1;
        }
        // A far jump loads from the requested row and leaves a gap. Say the window holds rows 0 to
        // 49 of 200 slots and a run is 50: row 120 loads 120 to 169, while row 80 is near enough
        // to load 50 to 99. Rows in the gap stay flagged as not resident.
        if (free > kRunRows && a >= windowEnd_ + kRunRows + 1) {
            first = a;
            n = windowStart_ + capacity_ - a;
        } else {
            first = windowEnd_ + 1;
            n = free;
        }
        n = std::min(n, kRunRows);
        if (first + n > height_)
            n = height_ - first;
        if (!(windowStart_ >= 0 && windowStart_ < height_ && windowStart_ + n <= height_)) {
            InternalError("VIMF", 4);
            return;
        }
    }
    LoadRows(first, n, first - windowStart_);
    windowEnd_ = first + n - 1;
    // kRowNeverWritten is left alone, since loading a row does not give it content in the file.
    for (int r = first; r < first + n; ++r)
        flags_[r] = static_cast<std::uint8_t>(flags_[r] & ~(kRowNotResident | kRowChanged));
    if (n > 0) {
        touchedFirst_ = std::min(touchedFirst_, first);
        touchedEnd_ = std::max(touchedEnd_, first + n);
    }
}

void CVirtualImage::MarkTouchedRowsNotResident()
{
    // Forgets changes without saving them, so changed rows must have been written before this is
    // called.
    for (int r = touchedFirst_; r < touchedEnd_; ++r)
        flags_[r] = static_cast<std::uint8_t>((flags_[r] | kRowNotResident) & ~kRowChanged);
    touchedFirst_ = height_;
    touchedEnd_ = 0;
}

int CVirtualImage::CollectBatch(std::uint8_t* base, int slot, int n, FilePiece* pieces, int& count) const
{
    // Whole segments' packed areas; pieces that meet in memory (grey rows
    // that fill their segments) are joined.
    int rows = 0;
    count = 0;
    while (rows < n && count < kMaxBatchPieces) {
        const int s = slot + rows;
        // A piece ends at its segment's end. With 21 rows per segment, 50 rows from slot 50 split
        // into 13, 21 and 16. The return value may be less than n when the piece array fills up,
        // so callers loop.
        const int k = std::min(n - rows, rowsPerSegment_ - s % rowsPerSegment_);
        std::uint8_t* at = RowAddress(base, s);
        const std::uint32_t size = static_cast<std::uint32_t>(k) * fileRowBytes_;
        if (count > 0 && pieces[count - 1].address + pieces[count - 1].count == at)
            pieces[count - 1].count += size;
        else
            pieces[count++] = {at, size};
        rows += k;
    }
    return rows;
}

void CVirtualImage::WidenPieces(const FilePiece* pieces, int count) const
{
    if (type_ != IMAGE_RGB32)
        return;
    // The pieces carry file sizes, so a third of the byte count is the number of pixels. Rows in a
    // segment follow each other without gaps, so a piece converts as one long row.
    for (int i = 0; i < count; ++i)
        UnpackColourRow(pieces[i].address, pieces[i].address, pieces[i].count / 3);
}

void CVirtualImage::NotePagingError(int code, int number)
{
    // Keeps the first failure, as later ones may only follow from it; each one is still reported.
    if (pagingError_ == kFileOk)
        pagingError_ = code;
    InternalError("VIMF", number);
}

bool CVirtualImage::LoadRows(int first, int n, int slot)
{
    bool anyWritten = false;
    // A single written row is enough to read the whole run, including its never-written rows.
    for (int r = first; r < first + n && !anyWritten; ++r)
        anyWritten = (flags_[r] & kRowNeverWritten) == 0;
    if (!anyWritten)
        return true;  // undefined content: nothing to read

    // Each segment's rows are read packed at the start of its row area, all
    // of them with one system call, then widened in place.
    int code = kFileOk;
    for (int done = 0; done < n && code == kFileOk;) {
        FilePiece pieces[kMaxBatchPieces];
        int count = 0;
        const int rows = CollectBatch(base_, slot + done, n - done, pieces, count);
        code = ReadPiecesAt(kHeaderBytes + static_cast<std::uint64_t>(first + done) * fileRowBytes_, pieces, count);
        if (code == kFileOk)
            WidenPieces(pieces, count);
        done += rows;
    }
    if (code != kFileOk) {
        // What could not be read reads as black rather than as stale rows.
        for (int i = 0; i < n; ++i)
            std::memset(RowAddress(base_, slot + i), 0, memoryRowBytes_);
        NotePagingError(code, 40);
        return false;
    }
    return true;
}

int CVirtualImage::WriteRows(std::uint8_t* base, int first, int n, bool widenBack)
{
    const int slot0 = first - windowStart_;
    // For colour rows of 760 pixels, 2280 bytes each in the file, 52 rows make 118560 bytes and 53
    // make 120840, so the cursor steps from 53 rows on.
    const bool longWrite = static_cast<std::uint64_t>(n) * fileRowBytes_ > kLongWriteBytes;
    // Narrowed in place segment by segment, written a batch per system call.
    int code = kFileOk;
    for (int done = 0; done < n && code == kFileOk;) {
        FilePiece pieces[kMaxBatchPieces];
        int count = 0;
        const int rows = CollectBatch(base, slot0 + done, n - done, pieces, count);
        for (int s = slot0 + done; s < slot0 + done + rows;) {
            // Splits at the same segment borders as CollectBatch, so the packed bytes lie exactly
            // where the pieces point.
            const int k = std::min(slot0 + done + rows - s, rowsPerSegment_ - s % rowsPerSegment_);
            if (longWrite)
                StepWaitCursor();
            if (type_ == IMAGE_RGB32) {
                std::uint8_t* src = RowAddress(base, s);
                PackColourRow(src, src, static_cast<std::uint32_t>(k * width_));
            }
            s += k;
        }
        code = WritePiecesAt(kHeaderBytes + static_cast<std::uint64_t>(first + done) * fileRowBytes_, pieces, count);
        // Done whether or not the write succeeded, so the rows in memory become usable again in
        // either case. Without widenBack colour rows stay packed, and the caller must stop
        // treating them as resident.
        if (widenBack)
            WidenPieces(pieces, count);
        done += rows;
    }
    if (code != kFileOk)
        NotePagingError(code, 41);
    return code;
}

void CVirtualImage::WriteBackAll()
{
    if (!block_)
        return;
    // An image with its own block may be written back outside a lock. The block is then locked
    // just for this call and unlocked at the end.
    const bool lockHere = base_ == nullptr;
    std::uint8_t* base = lockHere ? static_cast<std::uint8_t*>(GlobalLock(block_)) : base_;
    // Rows outside the touched range are neither in memory nor changed.
    for (int r = touchedFirst_; r < touchedEnd_;) {
        if (!(flags_[r] & kRowChanged)) {
            ++r;
            continue;
        }
        const int first = r;
        // Neighbouring changed rows are gathered into one run, so WriteRows can send them with few
        // system calls.
        while (r < touchedEnd_ && (flags_[r] & kRowChanged))
            ++r;
        StepWaitCursor();
        for (int i = first; i < r; ++i)
            flags_[i] = static_cast<std::uint8_t>(flags_[i] & ~kRowChanged);
        // Changed rows are always inside the window; anything else would be
        // a broken flag block and is not written from outside the block.
        if (first < windowStart_ || r - windowStart_ > capacity_) {
            InternalError("VIMF", 13);
            continue;
        }
        WriteRows(base, first, r - first, false);
    }
    if (lockHere)
        GlobalUnlock(block_);
    // WriteRows left colour rows packed, so all rows are dropped and will be read again when next
    // needed.
    MarkTouchedRowsNotResident();
}

void CVirtualImage::WriteBackRows(int n)
{
    if (!block_ || !flags_ || n <= 0)
        return;
    // Saves at most n rows, the first changed run in the block, and keeps them resident; rows
    // changed further on wait for another call.
    int first = touchedFirst_;
    while (first < touchedEnd_ && !(flags_[first] & kRowChanged))
        ++first;
    if (first >= touchedEnd_)
        return;
    int end = first;
    while (end < touchedEnd_ && end - first < n && (flags_[end] & kRowChanged))
        ++end;
    if (first < windowStart_ || end - windowStart_ > capacity_) {
        InternalError("VIMF", 13);
        return;
    }
    for (int i = first; i < end; ++i)
        flags_[i] = static_cast<std::uint8_t>(flags_[i] & ~kRowChanged);
    const bool lockHere = base_ == nullptr;
    std::uint8_t* base = lockHere ? static_cast<std::uint8_t*>(GlobalLock(block_)) : base_;
    // Asks for the rows to be widened again, since they stay in use. After a failed write the
    // changed flags are set again, so a later write-back still includes these rows.
    if (WriteRows(base, first, end - first, true) != kFileOk)
        for (int i = first; i < end; ++i)
            flags_[i] |= kRowChanged;  // still only in memory
    if (lockHere)
        GlobalUnlock(block_);
}

}  // namespace orv::imagemem
