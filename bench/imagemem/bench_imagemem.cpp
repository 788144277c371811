// Row access through the image memory against plain file access of the
// same bytes, on the same disk, in the same run, under a 4 MB budget.
//
// Every figure is MB/s of backing-file bytes (3 per colour pixel):
// - Plain: a file of the backing file's size in the same folder, read or
//   written front to back with buffered stdio in 64 KB pieces.
// - Sequential: every row in order; Random: min(height, 2000) rows drawn at
//   random; the bytes counted are those of the rows asked for.
// The image owns no block of its own, as every image but the active
// window's: each pass locks it, which lends it the shared block and marks
// every row as not in memory, and unlocking writes the changed rows back.
// So each pass pages from and to the backing file, with no memory taken or
// given between passes. file_read_per_row is the backing-file bytes read per
// row asked for, over the row's own bytes: what the paging policy (runs of
// up to 50 rows, 10 when moving backwards) reads in excess.
//
// After the usual table a summary sets each image figure beside the plain
// one of its size. --scalar routes the pixel routines through plain C++.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "imagemem/image_memory.h"
#include "imagemem/pixels.h"
#include "imagemem/virtual_image.h"
#include "win/kernel/kernel.h"
#include "bench/bench_folder.h"

namespace fs = std::filesystem;
using namespace orv::imagemem;

namespace {

constexpr std::uint32_t kBudget = 4u << 20;
constexpr std::uint16_t kTag = MakeTag("BE");
constexpr std::size_t kPiece = 65536;

const fs::path& benchDir()
{
    return orv::bench::benchFolder("bench_imagemem_data");
}

// Bytes this process has read through system calls so far.
std::int64_t bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

struct Setup {
    orv::win::GlobalHeap heap{kBudget};
    orv::win::ScopedGlobalHeap scope{heap};
    CImageMemory memory;
    std::unique_ptr<CVirtualImage> image;

    Setup(int w, int h)
    {
        benchDir();
        int error = 0;
        image = CVirtualImage::NewImage(memory, w, h, IMAGE_RGB32, error);
        if (error != 0)
            std::abort();
        // Every row written once, so that reads read the file.
        image->Lock(kTag);
        for (int r = 0; r < h; ++r)
            std::memset(image->RowForWrite(r), r & 0xFF, image->MemoryRowBytes());
        image->Unlock(kTag);
        // From now on the image borrows the shared block for each lock.
        memory.TakeResident(*image);
    }
};

std::int64_t rowBytes(int w)
{
    return std::int64_t{w} * 3;
}

// One pass per iteration over the rows `next` yields.
template <typename NextRow>
void Passes(benchmark::State& state, bool write, int rows, NextRow next)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Setup s(w, h);
    const std::int64_t readBefore = bytesReadSoFar();
    for (auto _ : state) {
        s.image->Lock(kTag);
        std::uint32_t sum = 0;
        for (int i = 0; i < rows; ++i) {
            const int r = next(i);
            if (write)
                std::memset(s.image->RowForWrite(r), (r + i) & 0x7F, s.image->MemoryRowBytes());
            else
                sum += s.image->RowForRead(r)[5];
        }
        // Unlocking writes the changed rows back.
        s.image->Unlock(kTag);
        benchmark::DoNotOptimize(sum);
    }
    const std::int64_t asked = state.iterations() * std::int64_t{rows} * rowBytes(w);
    state.SetBytesProcessed(asked);
    state.counters["file_read_per_row"] =
        static_cast<double>(bytesReadSoFar() - readBefore) / static_cast<double>(asked);
    s.image->Lock(kTag);
    state.counters["capacity_rows"] = s.image->Capacity();
    s.image->Unlock(kTag);
}

void Sequential(benchmark::State& state, bool write)
{
    Passes(state, write, static_cast<int>(state.range(1)), [](int i) { return i; });
}

void Random(benchmark::State& state, bool write)
{
    const int h = static_cast<int>(state.range(1));
    std::mt19937 rng(42);
    Passes(state, write, std::min(h, 2000), [&](int) { return static_cast<int>(rng() % static_cast<unsigned>(h)); });
}

void Plain(benchmark::State& state, bool write)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::int64_t bytes = std::int64_t{h} * rowBytes(w);
    const fs::path path = benchDir() / "plain.bin";
    std::vector<char> buf(kPiece, 1);
    auto pass = [&](const char* mode, bool writing) {
        std::FILE* f = std::fopen(path.c_str(), mode);
        if (!f)
            std::abort();
        // The backing file's header, then the rows' bytes.
        if (std::fseek(f, CVirtualImage::kHeaderBytes, SEEK_SET) != 0)
            std::abort();
        for (std::int64_t done = 0; done < bytes; done += static_cast<std::int64_t>(kPiece)) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kPiece, bytes - done));
            const std::size_t moved = writing ? std::fwrite(buf.data(), 1, n, f) : std::fread(buf.data(), 1, n, f);
            if (moved != n)
                std::abort();
        }
        std::fclose(f);
    };
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fclose(f);
        pass("r+b", true);
    }
    for (auto _ : state)
        pass(write ? "r+b" : "rb", write);
    state.SetBytesProcessed(state.iterations() * bytes);
    fs::remove(path);
}

