/*
 * Exercises the kernel services through their public functions: heap accounting and locking,
 * version and mode flags, directories and temporary files, and the shell hooks. These services
 * keep process-wide state, so the tests install heaps and hooks through scoped objects, and the
 * fixture saves and restores the temporary directory. Expected values are worked out by hand from
 * small limits and sizes.
 */
#include "win/kernel/kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace orv::win;

namespace {

// Walks one heap of 1000 bytes to its edge. After 600 are taken, 401 is one too many and 400 fits
// exactly; freeing the first block then leaves 400 in use and 600 free.
TEST(GlobalHeap, AllocationsAreBoundByTheFreeMemoryFigure)
{
    GlobalHeap heap(1000);
    ScopedGlobalHeap scope(heap);
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 600);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(GetFreeSpace(0), 400u);
    // The requested size plays no part in the answer, which is the whole free figure.
    EXPECT_EQ(GlobalCompact(1000), 400u);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 401), 0u);
    HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 400);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(GetFreeSpace(0), 0u);
    EXPECT_EQ(GlobalFree(a), 0u);
    EXPECT_EQ(GetFreeSpace(0), 600u);
    EXPECT_EQ(GlobalFree(a), a) << "a freed handle names no block any more";
    EXPECT_EQ(GlobalSize(a), 0u);
    EXPECT_EQ(GlobalLock(a), nullptr);
    // Block b still holds 400 bytes, so the free figure has to stop at 0 and not wrap around.
    heap.setLimit(300);
    EXPECT_EQ(GetFreeSpace(0), 0u) << "a figure below what is in use leaves nothing";
    GlobalFree(b);
    EXPECT_EQ(heap.blockCount(), 0u);
}

// The offsets 70000 and 99999 lie beyond 65535, so they also show that a block larger than 64 KB
// is one continuous run of bytes.
TEST(GlobalHeap, LocksNestAndKeepTheAddressAndContent)
{
    GlobalHeap heap(1 << 20);
    ScopedGlobalHeap scope(heap);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100000);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[99999], 0);
    p[70000] = 0xA5;
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_EQ(GlobalFlags(h), 2u);
    // Two locks are held, so the first unlock still reports the block as locked and the resize
    // after it is refused.
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_EQ(GlobalReAlloc(h, 200000, GMEM_MOVEABLE), 0u) << "a locked block cannot move";
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalSize(h), 100000u);

    ASSERT_EQ(GlobalReAlloc(h, 200000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    EXPECT_EQ(GlobalSize(h), 200000u);
    EXPECT_EQ(heap.used(), 200000u);
    p = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_EQ(p[70000], 0xA5);
    // This byte lies in the part added by the resize, which GMEM_ZEROINIT must have cleared, while
    // the marker at 70000 comes from the old content.
    EXPECT_EQ(p[199999], 0);
    GlobalUnlock(h);
    // Growing to 2097152 bytes needs 1897152 more, but only 848576 are left of the 1048576. The
    // failed call leaves the block at its old size.
    EXPECT_EQ(GlobalReAlloc(h, 2 << 20, GMEM_MOVEABLE), 0u) << "growing past the figure fails";
    EXPECT_EQ(GlobalSize(h), 200000u);
    GlobalFree(h);
}

TEST(System, VersionAndModeFlagsAreSettable)
{
    // Expects the untouched default of 3.10: the major version 3 is in the low byte and the minor
    // version 10, or 0x0A, in the next.
    EXPECT_EQ(GetVersion() & 0xFFFF, 0x0A03u);
    SetWindowsVersion(3, 0);
    EXPECT_EQ(GetVersion() & 0xFF, 3u);
    EXPECT_EQ((GetVersion() >> 8) & 0xFF, 0u);
    // The version and, at the end, the flags are put back because later tests in the same process
    // share them.
    SetWindowsVersion(3, 10);
    EXPECT_NE(GetWinFlags() & WF_ENHANCED, 0u);
    SetWinFlags(WF_PMODE | WF_STANDARD);
    EXPECT_EQ(GetWinFlags() & WF_ENHANCED, 0u);
    SetWinFlags(WF_PMODE | WF_CPU386 | WF_ENHANCED | WF_80x87);
}

// Gives each test an empty directory of its own. The process id and test name in the path keep
// parallel runs apart, and clearing it first removes leftovers of an aborted run.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("orv_kernel_" + std::to_string(::getpid()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        savedTemp_ = TempDirectory();
    }
    void TearDown() override
    {
        SetTempDirectory(savedTemp_);
        fs::remove_all(dir_);
    }
    fs::path dir_, savedTemp_;
};

