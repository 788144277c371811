/*
 * Builds tables that map colours and greys to the nearest entries of the system palette, and
 * caches them in a file. PrepareColourTables reads the palette and its checksum, then loads the
 * file if it carries the same checksum; otherwise it rebuilds the tables and rewrites the file.
 * RecheckColourTables repeats the palette reading later and rebuilds only after a change. Both
 * work on the single shared ColourTables object, whose palette arrays must be filled before the
 * build functions run.
 */
#include "colour_tables.h"

#include "prefs.h"
#include "win/file.h"
#include "win/gdi.h"
#include "win/user.h"

#include <cstdlib>

namespace orv::winapp {

using namespace win;

ColourTables& colourTables()
{
    static ColourTables t;
    return t;
}

// Rotating before each addition makes the sum depend on order: the bytes 1, 2 give 1 and then 2 +
// 2 = 4, while 2, 1 give 2 and then 4 + 1 = 5.
uint32_t PaletteChecksum(const std::array<uint8_t, 256>& r, const std::array<uint8_t, 256>& g,
                         const std::array<uint8_t, 256>& b)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < 256; ++i) {
        for (const uint8_t c : {r[i], g[i], b[i]}) {
            sum = (sum << 1) | (sum >> 31);
            sum += c;
        }
    }
    return sum;
}

namespace {

// The lowest index at the smallest distance among [first, last]; a
// distance of 0 ends the search.
uint8_t nearest(const ColourTables& t, int R, int G, int B, int first, int last, bool greysOnly)
{
    // Above the largest possible distance, 3 x 255 = 765, so the first candidate is always taken.
    // Index 0 remains the answer if greysOnly leaves no candidate.
    int best = 4095;
    int bestIndex = 0;
    for (int i = first; i <= last; ++i) {
        if (greysOnly && !(t.red[i] == t.green[i] && t.green[i] == t.blue[i]))
            continue;
        const int d = std::abs(R - t.red[i]) + std::abs(G - t.green[i]) + std::abs(B - t.blue[i]);
        if (d < best) {
            best = d;
            bestIndex = i;
            if (d == 0)
                break;
        }
    }
    return static_cast<uint8_t>(bestIndex);
}

// Reads the system palette; false unless all 256 entries came back.
bool readSystemPalette(std::array<uint8_t, 256>& r, std::array<uint8_t, 256>& g, std::array<uint8_t, 256>& b)
{
    std::array<PALETTEENTRY, 256> entries{};
    if (GetSystemPaletteEntries(0, 256, entries.data()) != 256)
        return false;
    for (size_t i = 0; i < 256; ++i) {
        r[i] = entries[i].peRed;
        g[i] = entries[i].peGreen;
        b[i] = entries[i].peBlue;
    }
    return true;
}

void writeTables(CFile& f, ColourTables& t, int displayKind)
{
    f.SetLength(0);
    f.SeekToBegin();
    const uint8_t sum[4] = {static_cast<uint8_t>(t.checksum), static_cast<uint8_t>(t.checksum >> 8),
                            static_cast<uint8_t>(t.checksum >> 16), static_cast<uint8_t>(t.checksum >> 24)};
    f.Write(sum, 4);
    // Built only after the checksum has been written, so a failure up to that point leaves the
    // tables in memory untouched.
    BuildCube(t, displayKind);
    f.Write(t.cube.data(), kCubeEntries);
    BuildGrey(t, displayKind);
    f.Write(t.grey.data(), 256);
}

class ScopedHourglass {
public:
    ScopedHourglass() : previous_(SetCursor(LoadStandardCursor(IDC_WAIT))) {}
    ~ScopedHourglass() { SetCursor(previous_); }

private:
    HCURSOR previous_;
};

}  // namespace

// Each cell stands for 16 levels per component and is matched by its centre: r = 15, g = 0, b = 0
// is cell 3840 and looks for (248, 8, 8). On display kind 1 only entries 8 to 15 are candidates.
void BuildCube(ColourTables& t, int displayKind)
{
    const int first = displayKind == 1 ? 8 : 0;
    const int last = displayKind == 1 ? 15 : 255;
    for (int r = 0; r < 16; ++r)
        for (int g = 0; g < 16; ++g)
            for (int b = 0; b < 16; ++b)
                t.cube[static_cast<size_t>(r * 256 + g * 16 + b)] =
                    nearest(t, 16 * r + 8, 16 * g + 8, 16 * b + 8, first, last, false);
}

// Only entries with equal red, green and blue compete. Kind 1 searches all of 0 to 15 here, not
// just the upper half as in BuildCube.
void BuildGrey(ColourTables& t, int displayKind)
{
    const int last = displayKind == 1 ? 15 : 255;
    for (int v = 0; v < 256; ++v)
        t.grey[static_cast<size_t>(v)] = nearest(t, v, v, v, 0, last, true);
}

void PrepareColourTables(int displayKind)
{
    ScopedHourglass hourglass;
    ColourTables& t = colourTables();
    if (readSystemPalette(t.red, t.green, t.blue))
        t.checksum = PaletteChecksum(t.red, t.green, t.blue);
    const std::string path = WindowsDirFile(LoadStringOr(2011, "ORVWIN_I.PRF"));
    CFile f;
    try {
        // A failed open is thrown, so that a missing file and a wrong checksum share the rebuild
        // in the handler.
        f.Open(path, CFile::modeReadWrite) ? void() : AfxThrowFileException(CFileException::fileNotFound);
        uint8_t sum[4];
        if (f.Read(sum, 4) != 4 ||
            static_cast<uint32_t>(sum[0] | sum[1] << 8 | sum[2] << 16 | static_cast<uint32_t>(sum[3]) << 24) != t.checksum)
            AfxThrowFileException(CFileException::generic);
        // A short file keeps the rest of the tables as they were.
        f.Read(t.cube.data(), kCubeEntries);
        f.Read(t.grey.data(), 256);
    } catch (const CFileException&) {
        // Closes the file so that f can be opened again, this time creating it.
        f.Abort();
        try {
            f.Open(path, CFile::modeCreate | CFile::modeReadWrite) ? void()
                                                                    : AfxThrowFileException(CFileException::accessDenied);
            writeTables(f, t, displayKind);
        } catch (const CFileException&) {
            // Without a writable file the tables are still built, in memory only.
            BuildCube(t, displayKind);
            BuildGrey(t, displayKind);
        }
    }
    f.Abort();
}

void RecheckColourTables(int displayKind)
{
    SetCursor(LoadStandardCursor(IDC_WAIT));
    ColourTables& t = colourTables();
    // Read into locals, so that an unchanged palette leaves the shared tables alone.
    std::array<uint8_t, 256> r{}, g{}, b{};
    if (readSystemPalette(r, g, b)) {
        const uint32_t sum = PaletteChecksum(r, g, b);
        if (sum != t.checksum) {
            t.red = r;
            t.green = g;
            t.blue = b;
            t.checksum = sum;
            try {
                CFile f(WindowsDirFile(LoadStringOr(2011, "ORVWIN_I.PRF")), CFile::modeReadWrite);
                writeTables(f, t, displayKind);
                f.Close();
            } catch (const CFileException&) {
                // The tables keep their old contents.
            }
        }
    }
    SetCursor(LoadStandardCursor(IDC_ARROW));
}

}  // namespace orv::winapp
