/*
 * Pages blocks of data between the far heap and a backing store, so that together they can exceed
 * the heap. The store is one run of offsets: the first emsStoreSize_ bytes lie in expanded memory
 * and the rest in a page file. getPtr brings all or part of a block into a heap window; when the
 * heap is short, the window requested longest ago is evicted, after being written back if dirty. A
 * returned pointer therefore lasts only until a later call evicts or frees its window. init must
 * come before paging, and shutdown gives the file and the EMS pages back.
 */
#include "mab.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace orv::dosapp {

namespace {

constexpr uint32_t kEmsPage = dos::Ems::kPageBytes;
constexpr uint16_t kEmsMinFreePages = 32;   // 512 KB
constexpr uint16_t kEmsMaxPages = 250;
constexpr uint16_t kOverlayCachePages = 10;  // kept for a code-overlay cache; this build has none
constexpr uint32_t kFilePiece = 16384;
// The page file grows in steps of this size, which keeps the number of extensions low.
constexpr uint32_t kGrowStep = 65536;
constexpr uint32_t kCompactLargeRequest = 1'048'576;
constexpr uint32_t kCompactStoreSize = 1'572'864;
constexpr uint32_t kDuplicateChunkMax = 100'000;

}  // namespace

Mab::Mab(dos::Pc& pc, Hooks hooks) : pc_(pc), hooks_(std::move(hooks)), budget_(pc.heap().freeBytes()) {}

// Releases heap windows only; the page file and the EMS pages are given back by shutdown.
Mab::~Mab()
{
    for (BlockRecord& r : records_)
        if (r.window)
            pc_.heap().release(r.window);
}

// Does not return to the caller: if the hook comes back, the exception is thrown. Code after a
// call to fatal relies on this.
void Mab::fatal(uint16_t code, const std::string& text)
{
    if (hooks_.fatal)
        hooks_.fatal(code, text);
    throw FatalError(code, text);
}

// ------------------------------------------------------------- set-up

void Mab::init(const std::string& programDir, bool emsAllowed)
{
    pagePath_ = programDir;
    // A path ending in a colon gets no backslash, since that would turn the drive's current
    // directory into its root.
    if (!pagePath_.empty() && pagePath_.back() != '\\' && pagePath_.back() != ':')
        pagePath_ += '\\';
    pagePath_ += "ORVDOS.PAG";
    if (pc_.dos().create(pagePath_, 0, pageFile_) != dos::DosError::None)
        fatal(5, "ORVDOS.PAG");
    fileOpen_ = true;
    fileLength_ = 0;
    if (emsAllowed)
        setupEms();
}

// Takes EMS pages for the front of the store. A failed step returns before emsStoreSize_ is set.
void Mab::setupEms()
{
    const dos::FarPtr vec = pc_.memory().vector(0x67);
    // The EMS driver's device header carries its name at offset 10 of the segment that vector 67h
    // points to. Calling the interrupt without this test could jump into anything.
    char name[8];
    pc_.memory().copyOut(dos::FarPtr{vec.seg, 10}, name, 8);
    if (std::memcmp(name, "EMMXXXX0", 8) != 0)
        return;
    dos::Regs r;
    r.ax = 0x4000;
    pc_.int67(r);
    if (r.ah() != 0)
        return;
    r = {};
    // Function 46h returns the version as two decimal digits, so 0x30 means at least version 3.0.
    r.ax = 0x4600;
    pc_.int67(r);
    if (r.ah() != 0 || r.al() < 0x30)
        return;
    r = {};
    r.ax = 0x4100;
    pc_.int67(r);
    if (r.ah() != 0)
        return;
    emsFrame_ = r.bx;
    r = {};
    // Function 42h gives the free pages in BX and the total in DX.
    r.ax = 0x4200;
    pc_.int67(r);
    if (r.ah() != 0)
        return;
    const uint16_t freePages = r.bx;
    const uint16_t totalPages = r.dx;
    emsTotal_ = uint32_t{totalPages} * kEmsPage;
    if (freePages == 0)
        return;
    if (freePages < kEmsMinFreePages) {
        tooLittleEms_ = true;
        return;
    }
    const uint16_t take = std::min(freePages, kEmsMaxPages);
    r = {};
    r.ax = 0x4300;
    r.bx = take;
    pc_.int67(r);
    if (r.ah() != 0)
        return;
    emsHandle_ = r.dx;
    emsPagesAllocated_ = take;
    // With 250 pages taken, 240 serve as the store; the handle still owns all 250.
    const uint16_t paging = take > kOverlayCachePages ? static_cast<uint16_t>(take - kOverlayCachePages) : take;
    emsStoreSize_ = uint32_t{paging} * kEmsPage;
}

