// Each editing operation on a 4000 x 3000 colour picture held in a paged
// image under a 16 MB global heap, next to ImageMagick's convert doing the
// same to the same picture with one thread. Our figures include making the
// undo backup, as the program does; convert's include reading its pixel
// cache, and convert_baseline shows that cost alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "imaging/geometry_ops.h"
#include "imaging/paint_ops.h"
#include "imaging/tone_ops.h"
#include "win/kernel/kernel.h"

namespace {

using namespace orv::imaging;
namespace fs = std::filesystem;

// The size both sides work on: 4000 * 3000 / 1e6 gives 12 megapixels, the amount every rate below
// is based on, even for operations whose result has another size.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

// Stands in for the program's window, so that operations run without a screen: alerts go to stderr
// and are answered at once, and repaint requests do nothing. `memory` is declared before `image`
// because members are destroyed in reverse order and the image was created from that memory.
class BenchWindow final : public CImageWindowHost {
public:
    int Alert(int id) override {
        std::fprintf(stderr, "alert %d\n", id);
        return kButtonContinue;
    }
    void InvalidateImageRect(const ImageRect&) override {}
    // After the swap `next` holds the former picture. The caller receives it and owns it from then
    // on, while the window owns the new one.
    std::unique_ptr<CVirtualImage> ExchangeImage(std::unique_ptr<CVirtualImage> next) override {
        std::swap(image, next);
        return next;
    }
    void RepaintMain() override {}
    CImageMemory& Memory() override { return memory; }

    CImageMemory memory;
    std::unique_ptr<CVirtualImage> image;
};

// Holds what all the benchmarks share: heap, picture and work folder. The 16 MB heap is 16,777,216
// bytes, while the picture at four bytes a pixel comes to 48,000,000, so it cannot be in memory
// whole. The heap and its scope stand before the window so that they outlive the image.
struct Fixture {
    orv::win::GlobalHeap heap{16u << 20};
    orv::win::ScopedGlobalHeap scope{heap};
    fs::path dir = fs::temp_directory_path() / "orv_bench_ops";
    BenchWindow window;

