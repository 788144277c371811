/*
 * Runs the DOS file services against real host folders and checks the results and error codes a
 * DOS program would see. The fixture builds a fresh folder tree for each test, and a factory
 * mounts it as a hard disk C: and a floppy that answers to both A: and B:. Tests then act through
 * DOS paths and handles and often look at the host folder directly to confirm what really reached
 * the disk. Time comes from a virtual clock with a fixed start, so stamps and dates can be
 * compared exactly.
 */
#include "dos_files.h"

#include "clock/clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace orv::dos;
namespace fs = std::filesystem;

namespace {

// The tree has outside.txt one level above both drive folders, so a test can reach it only by
// escaping from a drive. Tests hold the DosFiles object locally, so it is gone before the clock it
// refers to and before the folders are deleted.
class DosFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id plus test name keeps tests running in parallel processes out of each other's
        // folders.
        root = fs::temp_directory_path() / ("orv_dos_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same name may have left, since TearDown would
        // not have run then.
        fs::remove_all(root);
        fs::create_directories(root / "c" / "Images");
        fs::create_directories(root / "a");
        // Each temporary stream closes at the end of its statement, so the sizes are final on
        // disk: 5 + 7 + 1 = 13 bytes under C:, a total the full-disk test relies on.
        std::ofstream(root / "c" / "readme.TXT") << "hello";
        std::ofstream(root / "c" / "Images" / "Pic1.tif") << "1234567";
        std::ofstream(root / "c" / "Images" / "a long name.tif") << "x";
        std::ofstream(root / "outside.txt") << "secret";
    }
    void TearDown() override { fs::remove_all(root); }

    // B: has no folder of its own and shares A:'s. C: is the current drive, so paths without a
    // letter resolve there.
    std::unique_ptr<DosFiles> make(std::optional<uint64_t> cCapacity = std::nullopt, bool floppyProtected = false,
                                   bool floppyMissing = false)
    {
        std::vector<DriveSpec> drives{
            {.letter = 'A', .root = root / "a", .floppy = true, .writeProtected = floppyProtected, .notReady = floppyMissing},
            {.letter = 'B', .floppy = true, .aliasOf = 'A'},
            {.letter = 'C', .root = root / "c", .capacityBytes = cCapacity},
        };
        return std::make_unique<DosFiles>(drives, 'C', clock);
    }

    fs::path root;
    // Midnight of 1994-03-22 in seconds since 1970, plus 47262 seconds, which gives 13:07:42.
    orv::clock::VirtualClock clock{764'294'400 + 3600 * 13 + 60 * 7 + 42, 0};
};

// Any error ends the loop, so a missing directory gives an empty set just as no match does. The
// set makes the comparison independent of host directory order.
std::set<std::string> list(DosFiles& d, const std::string& pattern, uint8_t attributes)
{
    std::set<std::string> names;
    FindData f;
    for (DosError e = d.findFirst(pattern, attributes, f); e == DosError::None; e = d.findNext(f))
        names.insert(f.name);
    return names;
}

}  // namespace