// Dirty windows are dropped unwritten, because the store itself goes away. The cleared flags let a
// second call pass without effect.
void Mab::shutdown()
{
    for (BlockRecord& r : records_)
        if (r.window) {
            pc_.heap().release(r.window);
            r.window = nullptr;
        }
    if (fileOpen_) {
        pc_.dos().close(pageFile_);
        pc_.dos().remove(pagePath_);
        fileOpen_ = false;
    }
    // DOS does not reclaim EMS pages when a program ends, so they must be released here.
    if (emsPagesAllocated_) {
        dos::Regs r;
        r.ax = 0x4500;
        r.dx = emsHandle_;
        pc_.int67(r);
        emsPagesAllocated_ = 0;
        emsStoreSize_ = 0;
    }
}

// ------------------------------------------------------------ page store

void Mab::transfer(bool write, uint32_t pageOffset, uint32_t length, uint8_t* buffer)
{
    // A range may straddle the end of EMS: 10 000 bytes starting 4 000 before it put 4 000 in EMS
    // and 6 000 at file position 0.
    if (pageOffset < emsStoreSize_) {
        const uint32_t inEms = std::min(length, emsStoreSize_ - pageOffset);
        emsTransfer(write, pageOffset, inEms, buffer);
        pageOffset += inEms;
        length -= inEms;
        buffer += inEms;
    }
    // length now holds only the file part; emsTransfer has already counted its own bytes.
    if (length)
        fileTransfer(write, pageOffset - emsStoreSize_, length, buffer);
    (write ? bytesWritten_ : bytesRead_) += length;
}

void Mab::emsTransfer(bool write, uint32_t pageOffset, uint32_t length, uint8_t* buffer)
{
    while (length) {
        dos::Regs r;
        r.ax = 0x4400;  // map into physical page 0
        r.bx = static_cast<uint16_t>(pageOffset / kEmsPage);
        r.dx = emsHandle_;
        pc_.int67(r);
        const uint32_t within = pageOffset % kEmsPage;
        // Each piece stops at a page end, since only one page is mapped at a time. With 16 KB
        // pages, offset 20 000 is page 1 at 3 616, leaving 12 768 bytes in that piece.
        const uint32_t n = std::min(length, kEmsPage - within);
        uint8_t* frame = pc_.frameAddress(dos::FarPtr{emsFrame_, static_cast<uint16_t>(within)});
        if (frame) {
            if (write)
                std::memcpy(frame, buffer, n);
            else
                std::memcpy(buffer, frame, n);
        }
        pageOffset += n;
        buffer += n;
        length -= n;
        bytesWritten_ += write ? n : 0;
        bytesRead_ += write ? 0 : n;
    }
}

void Mab::fileTransfer(bool write, uint32_t filePos, uint32_t length, uint8_t* buffer)
{
    uint32_t pos = 0;
    if (pc_.dos().seek(pageFile_, static_cast<int32_t>(filePos), dos::SeekFrom::Start, pos) != dos::DosError::None)
        fatal(12, "ORVDOS.PAG");
    // Errors of ordinary reads and writes are not reported; the growth step
    // before each write-back is where a full disk shows.
    while (length) {
        // DOS takes a 16-bit count, which the 16 384-byte piece always fits.
        const uint16_t n = static_cast<uint16_t>(std::min(length, kFilePiece));
        uint16_t done = 0;
        if (write)
            pc_.dos().write(pageFile_, buffer, n, done);
        else
            pc_.dos().read(pageFile_, buffer, n, done);
        buffer += n;
        length -= n;
    }
}

