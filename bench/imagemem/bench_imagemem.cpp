// Row access through the image memory against plain file access of the
// same bytes, on the same disk, under a 4 MB budget.
//
// Each figure is MB/s of backing-file bytes (3 per colour pixel). The plain
// figures read and write the same number of bytes with 64 KB calls.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "imagemem/image_memory.h"
#include "imagemem/virtual_image.h"
#include "win/kernel/kernel.h"

namespace fs = std::filesystem;
using namespace orv::imagemem;

namespace {

constexpr std::uint32_t kBudget = 4u << 20;
constexpr std::uint16_t kTag = MakeTag("BE");

const fs::path& benchDir()
{
    static const fs::path dir = [] {
        fs::path d = fs::current_path() / "bench_imagemem_data";
        fs::create_directories(d);
        orv::win::SetWindowsDirectory(d);
        // Removed at exit, from a copy that outlives the static path.
        static char removeAtExit[4096];
        std::snprintf(removeAtExit, sizeof removeAtExit, "%s", d.c_str());
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(removeAtExit, ec);
        });
        return d;
    }();
    return dir;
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
        memory.TakeResident(*image);
        memory.GiveResident(*image);
    }
};

std::int64_t fileBytes(int w, int h)
{
    return std::int64_t{w} * h * 3;
}

void Sequential(benchmark::State& state, bool write)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Setup s(w, h);
    for (auto _ : state) {
        s.image->Lock(kTag);
        std::uint32_t sum = 0;
        for (int r = 0; r < h; ++r) {
            if (write)
                std::memset(s.image->RowForWrite(r), r & 0x7F, s.image->MemoryRowBytes());
            else
                sum += s.image->RowForRead(r)[5];
        }
        s.image->Unlock(kTag);
        // Changes reach the file when the image gives its memory back.
        s.memory.TakeResident(*s.image);
        s.memory.GiveResident(*s.image);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * fileBytes(w, h));
    state.counters["capacity_rows"] = s.image->Capacity();
}

void Random(benchmark::State& state, bool write)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Setup s(w, h);
    std::mt19937 rng(42);
    const int requests = std::min(h, 2000);
    for (auto _ : state) {
        s.image->Lock(kTag);
        std::uint32_t sum = 0;
        for (int i = 0; i < requests; ++i) {
            const int r = static_cast<int>(rng() % static_cast<unsigned>(h));
            if (write)
                std::memset(s.image->RowForWrite(r), i & 0x7F, s.image->MemoryRowBytes());
            else
                sum += s.image->RowForRead(r)[5];
        }
        s.image->Unlock(kTag);
        s.memory.TakeResident(*s.image);
        s.memory.GiveResident(*s.image);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{requests} * w * 3);
}

void Plain(benchmark::State& state, bool write)
{
    const std::int64_t bytes = fileBytes(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const fs::path path = benchDir() / "plain.bin";
    std::vector<char> buf(65536, 1);
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::int64_t done = 0; done < bytes; done += static_cast<std::int64_t>(buf.size()))
            if (::write(fd, buf.data(), buf.size()) < 0)
                std::abort();
        ::close(fd);
    }
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), write ? O_WRONLY : O_RDONLY);
        for (std::int64_t done = 0; done < bytes; done += static_cast<std::int64_t>(buf.size())) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(65536, bytes - done));
            const ssize_t got = write ? ::write(fd, buf.data(), n) : ::read(fd, buf.data(), n);
            benchmark::DoNotOptimize(got);
        }
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    fs::remove(path);
}

void BM_PlainRead(benchmark::State& s) { Plain(s, false); }
void BM_PlainWrite(benchmark::State& s) { Plain(s, true); }
void BM_SequentialRead(benchmark::State& s) { Sequential(s, false); }
void BM_SequentialWrite(benchmark::State& s) { Sequential(s, true); }
void BM_RandomRead(benchmark::State& s) { Random(s, false); }
void BM_RandomWrite(benchmark::State& s) { Random(s, true); }

#define ORV_SIZES ->Args({760, 552})->Args({8000, 8000})->Unit(benchmark::kMillisecond)->MinTime(0.5)
BENCHMARK(BM_PlainRead) ORV_SIZES;
BENCHMARK(BM_PlainWrite) ORV_SIZES;
BENCHMARK(BM_SequentialRead) ORV_SIZES;
BENCHMARK(BM_SequentialWrite) ORV_SIZES;
BENCHMARK(BM_RandomRead) ORV_SIZES;
BENCHMARK(BM_RandomWrite) ORV_SIZES;

}  // namespace

BENCHMARK_MAIN();
