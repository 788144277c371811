// Reading and writing a 4000 × 3000 colour picture through the reader and
// writer family, next to tiffcp copying the same TIFF. Figures are MB/s of
// file bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "formats/bmp_io.h"
#include "formats/tiff_io.h"
#include "imagemem/image_memory.h"
#include "win/kernel/kernel.h"
#include "bench/bench_folder.h"

namespace fs = std::filesystem;
using namespace orv::formats;
using namespace orv::imagemem;

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
// 36,000,000 bytes at three per pixel. It is 64 bits wide because it is multiplied by the number
// of iterations, and 60 of them already exceed the range of a 32-bit int.
constexpr std::int64_t kPictureBytes = std::int64_t{kWidth} * kHeight * 3;

const fs::path& benchDir()
{
    return orv::bench::benchFolder("bench_formats_data");
}

// One colour memory row per picture row, varied enough not to be trivial.
const std::vector<std::uint8_t>& sourceRow(int r)
{
    // Built on first use and kept. Sixteen rows of 16,000 bytes take 256,000 bytes, where a full
    // picture at four bytes a pixel would need 48 MB and disturb the measurement. Picture row r
    // uses row r % 16.
    static const std::vector<std::vector<std::uint8_t>> rows = [] {
        std::vector<std::vector<std::uint8_t>> out(16, std::vector<std::uint8_t>(4 * kWidth));
        for (std::size_t k = 0; k < out.size(); ++k)
            for (int x = 0; x < kWidth; ++x) {
                // A memory pixel is four bytes: a zero first, then three colour bytes. The file
                // figures count only the three.
                out[k][4 * x] = 0;
                out[k][4 * x + 1] = static_cast<std::uint8_t>(x + k);
                out[k][4 * x + 2] = static_cast<std::uint8_t>(x * 3 + k);
                out[k][4 * x + 3] = static_cast<std::uint8_t>(x ^ k);
            }
        return out;
    }();
    return rows[static_cast<std::size_t>(r) % rows.size()];
}

// Writes the picture with the writer, as the save procedure drives it.
void writePicture(CImageWriter& writer, const std::string& name)
{
    // The calls depend on their order: name, create, open, header, then rows from top to bottom,
    // and Finish before the file is closed.
    writer.SetFileName(name, benchDir().string());
    writer.CreateFile();
    writer.Open(CNamedFile::kReadWrite);
    writer.WriteHeader(2, kWidth, kHeight, 72, "1.0");
    writer.SetWriteBuffer(true, 5000);
    // A failed row ends the whole process, so no speed is reported for an incomplete file.
    for (int r = 0; r < kHeight; ++r)
        if (writer.WriteColourRow(sourceRow(r).data()) != 0)
            std::abort();
    writer.Finish();
    writer.CloseFile();
}

void readPicture(CImageReader& reader, const std::string& name)
{
    reader.SetFileName(name, benchDir().string());
    reader.Open(CNamedFile::kRead);
    // The header has to be read before the first row. An unreadable file ends the process instead
    // of counting as a fast read.
    if (reader.ReadHeader() != 0)
        std::abort();
    reader.SetReadBuffer(true, 20000, 20000);
    // One row buffer at four bytes a pixel is reused for the whole picture, so memory for the
    // result does not grow with the height.
    std::vector<std::uint8_t> row(4 * kWidth);
    for (int r = 0; r < kHeight; ++r)
        if (reader.ReadColourRow(-1, row.data()) != 0)
            std::abort();
    benchmark::DoNotOptimize(row.data());
    reader.Close();
}

template <class Writer>
void BM_Write(benchmark::State& state, const char* name)
{
    // Each iteration uses a new writer under the same name, so creating, finishing and closing the
    // file are part of the measured time.
    for (auto _ : state) {
        Writer writer;
        writePicture(writer, name);
    }
    state.SetBytesProcessed(state.iterations() * kPictureBytes);
}

template <class Writer, class Reader>
void BM_Read(benchmark::State& state, const char* name)
{
    // The file is written once before the loop and not timed; the loop only reads it.
    Writer writer;
    writePicture(writer, name);
    for (auto _ : state) {
        Reader reader;
        readPicture(reader, name);
    }
    state.SetBytesProcessed(state.iterations() * kPictureBytes);
}

// The whole road of a save and a load: through a paged image.
void BM_TiffSaveAndLoadThroughImage(benchmark::State& state)
{
    // Called for its effect: the first call makes the folder and sets it as the Windows directory,
    // which has to happen before the image creates a backing file.
    benchDir();
    CImageMemory memory;
    int error = 0;
    auto image = CVirtualImage::NewImage(memory, kWidth, kHeight, IMAGE_RGB32, error);
    // The rows are written between Lock and Unlock, and both get the same tag.
    image->Lock(MakeTag("BE"));
    for (int r = 0; r < kHeight; ++r)
        std::memcpy(image->RowForWrite(r), sourceRow(r).data(), 4 * kWidth);
    image->Unlock(MakeTag("BE"));
    // The load goes back into the image that was just saved, so each iteration starts from the
    // same picture and no second image is needed.
    for (auto _ : state) {
        CTiffWriter writer;
        writer.SetFileName("s.tif", benchDir().string());
        if (SaveImageToWriter(writer, 72, false, *image) != 0)
            std::abort();
        CTiffReader reader;
        reader.SetFileName("s.tif", benchDir().string());
        reader.Open(CNamedFile::kRead);
        reader.ReadHeader();
        reader.ReadColourRow(-1, nullptr);
        if (LoadImageFromReader(reader, *image) != 0)
            std::abort();
    }
    // Counted twice because the picture goes out to the file and comes back in each iteration.
    state.SetBytesProcessed(state.iterations() * kPictureBytes * 2);
}

// tiffcp reads the TIFF and writes a copy: one pass each way, like a read
// plus a write here.
void BM_TiffcpCopy(benchmark::State& state)
{
    CTiffWriter writer;
    writePicture(writer, "c.tif");
    // The quotes protect folder names with blanks, and messages are discarded because only the
    // exit status counts. If tiffcp is not installed, the shell returns a non-zero status and the
    // benchmark is reported as failed.
    const std::string command = "tiffcp '" + (benchDir() / "c.tif").string() + "' '" +
                                (benchDir() / "copy.tif").string() + "' 2>/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("tiffcp failed");
    state.SetBytesProcessed(state.iterations() * kPictureBytes * 2);
}

// BENCHMARK takes a plain function of the state, so these wrappers fix types and file name. Each
// uses its own name, so no benchmark overwrites the file of another.
void BM_TiffRead(benchmark::State& s) { BM_Read<CTiffWriter, CTiffReader>(s, "r.tif"); }
void BM_TiffWrite(benchmark::State& s) { BM_Write<CTiffWriter>(s, "w.tif"); }
void BM_BmpRead(benchmark::State& s) { BM_Read<CBmpWriter, CBmpReader>(s, "r.bmp"); }
void BM_BmpWrite(benchmark::State& s) { BM_Write<CBmpWriter>(s, "w.bmp"); }

BENCHMARK(BM_TiffRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BmpRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BmpWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffSaveAndLoadThroughImage)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is used throughout because tiffcp runs in a child process, whose work would not show
// in the CPU time of this one.
BENCHMARK(BM_TiffcpCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