// Makes the file long enough for the whole store before anything is written back. A need of 70 000
// bytes takes two steps, to 131 072.
void Mab::growFile()
{
    if (pageEnd_ <= emsStoreSize_)
        return;
    const uint32_t need = pageEnd_ - emsStoreSize_;
    static const std::vector<uint8_t> kFiller(kGrowStep / 2, 0);
    while (fileLength_ < need) {
        uint32_t pos = 0;
        if (pc_.dos().seek(pageFile_, static_cast<int32_t>(fileLength_), dos::SeekFrom::Start, pos) != dos::DosError::None)
            fatal(12, "ORVDOS.PAG");
        // 65 536 bytes, in two writes since one DOS write moves at most 65 535.
        for (int half = 0; half < 2; ++half) {
            uint16_t done = 0;
            const dos::DosError e = pc_.dos().write(pageFile_, kFiller.data(), kGrowStep / 2, done);
            // DOS reports a full disk as a short write without an error, so the count is checked
            // as well.
            if (e != dos::DosError::None || done != kGrowStep / 2)
                fatal(8, "ORVDOS.PAG");
        }
        fileLength_ += kGrowStep;
    }
}

// ------------------------------------------------------------- windows

void Mab::evict(BlockRecord& r)
{
    // allocate only moves pageEnd_, so the file may still be shorter than the block's offset; it
    // has to grow before the write.
    if (r.dirty) {
        r.dirty = 0;
        growFile();
        transfer(true, r.pageOffset + r.windowStart, r.windowLength, r.window);
    }
    pc_.heap().release(r.window);
    r.window = nullptr;
    r.windowLength = 0;
    r.windowStart = 0;
    // The block lives on in the store alone, and the next request loads a new window.
    r.state = BlockState::Allocated;
}

// Picks the resident block with the smallest use stamp, passing over the one copyRange has pinned.
// Returns false when no window is left to give up.
bool Mab::evictOldest()
{
    BlockRecord* victim = nullptr;
    for (int i = 0; i < kRecords; ++i) {
        BlockRecord& r = records_[i];
        if ((r.state != BlockState::PartResident && r.state != BlockState::WholeResident) || i == pinned_)
            continue;
        if (!victim || r.useStamp < victim->useStamp)
            victim = &r;
    }
    if (!victim)
        return false;
    evict(*victim);
    return true;
}

// Evicts windows one by one until the heap can serve the request, so any call may end the life of
// pointers handed out by getPtr. Null means nothing evictable remains.
void* Mab::allocFar(uint32_t bytes)
{
    for (;;) {
        if (void* p = pc_.heap().allocate(std::max<uint32_t>(bytes, 1)))
            return p;
        if (!evictOldest())
            return nullptr;
    }
}

void Mab::freeFar(void* p)
{
    if (!p)
        fatal(16, "mem_free NULL");
    pc_.heap().release(p);
}

// Returns false once there is nothing left to evict; windows given up on the way stay evicted.
bool Mab::reserveHeap(uint32_t bytes)
{
    while (pc_.heap().freeBytes() < bytes)
        if (!evictOldest())
            return false;
    return true;
}

// -------------------------------------------------------------- blocks

uint64_t Mab::freeDiskBytes()
{
    dos::DiskFree df;
    // A failed query counts as almost 4 GB free, so it does not look like a shortage of disk
    // space.
    if (pc_.dos().diskFree(0, df) != dos::DosError::None)
        return std::numeric_limits<uint32_t>::max();
    return df.freeBytes();
}

// The comparison relies on the order of BlockState: the resident states rank above Allocated,
// while Empty and Freed rank below.
uint32_t Mab::liveBytes() const
{
    uint32_t sum = 0;
    for (const BlockRecord& r : records_)
        if (r.state >= BlockState::Allocated)
            sum += r.blockSize;
    return sum;
}