TEST_F(TempDirTest, WindowsDirectoryIsCreatedAndCopiedLikeTheWin16Call)
{
    SetWindowsDirectory(dir_ / "win");
    EXPECT_EQ(WindowsDirectory(), dir_ / "win");
    EXPECT_TRUE(fs::is_directory(dir_ / "win"));
    const std::string expect = (dir_ / "win").string();
    char small[4];
    // Four bytes cannot hold the path, so the result is the size needed with the terminator. The
    // successful call below returns the length without it.
    EXPECT_EQ(GetWindowsDirectory(small, sizeof small), expect.size() + 1);
    char buf[kMaxPath];
    EXPECT_EQ(GetWindowsDirectory(buf, sizeof buf), expect.size());
    EXPECT_EQ(std::string(buf), expect);
}

TEST_F(TempDirTest, TempFileNamesAreUniqueAndCreated)
{
    SetTempDirectory(dir_);
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        char out[kMaxPath];
        // Only the first three characters of the prefix are used, so the names begin with "~SV_".
        const UINT n = GetTempFileName(0, "SV_XYZ", 0, out);
        ASSERT_NE(n, 0u);
        const fs::path p(out);
        EXPECT_EQ(p.parent_path(), dir_);
        EXPECT_EQ(p.filename().string().substr(0, 4), "~SV_");
        EXPECT_EQ(p.extension(), ".TMP");
        EXPECT_TRUE(fs::exists(p));
        names.insert(out);
    }
    EXPECT_EQ(names.size(), 20u) << "every name is new while the earlier files remain";

    char out[kMaxPath];
    // A nonzero number is used as given, in four hex digits, and a two-letter prefix is not
    // padded.
    EXPECT_EQ(GetTempFileName(0, "AB", 0x1F2E, out), 0x1F2Eu);
    EXPECT_EQ(fs::path(out).filename(), "~AB1F2E.TMP");
    EXPECT_FALSE(fs::exists(out)) << "a given number makes no file";

    // In a directory that does not exist, opening fails for a reason other than a name already
    // taken, so the search gives up at once.
    SetTempDirectory(dir_ / "missing");
    EXPECT_EQ(GetTempFileName(0, "SV_", 0, out), 0u);
    EXPECT_FALSE(MakeTempFile("SV_"));
}

TEST(ShellHooks, InternalErrorFormatsAndReachesTheHookOrStandardError)
{
    std::vector<std::string> seen;
    {
        ScopedInternalErrorHook hook([&](const std::string& text) { seen.push_back(text); });
        InternalError("VIMF", 60);
        InternalError("POOL", 0);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"VIMF No. 60", "POOL No. 0"}));
    // The 80-byte buffer keeps one place for the terminator, which cuts the long text to 79
    // characters.
    EXPECT_EQ(FormatInternalError(std::string(200, 'x').c_str(), 1).size(), 79u);

    ::testing::internal::CaptureStderr();
    // The scope above has put back the earlier, empty hook, so this text goes to standard error.
    InternalError("TASK", -3);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("TASK No. -3"), std::string::npos);
}

TEST(ShellHooks, WaitCursorAndProgressReachTheirHooks)
{
    StepWaitCursor();  // no hook: nothing happens
    ShowProgress(5, 0, 1);
    int steps = 0;
    std::vector<std::string> calls;
    {
        ScopedWaitCursorHook cursor([&] { ++steps; });
        // A null text is recorded as "-", which tells ShowProgress apart from a text call and
        // avoids building a string from a null pointer.
        ScopedProgressHook progress([&](int id, const char* text, int32_t done, int32_t total) {
            calls.push_back(std::to_string(id) + ":" + (text ? text : "-") + ":" + std::to_string(done) + "/" +
                            std::to_string(total));
        });
        StepWaitCursor();
        StepWaitCursor();
        ShowProgress(3001, 0, 1);
        ShowProgressText("Saving", 4, 10);
        ShowProgressText(nullptr, 1, 0);
    }
    // The hook is gone by now, so this step must not be counted and the total stays at 2.
    StepWaitCursor();
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"3001:-:0/1", "0:Saving:4/10", "0:-:1/0"}));
}

}  // namespace
