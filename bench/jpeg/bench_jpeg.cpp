// Encode and decode speed of the codec in megapixels per second, next to
// libjpeg-turbo's cjpeg and djpeg (baseline 4:2:0, -dct int) run as programs
// on the same pictures. The pictures are ImageMagick plasma fractals made at
// start-up; the external programs' figures include their start-up and PPM
// reading, so the small picture favours the in-process codec somewhat.
// After the table, the speed ratio ours / libjpeg-turbo of each case (above
// 1: ours is faster), from the median time per picture over all repetitions;
// --benchmark_enable_random_interleaving=true spreads the machine's load
// changes over both sides.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "codec/jpeg_image.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace orv::codec;

struct Picture {
    int w, h;
    fs::path ppm, jpg;
    Bytes rgb;
    Bytes stream;
};

fs::path workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("orv_bench_jpeg_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

Picture& picture(int w, int h) {
    static std::map<std::pair<int, int>, Picture> cache;
    auto [it, fresh] = cache.try_emplace({w, h});
    Picture& p = it->second;
    if (!fresh) return p;
    p.w = w;
    p.h = h;
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    p.ppm = workDir() / (size + ".ppm");
    p.jpg = workDir() / (size + ".jpg");
    std::string cmd = "convert -seed 7 -size " + size + " plasma:fractal -depth 8 ppm:" + p.ppm.string();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::ifstream in(p.ppm, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t n = size_t(w) * h * 3;
    p.rgb.assign(file.end() - static_cast<long>(std::min(n, file.size())), file.end());
    encodeImage(p.rgb.data(), w, h, true, kQualityGood, p.stream);
    cmd = "cjpeg -dct int -outfile " + p.jpg.string() + " " + p.ppm.string();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    return p;
}

void setRate(benchmark::State& state, const Picture& p) {
    state.counters["MP/s"] =
        benchmark::Counter(double(p.w) * p.h * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_OrvEncode(benchmark::State& state) {
    Picture& p = picture(int(state.range(0)), int(state.range(1)));
    Bytes out;
    out.reserve(p.stream.size() * 2);
    for (auto _ : state) {
        out.clear();
        if (encodeImage(p.rgb.data(), p.w, p.h, true, kQualityGood, out) != 0) state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
    setRate(state, p);
}

void BM_OrvDecode(benchmark::State& state) {
    Picture& p = picture(int(state.range(0)), int(state.range(1)));
    DecodedImage img;
    for (auto _ : state) {
        if (decodeImage(p.stream, img) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(img.pixels.data());
    }
    setRate(state, p);
}

void runProgram(benchmark::State& state, const std::string& cmd, const Picture& p) {
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError(cmd.c_str());
    setRate(state, p);
}

void BM_Cjpeg(benchmark::State& state) {
    Picture& p = picture(int(state.range(0)), int(state.range(1)));
    runProgram(state, "cjpeg -dct int -outfile /dev/null " + p.ppm.string(), p);
}

void BM_Djpeg(benchmark::State& state) {
    Picture& p = picture(int(state.range(0)), int(state.range(1)));
    runProgram(state, "djpeg -dct int -outfile /dev/null " + p.jpg.string(), p);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({760, 552})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The external programs' start-up alone, on a 16 x 16 picture.
void startUp(benchmark::internal::Benchmark* b) { b->Args({16, 16})->Unit(benchmark::kMillisecond)->UseRealTime(); }

BENCHMARK(BM_OrvEncode)->Apply(sizes);
BENCHMARK(BM_Cjpeg)->Apply(sizes)->Apply(startUp);
BENCHMARK(BM_OrvDecode)->Apply(sizes);
BENCHMARK(BM_Djpeg)->Apply(sizes)->Apply(startUp);

// The console table, then the ratios of the matching cases.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_report_aggregates_only the single runs are not
        // reported; their median stands for them.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Iteration || median)
                (median ? medians_ : times_)[{r.run_name.function_name, r.run_name.args}].push_back(
                    r.GetAdjustedRealTime());
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (auto& [key, t] : medians_) times_.try_emplace(key, t);
        const std::pair<const char*, const char*> pairs[] = {{"BM_OrvEncode", "BM_Cjpeg"}, {"BM_OrvDecode", "BM_Djpeg"}};
        for (auto [ours, theirs] : pairs)
            for (auto& [key, t] : times_) {
                if (key.first != ours) continue;
                auto other = times_.find({theirs, key.second});
                if (other == times_.end()) continue;
                std::printf("%s / %s %s: speed ratio %.2f (median %.2f ms against %.2f ms, %zu and %zu figures)\n", ours,
                            theirs, key.second.c_str(), median(other->second) / median(t), median(t),
                            median(other->second), t.size(), other->second.size());
            }
    }

private:
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::map<std::pair<std::string, std::string>, std::vector<double>> times_, medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(workDir());
    return 0;
}