uint32_t Mab::freedBytes() const
{
    uint32_t sum = 0;
    // Sums extents rather than block sizes, because a reused extent can be longer than the block
    // that was in it.
    for (const BlockRecord& r : records_)
        if (r.state == BlockState::Freed)
            sum += r.extentLength;
    return sum;
}

uint64_t Mab::freeStoreBytes()
{
    return freeDiskBytes() + freedBytes();
}

// Frees whatever the holder had, then reuses a freed extent or appends a new one to the store. No
// heap window is made and nothing is written until the block is requested.
void Mab::allocate(uint32_t size, uint16_t& holder)
{
    free(holder);
    if (size == 0)
        size = 1;
    // A negative value means undecided; the disk is asked once, at the first allocation, and the
    // answer kept.
    if (compactionAllowed_ < 0)
        compactionAllowed_ = freeDiskBytes() < kCompactDiskLimit ? 1 : 0;
    if (compactionAllowed_ == 1) {
        bool run = size > kCompactLargeRequest;
        if (!run && pageEnd_ > kCompactStoreSize) {
            const uint64_t disk = freeDiskBytes();
            const uint32_t freed = freedBytes();
            // Once the store is large, compaction runs if disk space is short or if freed extents
            // outweigh 1 MB, half the free disk or the live data.
            run = disk < kCompactStoreSize || freed > kCompactLargeRequest || freed > disk / 2 || freed > liveBytes();
        }
        if (run)
            compact();
    }
    // Best fit among freed extents.
    int best = -1;
    for (int i = 0; i < kRecords; ++i) {
        const BlockRecord& r = records_[i];
        if (r.state != BlockState::Freed || r.extentLength < size)
            continue;
        // Prefers the least waste; an exact fit cannot be bettered and ends the search.
        if (best < 0 || r.extentLength - size < records_[best].extentLength - size)
            best = i;
        if (r.extentLength == size)
            break;
    }
    int chosen = -1;
    // An extent may waste no more than the size asked for: a request for 1 000 bytes accepts up to
    // 2 000. A longer one is left for a bigger block.
    if (best >= 0 && records_[best].extentLength - size <= size) {
        chosen = best;
    } else {
        for (int i = 0; i < kRecords; ++i)
            if (records_[i].state == BlockState::Empty) {
                chosen = i;
                break;
            }
        if (chosen < 0)
            fatal(4, "mab.allocate");
        records_[chosen].pageOffset = pageEnd_;
        records_[chosen].extentLength = size;
        pageEnd_ += size;
    }
    BlockRecord& r = records_[chosen];
    r.state = BlockState::Allocated;
    r.dirty = 0;
    r.useStamp = ++useCounter_;
    // extentLength stays as it was in a reused extent, so the full length is available again after
    // the block is freed.
    r.blockSize = size;
    r.window = nullptr;
    r.windowLength = 0;
    r.windowStart = 0;
    holder = static_cast<uint16_t>(chosen);
}

// Keeps the record's offset and extent for reuse by allocate and drops the window without writing
// it. The holder becomes kNoBlock, so freeing it again does nothing.
void Mab::free(uint16_t& holder)
{
    if (holder == kNoBlock)
        return;
    if (holder < kRecords) {
        BlockRecord& r = records_[holder];
        if (r.state >= BlockState::Allocated) {
            if (r.window)
                pc_.heap().release(r.window);
            r.window = nullptr;
            r.windowLength = 0;
            r.dirty = 0;
            r.state = BlockState::Freed;
        }
    }
    holder = kNoBlock;
}

// Turns a handle into its record, and stops the program on one that is out of range or no longer
// allocated.
BlockRecord& Mab::live(uint16_t handle, const char* what)
{
    if (handle >= kRecords || records_[handle].state < BlockState::Allocated)
        fatal(15, what);
    return records_[handle];
}

// Failure to find memory ends in fatal, so the result is not null.
uint8_t* Mab::getPtr(uint16_t handle, uint32_t offset, uint32_t length, uint32_t hint, bool read, bool dirty)
{
    return window(handle, offset, length, hint, read, dirty, false);
}

