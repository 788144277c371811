/*
 * Tests the block memory against a simulated PC whose far heap, expanded memory and C: drive are
 * sized for each case. A test gets its Mab from start(), or builds one by hand when it needs hooks
 * or a write-protected drive, then allocates blocks and reaches their bytes through getPtr. fill
 * and holds write and check a position-dependent pattern, so bytes lost or misplaced on the way
 * through eviction, EMS and the page file show up. Asking reserveHeap for the heap's whole
 * capacity is the usual way to push all windows back to the store before the counters and states
 * are examined. A pointer from getPtr is used up before the next request, which may evict its
 * window.
 */
#include "mab.h"

#include "clock/clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>

using namespace orv;
using namespace orv::dosapp;
namespace fs = std::filesystem;

namespace {

// The defaults give 400 KB of far heap and 40 EMS pages of 16,384 bytes, 640 KB in all. Tests
// override single fields with designated initializers, which must follow the order of declaration
// here.
struct Machine {
    uint32_t heap = 400 * 1024;
    bool ems = true;
    uint16_t emsPages = 40;
    uint16_t emsUsedByOthers = 0;
    uint8_t emsVersion = 0x40;
    std::optional<uint64_t> disk;  // capacity of C:
};

class MabTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The Mab holds a reference to the Pc, so it has to go first. The folder is removed last,
        // once nothing works in it any more.
        mab.reset();
        pc.reset();
        fs::remove_all(folder());
    }

    fs::path folder() const
    {
        // Process id and test name together keep tests that run in parallel out of each other's
        // page file.
        return fs::temp_directory_path() /
               ("orv_mab_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Builds a fresh machine and an initialized Mab in an emptied folder. The returned reference
    // is good until the next start() or TearDown, since both destroy the Mab behind it.
    Mab& start(const Machine& m, bool emsAllowed = true)
    {
        fs::remove_all(folder());
        dos::MachineSpec setup;
        setup.farHeapBytes = m.heap;
        setup.emsPresent = m.ems;
        setup.emsPages = m.emsPages;
        setup.emsVersion = m.emsVersion;
        setup.drives = {{.letter = 'C', .root = folder(), .capacityBytes = m.disk}};
        pc = std::make_unique<dos::Pc>(setup, clock);
        // Pages held by other programs must be taken before init, which decides from the free
        // pages how much EMS to use.
        if (pc->ems())
            pc->ems()->reserveForOthers(m.emsUsedByOthers);
        mab = std::make_unique<Mab>(*pc);
        mab->init("C:\\", emsAllowed);
        // The budget is the heap still free after init. It limits the window size, so a test that
        // builds its own Mab and asks for windows has to set it too.
        mab->setBudget(pc->heap().freeBytes());
        return *mab;
    }

    static void fill(Mab& m, uint16_t h, uint8_t seed)
    {
        const uint32_t size = m.blockSize(h);
        // Pieces of 20,000 bytes with the rest of the block as hint let one window serve several
        // pieces. Nothing needs reading in, as each piece is overwritten completely.
        for (uint32_t at = 0; at < size; at += 20000) {
            const uint32_t n = std::min<uint32_t>(20000, size - at);
            uint8_t* p = m.getPtr(h, at, n, size - at, false, true);
            // The factor 7 alone repeats every 256 bytes. The shifted term adds 1 for each 512
            // bytes, so data displaced by 512 bytes no longer matches; the whole pattern repeats
            // only after 131,072 bytes.
            for (uint32_t i = 0; i < n; ++i)
                p[i] = static_cast<uint8_t>((at + i) * 7 + seed + ((at + i) >> 9));
        }
    }

    static bool holds(Mab& m, uint16_t h, uint8_t seed)
    {
        const uint32_t size = m.blockSize(h);
        for (uint32_t at = 0; at < size; at += 20000) {
            const uint32_t n = std::min<uint32_t>(20000, size - at);
            // The hint equals the piece, so no more than that is asked for, and the read form
            // leaves the window unmarked for writing back.
            const uint8_t* p = m.getPtr(h, at, n, n, true, false);
            for (uint32_t i = 0; i < n; ++i)
                if (p[i] != static_cast<uint8_t>((at + i) * 7 + seed + ((at + i) >> 9)))
                    return false;
        }
        return true;
    }

    // Runs f and hands back the FatalError it throws, so that code and text can be compared. If f
    // returns normally, the test is marked failed and goes on with code 0, which none of the
    // callers expects.
    template <class F>
    static FatalError fatalOf(F&& f)
    {
        try {
            f();
        } catch (const FatalError& e) {
            return e;
        }
        ADD_FAILURE() << "no fatal error";
        return FatalError(0, "");
    }

    // Members are destroyed in reverse order, so the clock outlives the Pc it is passed to, and
    // the Pc outlives the Mab.
    clock::VirtualClock clock{764'294'400, 0};
    std::unique_ptr<dos::Pc> pc;
    std::unique_ptr<Mab> mab;
};

}  // namespace

