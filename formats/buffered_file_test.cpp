/*
 * Checks that CBufferedFile gives the same bytes and positions as plain file access, whatever the
 * piece size. Each test makes a file of computed bytes or writes one, reads it back in pieces
 * chosen around the buffer size, and compares with the content in memory. A file is named and
 * opened first and given its buffer afterwards. The size test installs its own global heap, so the
 * expected sizes follow from a known amount of free memory.
 */
#include "formats/buffered_file.h"

#include <gtest/gtest.h>

#include <numeric>

#include "formats/formats_testing.h"

namespace orv::formats {
namespace {

using testing::Bytes;
using testing::FormatsTest;

// The i >> 8 term makes neighbouring 256-byte blocks differ: byte 0 is 0, while byte 256 is 1792 +
// 1, cut to 1. Data taken from the wrong block therefore shows. The pattern repeats after 65536
// bytes.
Bytes counting(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    return b;
}

TEST_F(FormatsTest, BufferedReadsGiveTheFileInOrderWhateverTheChunks)
{
    const Bytes content = counting(50'000);
    testing::writeFile(dir / "data.bin", content);
    for (std::uint32_t chunk : {1u, 7u, 3000u, 19'999u, 20'000u, 20'001u}) {
        SCOPED_TRACE(chunk);
        CBufferedFile f;
        f.SetFileName("data.bin", dir.string());
        ASSERT_EQ(f.Open(CNamedFile::kRead), 0);
        f.SetReadBuffer(true, 20'000, 20'000);
        ASSERT_EQ(f.ReadBufferSize(), 20'000u);
        Bytes got;
        Bytes piece(chunk);
        std::uint32_t at = 0;
        // Only whole pieces are read here. With 20,001 the loop ends at 40,002, and the 9,998
        // bytes left are too few for the next read, which must report the end of the file. A piece
        // size of 1 leaves nothing over.
        while (at + chunk <= content.size()) {
            ASSERT_EQ(f.Read(piece.data(), chunk), 0) << "at " << at;
            got.insert(got.end(), piece.begin(), piece.end());
            at += chunk;
            std::uint32_t tell = 0;
            ASSERT_EQ(f.Tell(tell), 0);
            ASSERT_EQ(tell, at);
        }
        EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin()));
        if (at < content.size()) {
            EXPECT_EQ(f.Read(piece.data(), chunk), imagemem::kFileEndOfFile) << "a read past the end";
        }
    }
}

TEST_F(FormatsTest, SeeksInsideAndOutsideTheReadBuffer)
{
    const Bytes content = counting(10'000);
    testing::writeFile(dir / "data.bin", content);
    CBufferedFile f;
    f.SetFileName("data.bin", dir.string());
    ASSERT_EQ(f.Open(CNamedFile::kRead), 0);
    f.SetReadBuffer(true, 20'000, 4000);
    std::uint8_t b[8];
    ASSERT_EQ(f.Read(b, 8), 0);
    // With a buffer of 4000 bytes, the read at 3999 crosses its end, 9000 lies beyond it and 50
    // goes back. The read at 9992 ends exactly at byte 10,000, so the next single byte fails.
    for (std::uint32_t pos : {100u, 3999u, 4000u, 9000u, 50u, 9992u}) {
        ASSERT_EQ(f.Seek(pos), 0);
        ASSERT_EQ(f.Read(b, 8), 0) << pos;
        EXPECT_TRUE(std::equal(b, b + 8, content.begin() + pos)) << pos;
    }
    EXPECT_EQ(f.Read(b, 1), imagemem::kFileEndOfFile);
    ASSERT_EQ(f.Seek(9996), 0);
    EXPECT_EQ(f.Read(b, 8), imagemem::kFileEndOfFile) << "only 4 bytes remain";
}

TEST_F(FormatsTest, BufferSizesFollowTheFreeMemory)
{
    testing::writeFile(dir / "data.bin", counting(100));
    struct Case {
        std::uint32_t free, keep, max, wantRead, wantWrite;
    };
    const Case cases[] = {
        {100'000, 20'000, 20'000, 20'000, 60'535},  // the write buffer stops at 65535 - keep
        {30'000, 20'000, 20'000, 10'000, 25'000},
        {21'999, 20'000, 0, 0, 16'999},             // no more than 2000 would remain: none
        {1'999, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        win::GlobalHeap heap(c.free);
        win::ScopedGlobalHeap scope(heap);
        CBufferedFile f;
        f.SetFileName("data.bin", dir.string());
        ASSERT_EQ(f.Open(CNamedFile::kReadWrite), 0);
        f.SetReadBuffer(true, c.keep, c.max);
        EXPECT_EQ(f.ReadBufferSize(), c.wantRead) << c.free;
        // The read buffer is given up first, so that the write size is worked out from the whole
        // heap: 30,000 - 5,000 = 25,000.
        f.SetReadBuffer(false, 0, 0);
        f.SetWriteBuffer(true, c.keep == 20'000 ? 5000 : c.keep);
        EXPECT_EQ(f.WriteBufferSize(), c.wantWrite) << c.free;
        f.Close();
        EXPECT_EQ(heap.used(), 0u);
    }
}

TEST_F(FormatsTest, BufferedWritesGiveTheSameFileWhateverTheChunks)
{
    const Bytes content = counting(200'000);
    for (std::uint32_t chunk : {1u, 1000u, 60'535u, 60'536u, 150'000u}) {
        SCOPED_TRACE(chunk);
        CBufferedFile f;
        f.SetFileName("out.bin", dir.string());
        ASSERT_EQ(f.CreateFile(), 0);
        ASSERT_EQ(f.Open(CNamedFile::kReadWrite), 0);
        ASSERT_EQ(f.Write(content.data(), 10), 0);  // unbuffered start
        f.SetWriteBuffer(true, 5000);
        ASSERT_EQ(f.WriteBufferSize(), 60'535u);
        // The buffer begins at file position 10, after the direct write. With pieces of 150,000
        // the second is cut to the 49,990 bytes that remain.
        for (std::uint32_t at = 10; at < content.size(); at += chunk) {
            const std::uint32_t n = std::min<std::uint32_t>(chunk, static_cast<std::uint32_t>(content.size()) - at);
            ASSERT_EQ(f.Write(content.data() + at, n), 0);
        }
        std::uint32_t tell = 0;
        ASSERT_EQ(f.Tell(tell), 0);
        EXPECT_EQ(tell, content.size());
        // A seek writes out what waits first.
        ASSERT_EQ(f.Seek(5), 0);
        const std::uint8_t mark = 0xAB;
        ASSERT_EQ(f.Write(&mark, 1), 0);
        ASSERT_EQ(f.CloseFile(), 0);
        Bytes want = content;
        want[5] = mark;
        EXPECT_EQ(testing::readFile(dir / "out.bin"), want);
    }
}

}  // namespace
}  // namespace orv::formats
