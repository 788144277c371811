/*
 * Runs CNamedFile against real files in a directory made for each test, and against the host's
 * /dev/full device for the disk-full case. The tests check the returned error codes together with
 * the bytes, positions and open state left behind. Steps within a test build on each other, so the
 * file position set by one call matters to the next.
 */
#include "imagemem/named_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orv::imagemem {
namespace {

class NamedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep test programs running at the same time out of each
        // other's directories.
        dir_ = fs::temp_directory_path() /
               ("orv_nf_" + std::to_string(::getpid()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an earlier run with the same process id may have left.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(NamedFileTest, OperationsReturnTheFileErrorCodes)
{
    CNamedFile f;
    f.SetFileName("A.DAT", dir_.string());
    EXPECT_EQ(f.FullPath(), (dir_ / "A.DAT").string()) << "the directory part gets its separator";
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Open(CNamedFile::kRead), kFileNotFound);
    std::uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(f.ReadBytes(buf, 1), kFileInvalidHandle);

    ASSERT_EQ(f.CreateFile(), 0);
    EXPECT_FALSE(f.IsOpen()) << "CreateFile leaves the file closed";
    ASSERT_EQ(f.Open(CNamedFile::kReadWrite), kFileOk);
    ASSERT_EQ(f.SetLength(1000), kFileOk);
    std::uint32_t length = 0;
    ASSERT_EQ(f.GetLength(length), kFileOk);
    EXPECT_EQ(length, 1000u);
    EXPECT_EQ(f.Seek(996, CNamedFile::kBegin), kFileOk);
    EXPECT_EQ(f.WriteBytes(buf, 4), kFileOk);
    EXPECT_EQ(f.Seek(996, CNamedFile::kBegin), kFileOk);
    // Reads into the second half of buf, so buf[7] changes from 8 to the fourth byte written, 4.
    EXPECT_EQ(f.ReadBytes(buf + 4, 4), kFileOk);
    EXPECT_EQ(buf[7], 4);
    // The position is now 1000, the file's length, so not even one byte is left.
    EXPECT_EQ(f.ReadBytes(buf, 1), kFileEndOfFile);
    std::uint32_t pos = 0;
    EXPECT_EQ(f.GetPosition(pos), kFileOk);
    EXPECT_EQ(pos, 1000u);
    // 1000 - 5000 lies before the start of the file, and the host refuses it.
    EXPECT_EQ(f.Seek(-5000, CNamedFile::kCurrent), kFileBadSeek);
    // The file is still open here, so this also checks that deleting closes it.
    EXPECT_EQ(f.DeleteFile(), kFileOk);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(fs::exists(dir_ / "A.DAT"));
    EXPECT_EQ(f.DeleteFile(), kFileNotFound);

    CNamedFile nested;
    nested.SetFileName("B.DAT", (dir_ / "missing").string());
    EXPECT_EQ(nested.CreateFile(), 1);
    EXPECT_EQ(nested.Open(CNamedFile::kRead), kFileNotFound);
    // A plain file used as the directory part makes the host answer ENOTDIR, unlike the missing
    // directory above.
    std::ofstream(dir_ / "plain") << "x";
    nested.SetFileName("B.DAT", (dir_ / "plain").string());
    EXPECT_EQ(nested.Open(CNamedFile::kRead), kFileBadPath);
    nested.SetFileName(std::string(300, 'x'), dir_.string());
    EXPECT_EQ(nested.Open(CNamedFile::kRead), kFileBadPath);
    nested.SetFileName("", dir_.string());
    EXPECT_EQ(nested.Open(CNamedFile::kRead), kFileBadPath);
}

TEST_F(NamedFileTest, PiecesMoveAsOneRunAndLeaveThePositionAlone)
{
    CNamedFile f;
    f.SetFileName("P.DAT", dir_.string());
    ASSERT_EQ(f.CreateFile(), 0);
    ASSERT_EQ(f.Open(CNamedFile::kReadWrite), kFileOk);
    ASSERT_EQ(f.SetLength(100), kFileOk);
    // Position 7 lies away from the bytes moved below, so any use of the shared position would
    // show at the end.
    ASSERT_EQ(f.Seek(7, CNamedFile::kBegin), kFileOk);

    std::uint8_t a[3] = {1, 2, 3}, b[1] = {4}, c[2] = {5, 6};
    // The empty second piece must add nothing: six bytes land at offsets 90 to 95.
    const FilePiece out[] = {{a, 3}, {b, 0}, {b, 1}, {c, 2}};
    ASSERT_EQ(f.WritePiecesAt(90, out, 4), kFileOk);
    std::uint8_t back[6] = {};
    // Split differently from the write, so only the order of the bytes in the file can make the
    // result match.
    const FilePiece in[] = {{back, 2}, {back + 2, 4}};
    ASSERT_EQ(f.ReadPiecesAt(90, in, 2), kFileOk);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    std::uint32_t pos = 0;
    ASSERT_EQ(f.GetPosition(pos), kFileOk);
    EXPECT_EQ(pos, 7u);

    // Past the end: what is there is read, and the shortfall is reported.
    std::uint8_t tail[20] = {};
    // Ten bytes remain from offset 90 but twenty are asked for: eight fill the first piece and two
    // start the second before the end is reported.
    const FilePiece over[] = {{tail, 8}, {tail + 8, 12}};
    EXPECT_EQ(f.ReadPiecesAt(90, over, 2), kFileEndOfFile);
    EXPECT_EQ(tail[5], 6);
    // 2^33 does not fit in 32 bits and is refused before any system call.
    EXPECT_EQ(f.ReadPiecesAt(std::uint64_t{1} << 33, in, 2), kFileBadSeek);
    f.Close();
    EXPECT_EQ(f.ReadPiecesAt(0, in, 2), kFileInvalidHandle);
}

TEST_F(NamedFileTest, AFullDiskReportsDiskFull)
{
    CNamedFile f;
    // /dev/full opens normally but fails writes with ENOSPC, so no real disk has to be filled.
    f.SetFileName("full", "/dev");
    ASSERT_EQ(f.Open(CNamedFile::kWrite), kFileOk);
    const std::uint8_t byte = 0;
    EXPECT_EQ(f.WriteBytes(&byte, 1), kFileDiskFull);
    std::uint8_t piece[4] = {};
    const FilePiece pieces[] = {{piece, 4}};
    EXPECT_EQ(f.WritePiecesAt(0, pieces, 1), kFileDiskFull);
}

}  // namespace
}  // namespace orv::imagemem
