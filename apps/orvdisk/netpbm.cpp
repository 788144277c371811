/*
 * Reads binary PPM and PGM files into RGB frames, writes frames as PPM, and resizes them. Reading
 * takes the header number by number and then the samples in one block, so the stream must stand
 * exactly on the first sample when the header is done. Failures are thrown as NetpbmError with the
 * file's name in the text.
 */
#include "netpbm.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

namespace orv::orvdisk {
namespace {

// Skips blanks and comments, then reads digits and exactly one character after them. After maxval
// that character is the single separator before the samples; taking more would swallow picture
// data.
int readNumber(std::istream& in, const std::string& name)
{
    int c = in.get();
    // Repeats because a comment can be followed by blanks or by another comment.
    for (;;) {
        while (c != EOF && std::isspace(c))
            c = in.get();
        if (c != '#')
            break;
        while (c != EOF && c != '\n')
            c = in.get();
    }
    if (c == EOF || !std::isdigit(c))
        throw NetpbmError(name + ": not a binary PPM or PGM file (bad header)");
    long v = 0;
    while (c != EOF && std::isdigit(c)) {
        v = v * 10 + (c - '0');
        // Tested after every digit, so a long run of digits is stopped well before v can overflow.
        if (v > 100000)
            throw NetpbmError(name + ": header value too large");
        c = in.get();
    }
    return static_cast<int>(v);
}

}  // namespace

sim::Frame readNetpbm(const std::filesystem::path& path)
{
    const std::string name = path.string();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw NetpbmError(name + ": cannot open");
    char magic[2] = {};
    in.read(magic, 2);
    if (magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6'))
        throw NetpbmError(name + ": not a binary PPM (P6) or PGM (P5) file");
    // The initialisers run from left to right, which matches the order in the file.
    const int w = readNumber(in, name), h = readNumber(in, name), maxval = readNumber(in, name);
    // Also bounds the buffer below: 8192 x 8192 x 3 is about 201 million bytes.
    if (w < 1 || h < 1 || w > 8192 || h > 8192)
        throw NetpbmError(name + ": picture size out of range");
    if (maxval != 255)
        throw NetpbmError(name + ": only 8-bit samples (maxval 255) are supported");
    const int channels = magic[1] == '6' ? 3 : 1;
    std::vector<uint8_t> data(static_cast<size_t>(w) * h * channels);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (in.gcount() != static_cast<std::streamsize>(data.size()))
        throw NetpbmError(name + ": picture data cut short");
    sim::Frame f(w, h);
    // A grey sample is copied into all three channels.
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
        for (int k = 0; k < 3; ++k)
            f.rgb[3 * i + k] = data[channels == 3 ? 3 * i + k : i];
    return f;
}

void writePpm(const std::filesystem::path& path, const sim::Frame& f)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P6\n" << f.width << " " << f.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(f.rgb.data()), static_cast<std::streamsize>(f.rgb.size()));
    if (!out)
        throw NetpbmError(path.string() + ": cannot write");
}

sim::Frame scaled(const sim::Frame& in, int width, int height)
{
    if (in.width == width && in.height == height)
        return in;
    sim::Frame out(width, height);
    for (int y = 0; y < height; ++y) {
        // Maps pixel centres, not corners. From 2 rows to 4, row 0 gives -0.25, clamped to 0, and
        // row 1 gives 0.25: three quarters of input row 0 and one quarter of row 1.
        const double sy = std::clamp((y + 0.5) * in.height / height - 0.5, 0.0, in.height - 1.0);
        // On the last row y1 equals y0, so nothing past the picture is read.
        const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, in.height - 1);
        const double fy = sy - y0;
        for (int x = 0; x < width; ++x) {
            const double sx = std::clamp((x + 0.5) * in.width / width - 0.5, 0.0, in.width - 1.0);
            const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, in.width - 1);
            const double fx = sx - x0;
            for (int k = 0; k < 3; ++k) {
                const double a = in.row(y0)[3 * x0 + k] * (1 - fx) + in.row(y0)[3 * x1 + k] * fx;
                const double b = in.row(y1)[3 * x0 + k] * (1 - fx) + in.row(y1)[3 * x1 + k] * fx;
                out.row(y)[3 * x + k] = static_cast<uint8_t>(std::lround(a * (1 - fy) + b * fy));
            }
        }
    }
    return out;
}

}  // namespace orv::orvdisk
