// orvconv: converts image files through the Windows program's readers and
// writers.
//
//   orvconv IN OUT                 the type of OUT from its extension
//   orvconv IN... DIR --to EXT     every IN into DIR with extension EXT
//
// Editing flags (--rotate-left, --crop X,Y,W,H, --resize W,H, ...) are
// applied to every picture in the order given, before it is written.
//
// One line per failure naming the file and the reason; exit status 1 when
// any file failed.
#include <CLI/CLI.hpp>

#include <map>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/orvconv/convert.h"
#include "win/kernel/kernel.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    CLI::App app{"Converts image files with the ORV readers and writers"};
    std::vector<std::string> files;
    orv::convert::Options options;
    std::string to;
    unsigned memoryMb = 16;
    std::string types;
    for (const auto& e : orv::formats::KnownFileTypes())
        types += std::string(types.empty() ? "" : ", ") + e.extension + (e.canWrite ? "" : " (read only)");
    app.add_option("files", files, "IN OUT, or IN... DIR with --to")->required()->expected(2, -1);
    app.add_option("--to", to, "output extension when the last argument is a folder (" + types + ")");
    app.add_flag("--motorola", options.writer.macintoshOrder, "TIFF: Motorola byte order (\"Export To Macintosh\")");
    app.add_flag("--bitmap", options.writer.saveAsBitmap, "TIFF: a grey image as a bilevel file");
    app.add_flag("--8bit", options.writer.saveAs8Bit, "TIFF: a colour image as a palette file");
    app.add_flag("--os2", options.writer.os2, "BMP: the OS/2 form");
    app.add_option("--resolution", options.resolution, "dots per inch written (default: the input's)")
        ->check(CLI::Range(1, 65535));
    // The JPEG quality by name, as the programs' save dialogs offer it; the
    // numbers stay accepted.
    const std::map<std::string, int> qualities{{"best", 1}, {"good", 2}, {"adequate", 3},
                                               {"1", 1},    {"2", 2},    {"3", 3}};
    app.add_option("--quality", options.writer.jpegQuality, "JPEG: best, good (default) or adequate")
        ->transform(CLI::CheckedTransformer(qualities, CLI::ignore_case));
    orv::imaging::AddBatchOptions(app, options.edits);
    app.add_option("--memory", memoryMb, "image memory in MB")->check(CLI::Range(1, 2000));
    CLI11_PARSE(app, argc, argv);

    // Backing files live in a private folder of this run.
    std::error_code ec;
    const fs::path work = fs::temp_directory_path(ec) / ("orvconv-" + std::to_string(::getpid()));
    fs::create_directories(work, ec);
    orv::win::SetWindowsDirectory(work);
    orv::win::GlobalHeap heap(memoryMb * 1024u * 1024u);
    orv::win::ScopedGlobalHeap heapScope(heap);

    std::vector<std::pair<fs::path, fs::path>> jobs;
    const fs::path last = files.back();
    if (fs::is_directory(last)) {
        if (to.empty()) {
            std::fprintf(stderr, "%s: a folder as output needs --to EXT\n", last.string().c_str());
            return 1;
        }
        const std::string ext = to.front() == '.' ? to : "." + to;
        for (std::size_t i = 0; i + 1 < files.size(); ++i)
            jobs.emplace_back(files[i], last / fs::path(files[i]).filename().replace_extension(ext));
    } else if (files.size() == 2) {
        jobs.emplace_back(files[0], files[1]);
    } else {
        std::fprintf(stderr, "%s: more than one input needs an existing folder as output\n", last.string().c_str());
        return 1;
    }

    int failures = 0;
    {
        orv::imagemem::CImageMemory memory;
        for (const auto& [in, out] : jobs) {
            const std::string reason = orv::convert::ConvertFile(memory, in, out, options);
            if (!reason.empty()) {
                std::fprintf(stderr, "%s: %s\n", in.string().c_str(), reason.c_str());
                ++failures;
            }
        }
    }
    fs::remove_all(work, ec);
    return failures ? 1 : 0;
}