TEST(DosNames, EightDotThreeMatchingIgnoresCase)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The cases follow from the padded 11-character form. "PIC?.TIF" has a blank in fifth place
    // where PIC10 has '0', so it fails; "*" leaves the extension blank, so it matches README but
    // not README.TXT.
    const Case cases[] = {
        {"*.*", "README.TXT", true},   {"*.TIF", "pic1.tif", true},  {"*.tif", "PIC1.TIF", true},
        {"*.TIF", "PIC1.TIFF", true},  // extension cut to three
        {"PIC?.TIF", "PIC1.TIF", true}, {"PIC?.TIF", "PIC10.TIF", false}, {"P*.T*", "PIC1.TIF", true},
        {"*", "README", true},          {"*", "README.TXT", false},       {"*.", "README", true},
        {"A*B.TXT", "AXYZ.TXT", true},  // everything after '*' in the name is ignored, as in DOS
        {"*.TXT", "README.TX", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DosFiles::matches83(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    EXPECT_TRUE(DosFiles::validName83("Pic1.tif"));
    EXPECT_FALSE(DosFiles::validName83("a long name.tif"));
    EXPECT_FALSE(DosFiles::validName83("toolongname.txt"));
    EXPECT_FALSE(DosFiles::validName83("a.b.c"));
}

TEST_F(DosFilesTest, FindsHostFilesByTheirDosNames)
{
    auto d = make();
    EXPECT_EQ(list(*d, "C:\\IMAGES\\*.TIF", 0), (std::set<std::string>{"PIC1.TIF"}));
    // The Directory attribute adds directories to the ordinary files rather than selecting only
    // them. "." and ".." appear in a subdirectory but not in the root, and the long-named file
    // stays hidden in both.
    EXPECT_EQ(list(*d, "images\\*.*", attr::Directory), (std::set<std::string>{".", "..", "PIC1.TIF"}));
    EXPECT_EQ(list(*d, "*.*", attr::Directory), (std::set<std::string>{"IMAGES", "README.TXT"}));
    EXPECT_EQ(list(*d, "*.*", 0), (std::set<std::string>{"README.TXT"}));
    FindData f;
    EXPECT_EQ(d->findFirst("*.BMP", 0, f), DosError::NoMoreFiles);
    EXPECT_EQ(d->findFirst("NOWHERE\\*.*", 0, f), DosError::PathNotFound);
    ASSERT_EQ(d->findFirst("\\images\\pic1.TIF", 0, f), DosError::None);
    EXPECT_EQ(f.size, 7u);
}

TEST_F(DosFilesTest, FileHandlesReadWriteSeekAndStamp)
{
    auto d = make();
    uint16_t h = 0;
    ASSERT_EQ(d->create("c:\\images\\new.raw", 0, h), DosError::None);
    uint16_t n = 0;
    ASSERT_EQ(d->write(h, "abcdef", 6, n), DosError::None);
    EXPECT_EQ(n, 6);
    uint32_t pos = 0;
    // The position matters: the zero-length write below cuts the file where the handle stands,
    // leaving "ab".
    ASSERT_EQ(d->seek(h, 2, SeekFrom::Start, pos), DosError::None);
    ASSERT_EQ(d->write(h, nullptr, 0, n), DosError::None);  // truncates at 2
    ASSERT_EQ(d->seek(h, 0, SeekFrom::End, pos), DosError::None);
    EXPECT_EQ(pos, 2u);
    ASSERT_EQ(d->close(h), DosError::None);
    EXPECT_EQ(d->close(h), DosError::InvalidHandle);
    // New names are stored in upper case on the host, while the existing folder is found and kept
    // as "Images".
    EXPECT_TRUE(fs::exists(root / "c" / "Images" / "NEW.RAW"));

    ASSERT_EQ(d->open("IMAGES\\NEW.RAW", open_mode::Read, h), DosError::None);
    char buf[8] = {};
    // Asking for 8 bytes of a 2-byte file is no error; only the returned count tells how much
    // arrived.
    ASSERT_EQ(d->read(h, buf, 8, n), DosError::None);
    EXPECT_EQ(std::string(buf, n), "ab");
    EXPECT_EQ(d->write(h, "x", 1, n), DosError::AccessDenied);
    uint16_t time = 0, date = 0;
    ASSERT_EQ(d->fileTime(h, time, date), DosError::None);
    // The stamp comes from the machine's clock: 1994-03-22 13:07:42.
    EXPECT_EQ(date, ((1994 - 1980) << 9) | (3 << 5) | 22);
    // Seconds are packed in units of two, so 42 is stored as 21.
    EXPECT_EQ(time, (13 << 11) | (7 << 5) | 21);
    d->close(h);

    EXPECT_EQ(d->open("NOFILE.TXT", open_mode::Read, h), DosError::FileNotFound);
    EXPECT_EQ(d->open("NODIR\\FILE.TXT", open_mode::Read, h), DosError::PathNotFound);
    EXPECT_EQ(d->remove("images\\new.raw"), DosError::None);
    EXPECT_EQ(d->remove("images\\new.raw"), DosError::FileNotFound);
}

TEST_F(DosFilesTest, DirectoriesAndCurrentPaths)
{
    auto d = make();
    std::string cwd;
    ASSERT_EQ(d->changeDirectory("images"), DosError::None);
    ASSERT_EQ(d->currentDirectory(0, cwd), DosError::None);
    EXPECT_EQ(cwd, "IMAGES");
    ASSERT_EQ(d->makeDirectory("SUB"), DosError::None);
    EXPECT_EQ(d->makeDirectory("sub"), DosError::AccessDenied);
    ASSERT_EQ(d->changeDirectory("sub\\..\\SUB"), DosError::None);
    // Here drives count from 1, so 3 is C:. In driveExists below they count from 0, so 3 is D: and
    // 1 is B:.
    d->currentDirectory(3, cwd);
    EXPECT_EQ(cwd, "IMAGES\\SUB");
    EXPECT_EQ(d->removeDirectory("."), DosError::CurrentDirectory);
    // Leaving the directory comes first, because the current one cannot be removed.
    ASSERT_EQ(d->changeDirectory("\\"), DosError::None);
    EXPECT_EQ(d->removeDirectory("images\\sub"), DosError::None);
    EXPECT_EQ(d->changeDirectory("readme.txt"), DosError::PathNotFound);
    EXPECT_EQ(d->changeDirectory("Q:\\"), DosError::InvalidDrive);
    EXPECT_FALSE(d->driveExists(3));
    EXPECT_TRUE(d->driveExists(1));
}

TEST_F(DosFilesTest, PathsCannotLeaveTheirDrive)
{
    auto d = make();
    uint16_t h = 0;
    EXPECT_EQ(d->open("..\\outside.txt", open_mode::Read, h), DosError::PathNotFound);
    EXPECT_EQ(d->open("\\..\\outside.txt", open_mode::Read, h), DosError::PathNotFound);
    // The first ".." only returns to the root; the second would climb above it, and the call fails
    // instead of looking for outside.txt in the root.
    EXPECT_EQ(d->open("images\\..\\..\\outside.txt", open_mode::Read, h), DosError::PathNotFound);
    EXPECT_EQ(d->create("C:/../outside.txt", 0, h), DosError::PathNotFound);
    // A link in the drive's folder that leads out is refused.
    fs::create_directory_symlink(root, root / "c" / "escape");
    // The target exists and "escape" is a valid 8.3 name, so the refusal comes from where the link
    // leads, not from a failed lookup.
    EXPECT_EQ(d->open("escape\\outside.txt", open_mode::Read, h), DosError::AccessDenied);
    EXPECT_EQ(d->openHandles(), 0u);
}

TEST_F(DosFilesTest, WriteProtectedFloppyRaisesTheCriticalError)
{
    auto d = make(std::nullopt, true);
    std::vector<CriticalError> seen;
    CriticalAction answer = CriticalAction::Fail;
    // The handler reads the answer by reference, so later steps change its behaviour without
    // installing it again.
    d->setCriticalHandler([&](const CriticalError& e) {
        seen.push_back(e);
        // Lifts the protection during the second call, so the retry after it succeeds. The count
        // must restart at zero before the Retry step: with earlier entries left in, it would pass
        // 2 unnoticed and the retries would never end.
        if (answer == CriticalAction::Retry && seen.size() == 2)
            d->setDriveCondition('A', false, false);  // the user moved the tab
        // Code 2 differs from the default 0x53, which shows that the handler's own code reaches
        // the caller.
        return CriticalReply{answer, 2};
    });
    uint16_t h = 0;
    // Fail: the call returns the handler's code.
    EXPECT_EQ(static_cast<uint16_t>(d->create("A:\\SAVE.TIF", 0, h)), 2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, CriticalCode::WriteProtected);
    EXPECT_EQ(seen[0].drive, 0);
    EXPECT_FALSE(fs::exists(root / "a" / "SAVE.TIF"));
    // Reading a protected disk is fine.
    FindData f;
    EXPECT_EQ(d->findFirst("A:*.*", 0, f), DosError::NoMoreFiles);
    EXPECT_EQ(seen.size(), 1u);
    // Ignore: DOS goes on as if written; nothing reaches the disk.
    answer = CriticalAction::Ignore;
    // An ignored error still yields a usable handle, and the write on it reports all 4 bytes.
    ASSERT_EQ(d->create("A:\\SAVE.TIF", 0, h), DosError::None);
    uint16_t n = 0;
    EXPECT_EQ(d->write(h, "data", 4, n), DosError::None);
    EXPECT_EQ(n, 4);
    d->close(h);
    EXPECT_FALSE(fs::exists(root / "a" / "SAVE.TIF"));
    // Retry until the condition is gone.
    seen.clear();
    answer = CriticalAction::Retry;
    // Goes through B: although the condition was set on A:, since both letters share one device.
    ASSERT_EQ(d->create("B:\\SAVE.TIF", 0, h), DosError::None);
    EXPECT_EQ(seen.size(), 2u);
    d->close(h);
    EXPECT_TRUE(fs::exists(root / "a" / "SAVE.TIF"));
    // Abort ends the program.
    d->setDriveCondition('A', true, false);
    answer = CriticalAction::Abort;
    EXPECT_THROW(d->remove("A:\\SAVE.TIF"), ProgramAborted);
}

TEST_F(DosFilesTest, MissingFloppyAndGeneralFailure)
{
    auto d = make(std::nullopt, false, true);
    std::vector<CriticalCode> codes;
    d->setCriticalHandler([&](const CriticalError& e) {
        codes.push_back(e.code);
        return CriticalReply{CriticalAction::Fail};
    });
    FindData f;
    EXPECT_EQ(d->findFirst("A:\\*.*", 0, f), DosError::FailOnCritical);
    DiskFree df;
    EXPECT_EQ(d->diskFree(1, df), DosError::FailOnCritical);
    d->setDriveCondition('A', false, false, true);
    uint16_t h = 0;
    // X does not exist, yet the result is the critical error: the drive's condition is reported
    // ahead of the missing file.
    EXPECT_EQ(d->open("A:\\X", open_mode::Read, h), DosError::FailOnCritical);
    EXPECT_EQ(codes, (std::vector<CriticalCode>{CriticalCode::DriveNotReady, CriticalCode::DriveNotReady,
                                                 CriticalCode::GeneralFailure}));
    // Without a handler DOS's own prompt is not shown: the call fails.
    d->setCriticalHandler(nullptr);
    EXPECT_EQ(d->open("A:\\X", open_mode::Read, h), DosError::FailOnCritical);
}

TEST_F(DosFilesTest, DriveAliasesReportTheLetterLastUsed)
{
    auto d = make();
    uint8_t letter = 99;
    ASSERT_EQ(d->logicalDriveMap(3, letter), DosError::None);
    EXPECT_EQ(letter, 0);  // C: has one letter
    d->logicalDriveMap(1, letter);
    EXPECT_EQ(letter, 1);
    FindData f;
    // Merely searching through B: makes it the last used letter; the result of the search does not
    // matter.
    d->findFirst("B:*.*", 0, f);
    d->logicalDriveMap(1, letter);
    EXPECT_EQ(letter, 2);
    EXPECT_EQ(d->logicalDriveMap(5, letter), DosError::InvalidDrive);
    // B: and A: are the same disk.
    uint16_t h = 0;
    ASSERT_EQ(d->create("B:X.DAT", 0, h), DosError::None);
    d->close(h);
    ASSERT_EQ(d->open("A:\\x.dat", open_mode::Read, h), DosError::None);
    d->close(h);
}

TEST_F(DosFilesTest, AFullDiskWritesShort)
{
    auto d = make(uint64_t{64 * 1024});
    DiskFree df;
    ASSERT_EQ(d->diskFree(0, df), DosError::None);
    const uint64_t before = df.freeBytes();
    EXPECT_LE(before, 64u * 1024 - 13);
    // Free space is reported in whole clusters, so up to 512 bytes may be lost to rounding. With
    // 512-byte clusters, 65523 free bytes would show as 127 * 512 = 65024.
    EXPECT_GE(before, 64u * 1024 - 13 - 512);
    uint16_t h = 0;
    ASSERT_EQ(d->create("BIG.DAT", 0, h), DosError::None);
    // Each count must fit in 16 bits, so it takes two writes of 40000 to pass 65536. The second
    // gets 65523 - 40000 = 25523 bytes, exact to the byte and not rounded to clusters.
    std::vector<uint8_t> block(40000, 7);
    uint16_t n = 0;
    ASSERT_EQ(d->write(h, block.data(), 40000, n), DosError::None);
    EXPECT_EQ(n, 40000);
    ASSERT_EQ(d->write(h, block.data(), 40000, n), DosError::None);
    EXPECT_EQ(n, 64 * 1024 - 13 - 40000);  // what was left; no error
    d->diskFree(0, df);
    EXPECT_EQ(df.freeBytes(), 0u);
    d->close(h);
    d->remove("BIG.DAT");
    d->diskFree(0, df);
    // Deleting the file gives back all of its space.
    EXPECT_EQ(df.freeBytes(), before);
}

TEST_F(DosFilesTest, DateAndTimeOfDayFromTheClock)
{
    auto d = make();
    const auto day = d->date();
    EXPECT_EQ(day.year, 1994);
    EXPECT_EQ(day.month, 3);
    EXPECT_EQ(day.day, 22);
    EXPECT_EQ(day.weekday, 2);  // a Tuesday
    const auto t = d->time();
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 7);
    EXPECT_EQ(t.second, 42);
}

TEST_F(DosFilesTest, ConsoleOutputStopsAtDollar)
{
    auto d = make();
    std::string sink;
    // The sink appends, so the final comparison holds however many pieces the text arrives in.
    d->setConsoleSink([&](std::string_view s) { sink += s; });
    d->printString("Usage: ORVDOS  [ No_ems ] \r\n$ignored");
    EXPECT_EQ(d->console(), "Usage: ORVDOS  [ No_ems ] \r\n");
    EXPECT_EQ(sink, d->console());
}