uint8_t* Mab::window(uint16_t handle, uint32_t offset, uint32_t length, uint32_t hint, bool read, bool dirty, bool mayFail)
{
    BlockRecord& r = live(handle, "mab_get_ptr");
    // Adding in 64 bits keeps a large offset plus length from wrapping round and passing the test.
    if (uint64_t{offset} + length > r.blockSize)
        fatal(14, "mab_get_ptr (b+s)>t");
    r.useStamp = ++useCounter_;
    // A partial window that misses any byte of the range is given up and loaded anew; a whole
    // window covers every range that passed the check above.
    if (r.state == BlockState::PartResident &&
        (offset < r.windowStart || uint64_t{offset} + length > uint64_t{r.windowStart} + r.windowLength))
        evict(r);
    // Set after the eviction above, which clears the flag; set earlier, the mark would be lost
    // with the old window.
    if (dirty)
        r.dirty = 1;
    if (r.state == BlockState::Allocated) {
        uint32_t start = 0;
        uint32_t len = r.blockSize;
        BlockState state = BlockState::WholeResident;
        // Hint 0 asks for the whole block. Any other value asks for a window from offset, cut at
        // the block's end.
        if (hint) {
            start = offset;
            len = std::min(hint, r.blockSize - offset);
            len = std::max(len, length);  // a hint shorter than the range still covers it
            state = BlockState::PartResident;
        }
        const uint32_t limit = budget_ > kWindowReserve ? budget_ - kWindowReserve : 0;
        if (len > limit) {
            // A window cut short from the block's start might miss the range, so it starts at
            // offset instead.
            if (!hint) {
                start = offset;
                len = r.blockSize - offset;
            }
            len = std::max(limit, length);  // cut to the budget, never below the range asked for
            state = BlockState::PartResident;
        }
        // May evict other windows. This block cannot be the victim, as its state is still
        // Allocated.
        uint8_t* buf = static_cast<uint8_t*>(allocFar(len));
        if (!buf) {
            if (mayFail)
                return nullptr;
            fatal(4, "Paging");
        }
        // Without read the window holds whatever the heap had there, and a dirty window is written
        // back in full; a caller must then fill all of it, as copyRange does.
        if (read)
            transfer(false, r.pageOffset + start, len, buf);
        r.state = state;
        r.window = buf;
        r.windowLength = len;
        r.windowStart = start;
    }
    return r.window + (offset - r.windowStart);
}

void Mab::copyRange(uint16_t src, uint16_t dst, uint32_t offset, uint32_t length)
{
    if (length == 0)
        return;
    // The source window must survive the request for the destination, or
    // the copy would read memory already given to the destination's window.
    const uint8_t* from = getPtr(src, offset, length, length, true, false);
    // The pin makes evictOldest pass over the source while the destination's window is being
    // allocated.
    pinned_ = src;
    uint8_t* to = window(dst, offset, length, length, false, true, true);
    if (!to) {
        // The source's window was too large to keep: bring in just the range.
        pinned_ = -1;
        BlockRecord& s = records_[src];
        if (s.state == BlockState::PartResident || s.state == BlockState::WholeResident)
            evict(s);
        from = getPtr(src, offset, length, length, true, false);
        pinned_ = src;
        to = window(dst, offset, length, length, false, true, true);
    }
    // Unpin before fatal, since an exception would otherwise leave the block pinned for good.
    pinned_ = -1;
    if (!to)
        fatal(4, "Paging");
    std::memmove(to, from, length);
}