TEST_F(MabTest, EmsSetUpTakesWhatThePartsOfTheDriverAllow)
{
    struct Case {
        Machine machine;
        bool allowed;
        uint16_t allocated;
        uint32_t store;
        bool tooLittle;
    };
    const Case cases[] = {
        {{.emsPages = 32}, true, 32, 22 * 16384, false},        // exactly 512 KB free: used
        {{.emsPages = 40, .emsUsedByOthers = 9}, true, 0, 0, true},  // 496 KB free: warned, not used
        {{.emsPages = 300}, true, 250, 240 * 16384, false},     // at most 250; 10 kept back
        {{.emsPages = 300}, false, 0, 0, false},                // the command line said no
        {{.ems = false}, true, 0, 0, false},                    // no driver
        {{.emsPages = 40, .emsUsedByOthers = 40}, true, 0, 0, false},  // nothing free
        {{.emsPages = 40, .emsVersion = 0x32}, true, 40, 30 * 16384, false},  // 3.2 will do
        {{.emsPages = 40, .emsVersion = 0x21}, true, 0, 0, false},             // below 3.0: not used
    };
    for (const Case& c : cases) {
        Mab& m = start(c.machine, c.allowed);
        EXPECT_EQ(m.emsPagesAllocated(), c.allocated);
        EXPECT_EQ(m.emsStoreSize(), c.store);
        EXPECT_EQ(m.tooLittleEms(), c.tooLittle);
        // The total counts the driver's pages, not the free ones: with 9 or all 40 of 40 pages in
        // use elsewhere it is still 655,360. It is checked only where a usable driver was there
        // and allowed.
        if (c.machine.ems && c.allowed && c.machine.emsVersion >= 0x30) {
            EXPECT_EQ(m.emsTotal(), uint32_t{c.machine.emsPages} * 16384);
        }
        m.shutdown();
        EXPECT_FALSE(fs::exists(folder() / "ORVDOS.PAG"));
        if (pc->ems()) {
            // Only the Mab's own pages may come back: with 40 pages and 9 used by others, 31 are
            // free afterwards.
            EXPECT_EQ(pc->ems()->freePages(), c.machine.emsPages - c.machine.emsUsedByOthers);
        }
    }
}