void BM_PlainRead(benchmark::State& s) { Plain(s, false); }
void BM_PlainWrite(benchmark::State& s) { Plain(s, true); }
void BM_SequentialRead(benchmark::State& s) { Sequential(s, false); }
void BM_SequentialWrite(benchmark::State& s) { Sequential(s, true); }
void BM_RandomRead(benchmark::State& s) { Random(s, false); }
void BM_RandomWrite(benchmark::State& s) { Random(s, true); }

// The pixel routines alone, in place on one 8000-pixel row, per path
// (0 plain C++, 1 SSSE3, 2 AVX2); MB/s of four-byte pixels.
template <typename Routine>
void PixelRow(benchmark::State& state, Routine routine)
{
    const PixelPath path = static_cast<PixelPath>(state.range(0));
    if (path > BestPixelPath()) {
        state.SkipWithError("path not available here");
        return;
    }
    const PixelPath before = CurrentPixelPath();
    UsePixelPath(path);
    constexpr std::uint32_t kPixels = 8000;
    std::vector<std::uint8_t> row(4 * kPixels, 7);
    for (auto _ : state) {
        routine(row.data(), kPixels);
        benchmark::ClobberMemory();
    }
    UsePixelPath(before);
    state.SetBytesProcessed(state.iterations() * std::int64_t{4 * kPixels});
}

void BM_PackColourRow(benchmark::State& s)
{
    PixelRow(s, [](std::uint8_t* row, std::uint32_t n) { PackColourRow(row, row, n); });
}
void BM_UnpackColourRow(benchmark::State& s)
{
    PixelRow(s, [](std::uint8_t* row, std::uint32_t n) { UnpackColourRow(row, row, n); });
}
void BM_SwapRedBlue(benchmark::State& s)
{
    PixelRow(s, [](std::uint8_t* row, std::uint32_t n) { SwapRedBlue(row, n); });
}
void BM_LuminanceRow(benchmark::State& s)
{
    PixelRow(s, [](std::uint8_t* row, std::uint32_t n) { LuminanceRow(row, row + 3 * n, n); });
}
BENCHMARK(BM_PackColourRow)->DenseRange(0, 2);
BENCHMARK(BM_UnpackColourRow)->DenseRange(0, 2);
BENCHMARK(BM_SwapRedBlue)->DenseRange(0, 2);
BENCHMARK(BM_LuminanceRow)->DenseRange(0, 2);

#define ORV_SIZES ->Args({760, 552})->Args({8000, 8000})->Unit(benchmark::kMillisecond)->MinTime(0.5)
BENCHMARK(BM_PlainRead) ORV_SIZES;
BENCHMARK(BM_PlainWrite) ORV_SIZES;
BENCHMARK(BM_SequentialRead) ORV_SIZES;
BENCHMARK(BM_SequentialWrite) ORV_SIZES;
BENCHMARK(BM_RandomRead) ORV_SIZES;
BENCHMARK(BM_RandomWrite) ORV_SIZES;

// The usual console table, keeping each run's rate for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With --benchmark_repetitions the summary shows the medians.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median))
                continue;
            const std::string name = run.run_name.str();
            const auto slash = name.find('/');
            const std::string kind = name.substr(3, slash - 3);
            const auto second = name.find('/', slash + 1);
            if (slash == std::string::npos || second == std::string::npos)
                continue;  // the pixel routines: not part of the summary
            const std::string size = name.substr(slash + 1, name.find('/', second + 1) - slash - 1);
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end())
                rates_[size][kind] = rate->second.value / 1e6;
            const auto read = run.counters.find("file_read_per_row");
            if (read != run.counters.end())
                readPerRow_[size][kind] = read->second.value;
        }
    }

    void PrintSummary() const
    {
        std::printf("\nMB/s (10^6 bytes) of backing-file bytes, and each figure over the plain rate of its direction\n");
        std::printf("(goal: sequential at least 0.50, random at least 0.25)\n");
        for (const auto& [size, kinds] : rates_) {
            std::printf("%s:", size.c_str());
            for (const char* plain : {"PlainRead", "PlainWrite"})
                if (kinds.count(plain))
                    std::printf("  %s %.0f", plain, kinds.at(plain));
            std::printf("\n");
            for (const char* kind : {"SequentialRead", "SequentialWrite", "RandomRead", "RandomWrite"}) {
                if (!kinds.count(kind))
                    continue;
                const bool reads = std::strstr(kind, "Read") != nullptr;
                const auto plain = kinds.find(reads ? "PlainRead" : "PlainWrite");
                std::printf("  %-16s %9.0f", kind, kinds.at(kind));
                if (plain != kinds.end() && plain->second > 0)
                    std::printf("   %.3f of plain %s", kinds.at(kind) / plain->second, reads ? "read" : "write");
                // Reading k times the bytes asked for at the plain read rate
                // alone caps a read figure at 1/k of it.
                const auto read = readPerRow_.find(size);
                if (read != readPerRow_.end() && read->second.count(kind) && read->second.at(kind) > 0) {
                    const double k = read->second.at(kind);
                    std::printf("   reads %.1fx the rows' bytes", k);
                    if (reads && k > 1.5)
                        std::printf(" (cap at the plain rate %.3f)", 1 / k);
                }
                std::printf("\n");
            }
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> rates_;
    std::map<std::string, std::map<std::string, double>> readPerRow_;
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scalar") == 0)
            UsePixelPath(PixelPath::kScalar);
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    std::printf("pixel path: %d (0 plain C++, 1 SSSE3, 2 AVX2)\n", static_cast<int>(CurrentPixelPath()));
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