void Mab::duplicate(uint16_t src, uint16_t& dstHolder)
{
    // The size is copied out first, because allocate may compact the store and rewrite the
    // records.
    const uint32_t size = live(src, "duplicate").blockSize;
    allocate(size, dstHolder);
    if (hooks_.busyPointer)
        hooks_.busyPointer(true);
    const uint32_t usable = budget_ > kWindowReserve ? budget_ - kWindowReserve : 0;
    // Source and destination windows are resident together, so each gets half the usable budget.
    // With 150 000 usable, a block of 180 000 goes as 75 000, 75 000 and 30 000. The minimum of 1
    // keeps the loop moving.
    const uint32_t chunk = std::max<uint32_t>(std::min(usable / 2, kDuplicateChunkMax), 1);
    uint32_t done = 0;
    while (size - done >= chunk) {
        copyRange(src, dstHolder, done, chunk);
        done += chunk;
        if (hooks_.progress)
            hooks_.progress(done, size);
    }
    if (done < size)
        copyRange(src, dstHolder, done, size - done);
    if (hooks_.progress)
        hooks_.progress(0, 0);
    if (hooks_.busyPointer)
        hooks_.busyPointer(false);
}

// Slides the live blocks towards the start of the store in order of offset. pageEnd_ is reset and
// then marks the end of the part already packed.
void Mab::compact()
{
    if (hooks_.busyPointer)
        hooks_.busyPointer(true);
    uint32_t bufLen = 32768;
    uint8_t* buf = nullptr;
    // Tries 32 768 bytes and halves down to 1 024. allocFar evicts windows on the way, so earlier
    // getPtr results may be gone after a compaction.
    while (bufLen >= 1024 && !(buf = static_cast<uint8_t*>(allocFar(bufLen))))
        bufLen /= 2;
    if (!buf)
        fatal(4, "Compacting Page File");
    pageEnd_ = 0;
    for (;;) {
        int chosen = -1;
        // Finds the live block with the lowest offset not yet packed, and empties freed records as
        // it meets them. A block already in place ends the scan; the last pass, which finds none,
        // runs through the whole table.
        for (int i = 0; i < kRecords; ++i) {
            BlockRecord& r = records_[i];
            if (r.state == BlockState::Freed) {
                r = BlockRecord{};
                continue;
            }
            if (r.state < BlockState::Allocated || r.pageOffset < pageEnd_)
                continue;
            if (chosen < 0 || r.pageOffset < records_[chosen].pageOffset)
                chosen = i;
            if (r.pageOffset == pageEnd_)
                break;
        }
        if (chosen < 0)
            break;
        BlockRecord& r = records_[chosen];
        r.extentLength = r.blockSize;
        const uint32_t gap = r.pageOffset - pageEnd_;
        // Small gaps are not worth the copying: a 50 000-byte block stays put behind a gap of 4
        // 000, as that is under a tenth of its size. The gap belongs to no record until a later
        // compaction.
        if (gap < 1000 || gap < r.blockSize / 10) {
            pageEnd_ = r.pageOffset;
        } else {
            const uint32_t old = r.pageOffset;
            r.pageOffset = pageEnd_;
            // The heap holds the entire block, so no store copy is needed. A partly resident block
            // is copied, and its window stays valid because windowStart counts from the block's
            // start.
            if (r.state == BlockState::WholeResident) {
                r.dirty = 1;  // written at the new place on eviction
            } else {
                growFile();
                // The target lies below the source, so copying from front to back never overwrites
                // bytes still to be read.
                for (uint32_t at = 0; at < r.blockSize; at += bufLen) {
                    const uint32_t n = std::min(bufLen, r.blockSize - at);
                    transfer(false, old + at, n, buf);
                    transfer(true, r.pageOffset + at, n, buf);
                }
            }
        }
        pageEnd_ += r.blockSize;
    }
    pc_.heap().release(buf);
    // Everything left fits in EMS, so the file is replaced by an empty one to return its disk
    // space. Resetting fileLength_ makes growFile extend it again when needed.
    if (pageEnd_ <= emsStoreSize_ && fileOpen_) {
        pc_.dos().close(pageFile_);
        pc_.dos().remove(pagePath_);
        if (pc_.dos().create(pagePath_, 0, pageFile_) != dos::DosError::None)
            fatal(5, "ORVDOS.PAG");
        fileLength_ = 0;
    }
    if (hooks_.busyPointer)
        hooks_.busyPointer(false);
}

}  // namespace orv::dosapp