TEST_F(MabTest, BlocksLiveAcrossConventionalMemoryEmsAndThePageFile)
{
    // At most two windows of 150,000 bytes fit into this heap, so filling six blocks already
    // forces evictions.
    Mab& m = start({.heap = 300 * 1024, .emsPages = 40});  // 30 paging pages: 480 KB
    std::vector<uint16_t> blocks(6, kNoBlock);
    for (size_t i = 0; i < blocks.size(); ++i) {
        m.allocate(150'000, blocks[i]);
        fill(m, blocks[i], static_cast<uint8_t>(i));
    }
    // The fourth block starts in EMS and ends in the file.
    EXPECT_LT(m.record(blocks[3]).pageOffset, m.emsStoreSize());
    // Blocks lie end to end, so the fourth covers 450,000 to 600,000, while the EMS store ends at
    // 30 * 16,384 = 491,520. A transfer of this block has to be split between the two.
    EXPECT_GT(m.record(blocks[3]).pageOffset + 150'000, m.emsStoreSize());
    ASSERT_TRUE(m.reserveHeap(pc->heap().capacity()));  // everything back to the store
    for (uint16_t h : blocks)
        EXPECT_EQ(m.record(h).state, BlockState::Allocated);
    // 900,000 bytes of blocks less 491,520 in EMS leave at least 408,480 for the file.
    EXPECT_GE(m.fileLength(), 6 * 150'000 - m.emsStoreSize());
    EXPECT_GE(fs::file_size(folder() / "ORVDOS.PAG"), m.fileLength());
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_TRUE(holds(m, blocks[i], static_cast<uint8_t>(i))) << i;
}

TEST_F(MabTest, LeastRecentlyUsedWindowGoesFirstAndOnlyChangedOnesAreWritten)
{
    Mab& m = start({.heap = 100 * 1024, .ems = false});  // room for three windows of 30 000
    uint16_t a = kNoBlock, b = kNoBlock, c = kNoBlock, d = kNoBlock;
    for (uint16_t* h : {&a, &b, &c, &d})
        m.allocate(30'000, *h);
    fill(m, a, 1);
    fill(m, b, 2);
    fill(m, c, 3);
    // Emptying the heap gives a known start: no window is resident, and the three filled ones have
    // cost 3 * 30,000 bytes of writing.
    ASSERT_TRUE(m.reserveHeap(pc->heap().capacity()));
    const uint64_t written = m.bytesWrittenBack();
    EXPECT_EQ(written, 90'000u);
    m.getPtr(a, 0, 10, 0, true, false);  // read
    // Asking for the change form is enough to mark the window, though no byte is changed here.
    m.getPtr(b, 0, 10, 0, true, true);   // change
    m.getPtr(c, 0, 10, 0, true, false);  // read
    m.getPtr(a, 5, 1, 0, true, false);   // a is now more recent than b
    // d needs room for one more window: b, the oldest, is evicted and written.
    m.getPtr(d, 0, 30'000, 0, false, true);
    EXPECT_EQ(m.record(b).state, BlockState::Allocated);
    EXPECT_EQ(m.record(a).state, BlockState::WholeResident);
    EXPECT_EQ(m.record(c).state, BlockState::WholeResident);
    // The request for b was ten bytes, but hint 0 stretched its window to the end of the block,
    // and the window is written back whole.
    EXPECT_EQ(m.bytesWrittenBack(), written + 30'000);
    // Then c, read only: nothing written.
    m.getPtr(b, 0, 30'000, 0, true, false);
    EXPECT_EQ(m.record(c).state, BlockState::Allocated);
    EXPECT_EQ(m.bytesWrittenBack(), written + 30'000);
    EXPECT_TRUE(holds(m, a, 1));
    EXPECT_TRUE(holds(m, b, 2));
    EXPECT_TRUE(holds(m, c, 3));
}

TEST_F(MabTest, RangesAndPartialWindows)
{
    Mab& m = start({.heap = 100 * 1024, .ems = false});
    uint16_t one = kNoBlock;
    // A size of 0 becomes 1, so even this block has a byte that can be addressed.
    m.allocate(0, one);
    EXPECT_EQ(m.blockSize(one), 1u);
    EXPECT_NE(m.getPtr(one, 0, 1, 0, true, false), nullptr);
    FatalError e = fatalOf([&] { m.getPtr(one, 0, 2, 0, true, false); });
    EXPECT_EQ(e.code, 14);
    EXPECT_EQ(e.text, "mab_get_ptr (b+s)>t");

    // A block larger than the budget less 10 000 bytes.
    uint16_t big = kNoBlock;
    m.allocate(300'000, big);
    const uint32_t limit = m.budget() - Mab::kWindowReserve;
    // The hint asks for all that is left, which is more than the limit at first. The window
    // therefore has to move along the block, and the lines written so far must survive each move.
    for (uint32_t line = 0; line < 300; ++line) {
        uint8_t* p = m.getPtr(big, line * 1000, 1000, (300 - line) * 1000, false, true);
        std::memset(p, static_cast<int>(line), 1000);
        EXPECT_LE(m.record(big).windowLength, limit);
    }
    uint8_t* p = m.getPtr(big, 123'456, 1, 0, true, false);  // no hint: from the offset to the end, cut
    EXPECT_EQ(*p, 123);
    const BlockRecord& r = m.record(big);
    EXPECT_EQ(r.state, BlockState::PartResident);
    EXPECT_EQ(r.windowStart, 123'456u);
    // From 123,456 to the end are 176,544 bytes, more than the limit, so the window is cut to
    // exactly the limit.
    EXPECT_EQ(r.windowLength, limit);
    EXPECT_EQ(*m.getPtr(big, 299'999, 1, 0, true, false), 43);  // 299 mod 256
}

TEST_F(MabTest, FreedExtentsAreReusedBestFitWithinHalf)
{
    Mab& m = start({.ems = false});
    uint16_t a = kNoBlock, b = kNoBlock, c = kNoBlock;
    m.allocate(10'000, a);
    m.allocate(20'000, b);
    const uint32_t offsetB = m.record(b).pageOffset;
    m.free(b);
    EXPECT_EQ(b, kNoBlock);
    EXPECT_EQ(m.freedBytes(), 20'000u);
    m.allocate(15'000, c);  // somewhat smaller: reuses b's extent
    EXPECT_EQ(m.record(c).pageOffset, offsetB);
    // The extent keeps its full 20,000 bytes although the block has only 15,000. liveBytes counts
    // block sizes, hence 10,000 + 15,000 below.
    EXPECT_EQ(m.record(c).extentLength, 20'000u);
    EXPECT_EQ(m.liveBytes(), 25'000u);
    m.free(c);
    const uint32_t end = m.pageEnd();
    m.allocate(9'999, c);  // less than half: a new extent at the end
    EXPECT_EQ(m.record(c).pageOffset, end);
    EXPECT_EQ(m.pageEnd(), end + 9'999);
    // Allocating through a holder frees what it held.
    m.allocate(100, a);
    // The first allocation took record 0. Its freed extent of 10,000 is far more than twice 100,
    // so the new block does not reuse it and the record stays freed.
    EXPECT_EQ(m.record(0).state, BlockState::Freed);
}

TEST_F(MabTest, OutOfMemoryAndBadPointers)
{
    Mab& m = start({.heap = 40 * 1024, .ems = false});
    uint16_t big = kNoBlock;
    m.allocate(50'000, big);
    // The window is cut to the budget, but the heap has been used up meanwhile.
    void* hog = pc->heap().allocate(pc->heap().freeBytes() - 2000);
    ASSERT_NE(hog, nullptr);
    FatalError e = fatalOf([&] { m.getPtr(big, 0, 10, 0, true, false); });
    EXPECT_EQ(e.code, 4);
    EXPECT_EQ(e.text, "Paging");
    // With the big block these 119 fill all 120 records, so the next allocation fails for want of
    // a record. It shares code 4 with the paging failure above; only the text tells them apart.
    std::vector<uint16_t> hs(Mab::kRecords - 1, kNoBlock);
    for (uint16_t& h : hs)
        m.allocate(10, h);
    uint16_t extra = kNoBlock;
    e = fatalOf([&] { m.allocate(10, extra); });
    EXPECT_EQ(e.code, 4);
    EXPECT_EQ(e.text, "mab.allocate");
    e = fatalOf([&] { m.freeFar(nullptr); });
    EXPECT_EQ(e.code, 16);
    EXPECT_EQ(e.text, "mem_free NULL");
    // 100,000 bytes exceed the whole heap of 40,960, so evicting could not help. Both calls report
    // this to the caller instead of ending in a fatal error.
    EXPECT_EQ(m.allocFar(100'000), nullptr);
    EXPECT_FALSE(m.reserveHeap(100'000));
    pc->heap().release(hog);
}

TEST_F(MabTest, AFullDiskShowsWhenThePageFileGrows)
{
    Mab& m = start({.heap = 120 * 1024, .ems = false, .disk = 100'000});
    uint16_t a = kNoBlock;
    m.allocate(80'000, a);
    fill(m, a, 9);
    // allocate and fill succeed because the window stays in memory; the file is first needed when
    // the window is evicted.
    FatalError e = fatalOf([&] { m.reserveHeap(pc->heap().capacity()); });
    EXPECT_EQ(e.code, 8);  // "Writing File"
    EXPECT_EQ(e.text, "ORVDOS.PAG");
}

TEST_F(MabTest, CreatingThePageFileCanFail)
{
    fs::remove_all(folder());
    dos::MachineSpec setup;
    setup.drives = {{.letter = 'C', .root = folder(), .writeProtected = true}};
    pc = std::make_unique<dos::Pc>(setup, clock);
    mab = std::make_unique<Mab>(*pc);
    FatalError e = fatalOf([&] { mab->init("C:\\", true); });
    EXPECT_EQ(e.code, 5);
    EXPECT_EQ(e.text, "ORVDOS.PAG");
}

TEST_F(MabTest, CompactionOnASmallDiskMovesBlocksDownAndEmptiesTheFile)
{
    Mab& m = start({.heap = 200 * 1024, .emsPages = 60, .disk = 4'000'000});  // 50 paging pages: 800 KB
    EXPECT_EQ(m.emsStoreSize(), 50u * 16384);
    std::vector<uint16_t> hs(8, kNoBlock);
    for (size_t i = 0; i < hs.size(); ++i) {
        m.allocate(120'000, hs[i]);
        fill(m, hs[i], static_cast<uint8_t>(i));
    }
    EXPECT_TRUE(m.compactionAllowed());
    // The blocks take 960,000 bytes and the EMS store holds 819,200, so once the windows are
    // written back the file is in use.
    ASSERT_TRUE(m.reserveHeap(pc->heap().capacity()));
    EXPECT_GT(m.fileLength(), 0u);
    for (size_t i = 0; i < 6; i += 2)
        m.free(hs[i]);
    m.compact();
    EXPECT_EQ(m.freedBytes(), 0u);
    // Five blocks remain after three are freed. Their 600,000 bytes fit into EMS, which is why the
    // file can shrink to nothing.
    EXPECT_EQ(m.pageEnd(), 5u * 120'000);
    EXPECT_LE(m.pageEnd(), m.emsStoreSize());
    EXPECT_EQ(m.fileLength(), 0u);
    EXPECT_EQ(fs::file_size(folder() / "ORVDOS.PAG"), 0u);
    for (size_t i = 1; i < hs.size(); i += (i < 6 ? 2 : 1))
        EXPECT_TRUE(holds(m, hs[i], static_cast<uint8_t>(i))) << i;
    // A request above 1 MB on such a disk compacts first.
    m.free(hs[7]);
    uint16_t big = kNoBlock;
    m.allocate(1'100'000, big);
    // Closing the gap left by the freed block puts the new one directly behind the four live ones,
    // at 480,000.
    EXPECT_EQ(m.record(big).pageOffset, 4u * 120'000);
}

TEST_F(MabTest, DuplicateCopiesInChunksWithProgress)
{
    fs::remove_all(folder());
    dos::MachineSpec setup;
    setup.farHeapBytes = 150 * 1024;
    setup.emsPresent = false;
    setup.drives = {{.letter = 'C', .root = folder()}};
    pc = std::make_unique<dos::Pc>(setup, clock);
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    int busy = 0;
    mab = std::make_unique<Mab>(*pc, Mab::Hooks{.progress = [&](uint32_t d, uint32_t t) { progress.emplace_back(d, t); },
                                                .busyPointer = [&](bool b) { busy += b ? 1 : -1; }});
    mab->init("C:\\", false);
    mab->setBudget(pc->heap().freeBytes());
    uint16_t src = kNoBlock, dst = kNoBlock;
    mab->allocate(333'333, src);
    fill(*mab, src, 42);
    mab->duplicate(src, dst);
    EXPECT_TRUE(holds(*mab, dst, 42));
    EXPECT_TRUE(holds(*mab, src, 42));
    // Source and destination windows must be resident together, so each gets half of the usable
    // budget.
    const uint32_t chunk = (mab->budget() - Mab::kWindowReserve) / 2;
    // With a budget of 150,000 the chunk is 70,000: four full chunks fit into 333,333, and the
    // call that clears the bar makes five. The last 53,333 bytes get no report of their own.
    ASSERT_EQ(progress.size(), 333'333 / chunk + 1);
    EXPECT_EQ(progress[0], std::make_pair(chunk, 333'333u));
    EXPECT_EQ(progress.back(), std::make_pair(0u, 0u));
    // Each switch to busy must be matched by one back, which brings the count to zero.
    EXPECT_EQ(busy, 0);
}

// Many blocks, random requests in all three forms and random writes, with
// very little conventional memory: every byte must come back as written.
TEST_F(MabTest, RandomizedModelLosesNothing)
{
    Mab& m = start({.heap = 48 * 1024, .emsPages = 36});  // 26 paging pages
    // The fixed seed lets the same build repeat a failing step.
    std::mt19937 rng(20260101);
    std::map<uint16_t, std::vector<uint8_t>> model;
    std::vector<uint16_t> holders(40, kNoBlock);
    for (int step = 0; step < 3000; ++step) {
        uint16_t& h = holders[rng() % holders.size()];
        const int op = static_cast<int>(rng() % 10);
        if (h == kNoBlock || op == 0) {
            // The entry goes while h still holds the old handle, since allocate frees that block
            // and overwrites h.
            if (h != kNoBlock)
                model.erase(h);
            // About one block in four may reach 90,000 bytes, more than a window can hold here, so
            // partial windows are exercised as well.
            const uint32_t size = 1 + rng() % (rng() % 4 == 0 ? 90'000 : 6'000);
            m.allocate(size, h);
            model[h].assign(size, 0);
            // The model starts out with zeros, so they are written explicitly rather than expected
            // from a new block.
            for (uint32_t at = 0; at < size; at += 4000) {
                const uint32_t n = std::min<uint32_t>(4000, size - at);
                std::memset(m.getPtr(h, at, n, size - at, false, true), 0, n);
            }
        } else if (op == 1) {
            // free resets h to kNoBlock, so the model entry has to be erased first.
            model.erase(h);
            m.free(h);
        } else {
            std::vector<uint8_t>& want = model[h];
            const uint32_t size = static_cast<uint32_t>(want.size());
            const uint32_t off = rng() % size;
            const uint32_t len = 1 + rng() % std::min<uint32_t>(size - off, 4000);
            // Either no hint or one between len and the end of the block. With size 6,000, offset
            // 5,000 and length 400 it lies between 400 and 1,000.
            const uint32_t hint = rng() % 3 == 0 ? 0 : len + rng() % (size - off - len + 1);
            const bool write = op >= 6;
            uint8_t* p = m.getPtr(h, off, len, hint, true, write);
            ASSERT_EQ(std::memcmp(p, &want[off], len), 0) << "step " << step;
            if (write)
                for (uint32_t i = 0; i < len; ++i)
                    p[i] = want[off + i] = static_cast<uint8_t>(rng());
        }
        // Runs after steps 499, 999 and so on up to 2999, so the final check directly follows a
        // call to compact.
        if (step % 500 == 499)
            m.compact();
    }
    for (auto& [h, want] : model)
        for (uint32_t at = 0; at < want.size(); at += 4000) {
            const uint32_t n = std::min<uint32_t>(4000, static_cast<uint32_t>(want.size()) - at);
            ASSERT_EQ(std::memcmp(m.getPtr(h, at, n, n, true, false), &want[at], n), 0);
        }
}
