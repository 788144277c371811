// Our files in libtiff's tools, ImageMagick and Pillow, and their files in
// our readers. Every fixture is made here, at test time.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "formats/bmp_io.h"
#include "formats/formats_testing.h"
#include "formats/tiff_io.h"

namespace orv::formats {
namespace {

using testing::Bytes;
using namespace orv::imagemem;
namespace fs = std::filesystem;

// The status stays -1 when the command could not be started at all.
struct ToolRun {
    int status = -1;
    std::string output;  // standard output and error together
};

// The command goes through the shell, so file names in it need quote(). A program the shell cannot
// find shows up as status 127, with the shell's message in the output.
ToolRun run(const std::string& command)
{
    ToolRun r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    // The output is drained before pclose, which waits for the command to end; a tool with much to
    // say would otherwise block on a full pipe.
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        r.output.append(buf.data(), n);
    r.status = WEXITSTATUS(::pclose(pipe));
    return r;
}

// Single quotes keep the shell from splitting the path at spaces or expanding anything in it. The
// path must not contain a single quote itself.
std::string quote(const fs::path& p)
{
    std::string out(1, '\'');
    out.append(p.string());
    out.push_back('\'');
    return out;
}

// The interpreter that has Pillow (the system one on Debian).
const std::string& python()
{
    // The probe runs once per process, at the first call, and the choice is kept. When neither
    // candidate can import PIL the plain name is returned, so the commands built on it fail with
    // the interpreter's own message.
    static const std::string py = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"})
            if (run(std::string(candidate) + " -c 'import PIL'").status == 0)
                return std::string(candidate);
        return std::string("python3");
    }();
    return py;
}

// Brings every picture to one common form, R,G,B bytes without header or padding, so that our
// images and both tools' views of a file can be compared with a plain ==. A 37 by 23 picture is
// 2,553 bytes in that form, whatever its kind in the file.
class InteropTest : public testing::FormatsTest {
protected:
    // The file's pixels as R,G,B bytes, as ImageMagick sees them.
    Bytes magickRgb(const fs::path& file)
    {
        const fs::path out = dir / "magick.rgb";
        // The rgb: prefix asks for bare samples with no header, and -depth 8 for one byte each.
        const ToolRun r = run("convert " + quote(file) + " -depth 8 rgb:" + quote(out));
        EXPECT_EQ(r.status, 0) << r.output;
        return testing::readFile(out);
    }
    // The same as Pillow sees them.
    Bytes pillowRgb(const fs::path& file)
    {
        const fs::path out = dir / "pillow.rgb";
        // convert('RGB') turns grey, bilevel and palette pictures into three samples per pixel,
        // which makes them comparable with the other views.
        const ToolRun r = run(python() + " -c \"import sys; from PIL import Image; "
                                     "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())\" " +
                          quote(file) + " " + quote(out));
        EXPECT_EQ(r.status, 0) << r.output;
        return testing::readFile(out);
    }
    // An image's pixels as R,G,B bytes.
    Bytes rgbOf(CVirtualImage& image)
    {
        // A grey byte is repeated for all three samples. A colour pixel has four bytes in memory,
        // of which the first is no colour and is dropped.
        const Bytes mem = imageBytes(image);
        Bytes out;
        if (image.GetType() == IMAGE_GREY8) {
            for (std::uint8_t v : mem)
                out.insert(out.end(), {v, v, v});
        } else {
            for (std::size_t i = 0; i < mem.size(); i += 4)
                out.insert(out.end(), {mem[i + 1], mem[i + 2], mem[i + 3]});
        }
        return out;
    }
    // A PPM of a smooth but varied picture, as tools' input.
    fs::path sourcePpm(int w, int h)
    {
        // Width and height must be at least 2, because the ramps divide by w - 1 and h - 1. Red
        // runs from 0 in the first column to 255 in the last, and green does the same down the
        // rows. Blue wraps: at x 36, y 22 it is 792 % 256 = 24.
        std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        Bytes b(head.begin(), head.end());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b.insert(b.end(), {static_cast<std::uint8_t>(x * 255 / (w - 1)), static_cast<std::uint8_t>(y * 255 / (h - 1)),
                                   static_cast<std::uint8_t>((x * y) % 256)});
        const fs::path p = dir / "source.ppm";
        testing::writeFile(p, b);
        return p;
    }
    // The ASSERT leaves only this method, so the calling test goes on after a failed command and
    // its later checks run too.
    void tool(const std::string& command)
    {
        const ToolRun r = run(command);
        ASSERT_EQ(r.status, 0) << command << "\n" << r.output;
    }
};

// Saves one grey and one colour pattern in each writer variant and expects both tools to decode
// exactly the pixels computed here. The width of 37 is chosen well for this: a BMP row of 37 or
// 111 bytes needs padding to a multiple of four, and a bilevel TIFF row of 37 bits ends inside its
// fifth byte.
TEST_F(InteropTest, OurFilesOpenWithIdenticalPixelsEverywhere)
{
    auto grey = patternImage(37, 23, IMAGE_GREY8, 11);
    auto colour = patternImage(37, 23, IMAGE_RGB32, 12);
    const Bytes greyRgb = rgbOf(*grey);
    const Bytes colourRgb = rgbOf(*colour);
    // The bilevel form is worked out byte by byte, which equals working by pixel because the three
    // samples of a grey pixel are the same. So 127 becomes 0 and 128 becomes 255.
    Bytes bilevelRgb = greyRgb;
    for (auto& v : bilevelRgb)
        v = v >= 128 ? 255 : 0;
    Bytes paletteRgb = colourRgb;
    for (std::size_t i = 0; i < paletteRgb.size(); i += 3) {
        int r, g, b;
        // The palette form loses colour, so the expected pixel is what its index stands for, not
        // the original colour.
        CTiffWriter::PaletteColour(CTiffWriter::PaletteIndex(paletteRgb[i], paletteRgb[i + 1], paletteRgb[i + 2]), r, g, b);
        paletteRgb[i] = static_cast<std::uint8_t>(r);
        paletteRgb[i + 1] = static_cast<std::uint8_t>(g);
        paletteRgb[i + 2] = static_cast<std::uint8_t>(b);
    }

    struct Case {
        const char* name;
        bool colour, bitmap, eight, motorola, os2;
        const Bytes* want;
    };
    const Case cases[] = {
        {"grey.tif", false, false, false, false, false, &greyRgb},
        {"grey_mm.tif", false, false, false, true, false, &greyRgb},
        {"bilevel.tif", false, true, false, false, false, &bilevelRgb},
        {"bilevel_mm.tif", false, true, false, true, false, &bilevelRgb},
        {"rgb.tif", true, false, false, false, false, &colourRgb},
        {"rgb_mm.tif", true, false, false, true, false, &colourRgb},
        {"palette.tif", true, false, true, false, false, &paletteRgb},
        {"palette_mm.tif", true, false, true, true, false, &paletteRgb},
        {"grey.bmp", false, false, false, false, false, &greyRgb},
        {"grey_os2.bmp", false, false, false, false, true, &greyRgb},
        {"rgb.bmp", true, false, false, false, false, &colourRgb},
        {"rgb_os2.bmp", true, false, false, false, true, &colourRgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterOptions o;
        o.saveAsBitmap = c.bitmap;
        o.saveAs8Bit = c.eight;
        o.macintoshOrder = c.motorola;
        o.os2 = c.os2;
        const fs::path file = dir / c.name;
        ASSERT_EQ(save(c.colour ? *colour : *grey, file, o, 96), 0);
        EXPECT_EQ(magickRgb(file), *c.want);
        EXPECT_EQ(pillowRgb(file), *c.want);
        // The remaining checks use libtiff's tools, which do not read BMP files.
        if (file.extension() != ".tif")
            continue;
        const ToolRun info = run("tiffinfo " + quote(file));
        EXPECT_EQ(info.status, 0) << info.output;
        // run() joins error output to normal output, so a complaint on either stream is found
        // here.
        EXPECT_EQ(info.output.find("Error"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Image Width: 37 Image Length: 23"), std::string::npos) << info.output;
        // 96 is the resolution handed to save() above, not the default of 72.
        EXPECT_NE(info.output.find("Resolution: 96, 96"), std::string::npos) << info.output;
        EXPECT_EQ(run("tiffdump " + quote(file)).status, 0);
        const fs::path copy = dir / "copy.tif";
        // tiffcp decodes the file with libtiff and writes a new one, so equal pixels in the copy
        // show that libtiff read the strips properly.
        tool("tiffcp " + quote(file) + " " + quote(copy));
        EXPECT_EQ(magickRgb(copy), *c.want) << "through tiffcp";
    }
}

// Has the tools write one source picture in many forms, loads each through our readers, and
// compares the pixels with the tools' own decoding of the same file, not with the source. Changes
// a tool makes on the way, such as fewer colours, therefore do not matter.
TEST_F(InteropTest, ToolFilesInAcceptedFormsReadBackIdentically)
{
    const fs::path ppm = sourcePpm(37, 23);
    const std::string src = quote(ppm);
    auto im = [&](const std::string& options, const std::string& out) {
        tool("convert " + src + " " + options + " " + quote(dir / out));
    };
    // ImageMagick and Pillow mark no subfile type; the readers want one, so
    // the fixtures get NewSubfileType 0 from tiffset.
    auto mark = [&](const std::string& name) { tool("tiffset -s 254 0 " + quote(dir / name)); };
    im("-depth 8 -compress none", "im_rgb.tif");
    im("-depth 8 -colorspace Gray -compress none", "im_grey.tif");
    // Four rows per strip divide 23 rows into six strips, the last with three rows, so the reader
    // meets a short final strip.
    im("-depth 8 -colorspace Gray -compress none -define tiff:rows-per-strip=4", "im_strips.tif");
    // 230 colours are too many for 4-bit indices and fit in 8 bits.
    im("-depth 8 -colors 230 -type Palette -compress none", "im_palette.tif");
    im("-monochrome -compress none", "im_bilevel.tif");
    im("-depth 8 -compress none", "im_rgb_strips_src.tif");
    // Three rows per strip give eight strips, the last with two rows. The source file is only an
    // input to this step, so it is not marked below.
    tool("tiffcp -s -r 3 " + quote(dir / "im_rgb_strips_src.tif") + " " + quote(dir / "tiffcp_strips.tif"));
    tool(python() + " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                    "im.save(sys.argv[2]); im.convert('L').save(sys.argv[3])\" " +
         src + " " + quote(dir / "pil_rgb.tif") + " " + quote(dir / "pil_grey.tif"));
    // Marking comes after all the TIFF files exist, since tiffset changes a file in place.
    for (const char* name : {"im_rgb.tif", "im_grey.tif", "im_strips.tif", "im_palette.tif", "im_bilevel.tif",
                             "tiffcp_strips.tif", "pil_rgb.tif", "pil_grey.tif"})
        mark(name);
    // The BMP3: prefix selects the Windows 3 header; without it ImageMagick may write a later one,
    // which the test of refused forms covers as v5.bmp.
    tool("convert " + src + " -depth 8 BMP3:" + quote(dir / "im_rgb.bmp"));
    tool("convert " + src + " -depth 8 -colors 230 -type Palette -compress none BMP3:" + quote(dir / "im_palette.bmp"));
    tool("convert " + src + " -depth 8 -colorspace Gray -type Palette -compress none BMP3:" + quote(dir / "im_grey.bmp"));
    tool(python() + " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                    "im.save(sys.argv[2]); im.convert('L').save(sys.argv[3]); im.quantize(200).save(sys.argv[4])\" " +
         src + " " + quote(dir / "pil_rgb.bmp") + " " + quote(dir / "pil_grey.bmp") + " " + quote(dir / "pil_palette.bmp"));

    // A 16-bit ColorMap value becomes its high byte, as in Pillow;
    // ImageMagick rounds values that are not multiples of 257 instead.
    struct Case {
        const char* name;
        int kind;
        bool magickAgrees;
    };
    // The expected kind follows how samples are stored: BMP colour is blue first, hence kKindBGR.
    // Bilevel TIFFs and BMPs whose palette holds greys are expected as kKindGrey.
    const Case cases[] = {
        {"im_rgb.tif", kKindRGB, true},          {"im_grey.tif", kKindGrey, true},
        {"im_strips.tif", kKindGrey, true},      {"im_palette.tif", kKindPalette, false},
        {"im_bilevel.tif", kKindGrey, true},     {"tiffcp_strips.tif", kKindRGB, true},
        {"pil_rgb.tif", kKindRGB, true},         {"pil_grey.tif", kKindGrey, true},
        {"im_rgb.bmp", kKindBGR, true},          {"im_palette.bmp", kKindPalette, true},
        {"im_grey.bmp", kKindGrey, true},        {"pil_rgb.bmp", kKindBGR, true},
        {"pil_grey.bmp", kKindGrey, true},       {"pil_palette.bmp", kKindPalette, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = load(dir / c.name);
        // load() leaves the image null when the header is refused, so the test has to stop here
        // before the image is used.
        ASSERT_EQ(loaded.status, 0);
        EXPECT_EQ(loaded.info.kind, c.kind);
        EXPECT_EQ(loaded.info.width, 37);
        EXPECT_EQ(loaded.info.height, 23);
        const Bytes ours = rgbOf(*loaded.image);
        EXPECT_EQ(ours, pillowRgb(dir / c.name));
        // A ColorMap value of 511 shows the difference: its high byte is 1, but 511 / 257 is 1.99
        // and rounds to 2.
        if (c.magickAgrees) {
            EXPECT_EQ(ours, magickRgb(dir / c.name));
        }
    }
}

// Each file departs from the accepted forms in some way, and the test expects the particular code
// for it, not just a failure.
TEST_F(InteropTest, ToolFilesInRefusedFormsGetTheirCodes)
{
    const std::string src = quote(sourcePpm(16, 12));
    struct Case {
        const char* name;
        const char* options;
        // Whether the file gets its subfile tag. plain.tif goes without, because that lack is what
        // it tests; the other TIFFs are marked so that they are refused for their own reason. BMP
        // files have no such tag.
        bool mark;
        int want;
    };
    // msb.tif is expected to be refused although our writer can produce that byte order. In
    // four.tif, 12 colours fit in 4-bit indices, which gives a sample size other than 8.
    const Case cases[] = {
        {"plain.tif", "-depth 8 -compress none", false, tiff::kBadSubFile},
        {"lzw.tif", "-depth 8 -compress lzw", true, tiff::kBadCompression},
        {"msb.tif", "-depth 8 -compress none -define tiff:endian=msb", true, tiff::kBadByteOrder},
        {"deep.tif", "-depth 16 -compress none", true, tiff::kSampleSize},
        // Four BitsPerSample values are more than the tag allows.
        {"alpha.tif", "-depth 8 -compress none -alpha set", true, tiff::kBadFile},
        {"four.tif", "-depth 8 -colors 12 -type Palette -compress none", true, tiff::kSampleSize},
        {"cmyk.tif", "-depth 8 -colorspace CMYK -compress none", true, tiff::kBadFile},
        {"v5.bmp", "-depth 8", false, kBmpRefused},
        {"rle.bmp", "-depth 8 -colors 200 -type Palette -compress RLE BMP3:", false, kBmpRefused},
        {"one.bmp", "-monochrome BMP3:", false, kBmpRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string opts = c.options;
        // A trailing BMP3: must touch the file name to act as its format prefix, so no space is
        // added after it. Other options need the space, or the name would run into the last one.
        const bool prefixed = opts.size() >= 5 && opts.compare(opts.size() - 5, 5, "BMP3:") == 0;
        tool("convert " + src + " " + opts + (prefixed ? "" : " ") + quote(dir / c.name));
        if (c.mark)
            tool("tiffset -s 254 0 " + quote(dir / c.name));
        // load() gives the header's status, or the result of reading the rows if the header
        // passed, so a refusal at either stage is seen here. A file that cannot be opened gives
        // -1.
        EXPECT_EQ(load(dir / c.name).status, c.want);
    }
}

}  // namespace
}  // namespace orv::formats