    Fixture() {
        // The folder has a fixed name, so whatever an earlier run left in it is removed first.
        fs::remove_all(dir);
        fs::create_directories(dir);
        orv::win::SetWindowsDirectory(dir);
        int error = 0;
        window.image = CVirtualImage::NewImage(window.memory, kWidth, kHeight, kRgb32, error);
        if (error) std::abort();
        // A smooth picture with some detail, written through the paging.
        std::FILE* ppm = std::fopen((dir / "in.ppm").c_str(), "wb");
        std::fprintf(ppm, "P6\n%d %d\n255\n", kWidth, kHeight);
        std::vector<uint8_t> rgb(3 * kWidth);
        CVirtualImage& img = *window.image;
        // Rows are written between Lock and Unlock, which are given the same tag.
        img.Lock(orv::imagemem::MakeTag("LO"));
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = img.RowForWrite(y);
            for (int x = 0; x < kWidth; ++x) {
                // Red runs from 0 to 254 across and green likewise downwards, since 3999 * 255 /
                // 4000 is cut to 254. Blue gives the detail: x = 5, y = 3 yields (5 ^ 3) * 7 = 42.
                const int r = (x * 255) / kWidth, g = (y * 255) / kHeight, b = ((x ^ y) * 7) & 0xFF;
                // In memory a pixel is a zero byte followed by red, green and blue; the PPM row
                // has the three colours alone, so the same values go to two different offsets.
                row[4 * x] = 0;
                rgb[3 * x] = row[4 * x + 1] = static_cast<uint8_t>(r);
                rgb[3 * x + 1] = row[4 * x + 2] = static_cast<uint8_t>(g);
                rgb[3 * x + 2] = row[4 * x + 3] = static_cast<uint8_t>(b);
            }
            std::fwrite(rgb.data(), 1, rgb.size(), ppm);
        }
        img.Unlock(orv::imagemem::MakeTag("LO"));
        // Closing flushes the buffered rows, without which convert could read a truncated picture.
        std::fclose(ppm);
        // convert reads its own pixel cache format directly.
        Convert("in.ppm", "", (dir / "in.mpc").string());
    }
    ~Fixture() {
        window.image.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The input is a name inside the work folder, but the output is passed on as given, which lets
    // callers use "null:" to discard the result. It returns what std::system returns, 0 meaning
    // success.
    int Convert(const std::string& input, const std::string& op, const std::string& output) const {
        const std::string exe = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
        const std::string cmd = "MAGICK_THREAD_LIMIT=1 " + exe + " '" + (dir / input).string() + "' " + op + " " +
                                output + " 2>/dev/null";
        return std::system(cmd.c_str());
    }
};

// Built on first use, so the picture is made once, when the first benchmark that needs it runs.
Fixture& F() {
    static Fixture f;
    return f;
}

using MakeOp = std::function<std::unique_ptr<CImageOperation>(CImageWindowHost&, CVirtualImage&)>;

// Times constructing the operation and Do; Undo and destruction happen with the clock stopped.
// Without `replacing` the changed pixels stay, and the next round works on them.
void RunOurs(benchmark::State& state, const MakeOp& make, bool replacing) {
    Fixture& f = F();
    for (auto _ : state) {
        // The image is looked up anew each round, because ExchangeImage may have put another
        // object in the window.
        auto op = make(f.window, *f.window.image);
        op->Do();
        state.PauseTiming();
        // Put a replaced picture back so that every round starts from 4000 x 3000.
        if (replacing) op->Undo();
        op.reset();
        state.ResumeTiming();
    }
    // kIsRate divides by the elapsed time: 10 rounds in 2 s give 12 * 10 / 2 = 60 MP/s.
    state.counters["MP/s"] = benchmark::Counter(kMegapixels * state.iterations(), benchmark::Counter::kIsRate);
}

void RunConvert(benchmark::State& state, const std::string& op) {
    Fixture& f = F();
    for (auto _ : state)
        if (f.Convert("in.mpc", op, "null:") != 0) state.SkipWithError("convert failed");
    state.counters["MP/s"] = benchmark::Counter(kMegapixels * state.iterations(), benchmark::Counter::kIsRate);
}

// Registers our operation and its convert counterpart under matching names, such as mirror and
// mirror_convert. Real time is needed because convert works in a child process, whose CPU time is
// not charged to this one.
#define PAIR(name, make, replacing, imArgs)                                                          \
    BENCHMARK_CAPTURE(RunOurs, name, make, replacing)->UseRealTime()->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(RunConvert, name##_convert, imArgs)->UseRealTime()->Unit(benchmark::kMillisecond)

MakeOp RotateLeft() { return [](auto& w, auto& i) { return std::make_unique<CRotateOperation>(w, i, 1); }; }
MakeOp Mirror() { return [](auto& w, auto& i) { return std::make_unique<CMirrorOperation>(w, i); }; }
MakeOp Invert() { return [](auto& w, auto& i) { return std::make_unique<CInvertOperation>(w, i); }; }
MakeOp Mono() { return [](auto& w, auto& i) { return std::make_unique<CMonoOperation>(w, i); }; }
MakeOp Halve() {
    return [](auto& w, auto& i) {
        return std::make_unique<CResizeOperation>(w, i, ResizeBlock{{}, false, ResizeMode::Resize, 2000, 1500});
    };
}
// Each side grows by a quarter, so 12 megapixels in become 18.75 out.
MakeOp Enlarge() {
    return [](auto& w, auto& i) {
        return std::make_unique<CResizeOperation>(w, i, ResizeBlock{{}, false, ResizeMode::Resize, 5000, 3750});
    };
}
MakeOp Sharpen() { return [](auto& w, auto& i) { return std::make_unique<CFilterOperation>(w, i, FilterKind::Sharpen); }; }
MakeOp Trace() { return [](auto& w, auto& i) { return std::make_unique<CFilterOperation>(w, i, FilterKind::TraceEdges); }; }
MakeOp Posterize() { return [](auto& w, auto& i) { return std::make_unique<CPosterizeOperation>(w, i, 4); }; }
MakeOp Contrast() { return [](auto& w, auto& i) { return std::make_unique<CContrastOperation>(w, i, 128, 150); }; }
MakeOp Fill() {
    return [](auto& w, auto& i) { return std::make_unique<CFillOperation>(w, i, true, Rgb{0, 0, 0}, Rgb{255, 128, 0}); };
}

BENCHMARK_CAPTURE(RunConvert, convert_baseline, std::string())->UseRealTime()->Unit(benchmark::kMillisecond);
// The third argument asks for Undo between rounds. Without it resize_half would start its second
// round from 2000 x 1500.
PAIR(rotate_left, RotateLeft(), true, std::string("-rotate 90"));
PAIR(mirror, Mirror(), false, std::string("-flop"));
PAIR(invert, Invert(), false, std::string("-negate"));
PAIR(mono, Mono(), true, std::string("-colorspace gray"));
// The exclamation mark makes convert take the size exactly, whatever the aspect ratio.
PAIR(resize_half, Halve(), true, std::string("-resize 2000x1500!"));
PAIR(resize_enlarge, Enlarge(), true, std::string("-resize 5000x3750!"));
PAIR(sharpen, Sharpen(), false, std::string("-sharpen 0x1"));
// The same 3 x 3 kernel as ours, for a like-for-like figure beside -sharpen.
BENCHMARK_CAPTURE(RunConvert, sharpen_3x3_convert,
                  std::string("-define convolve:scale=0.0625 -morphology Convolve '3x3: -1,-1,-1 -1,24,-1 -1,-1,-1'"))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
PAIR(trace_edges, Trace(), false, std::string("-edge 1"));
PAIR(posterize, Posterize(), false, std::string("-posterize 4"));
PAIR(contrast, Contrast(), false, std::string("-level 8%,92%"));
BENCHMARK_CAPTURE(RunOurs, gradient_fill, Fill(), false)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
