/*
 * Turns pixels into a JPEG-like stream and back, taking the weights, transform products and
 * Huffman codes straight from the table block. encode writes the headers, then handles each 16 x
 * 16 MCU in turn: colour weights, row and column transform, quantization, Huffman bits. decode
 * collects the tables from the segments up to SOS and then runs those steps backwards. Both sides
 * share two format rules: 16-bit header words are little-endian, and a Huffman segment carries its
 * code bits after the symbols.
 */
#include "codec/codec_reference.h"

#include <algorithm>
#include <cstdlib>

#include "codec/table_layout.h"

namespace orv::codec::reference {

using namespace layout;

namespace {

// Collects bits with the highest first and appends each full byte to the caller's vector. A 0xFF
// byte gets a 0 after it, so data can't be taken for a marker. The same writer serves the Huffman
// segments and the picture data.
struct BitOut {
    std::vector<uint8_t>& s;
    int cur = 0, n = 0;
    void bit(int b) {
        cur = (cur << 1) | b;
        if (++n == 8) {
            s.push_back(static_cast<uint8_t>(cur));
            if (cur == 0xFF) s.push_back(0);
            cur = n = 0;
        }
    }
    void bits(uint32_t v, int len) {
        for (int i = len - 1; i >= 0; --i) bit((v >> i) & 1);
    }
    // Fills the last byte with 1 bits and adds nothing when the stream already ends on a byte.
    // After 38 bits it writes two.
    void pad() {
        while (n != 0) bit(1);
    }
};

void le16(std::vector<uint8_t>& s, int v) {
    s.push_back(static_cast<uint8_t>(v));
    s.push_back(static_cast<uint8_t>(v >> 8));
}

// Lookup of table at record position `pos` (record 4 bytes into its segment).
int32_t lookup(const uint8_t* enc, int pos, int index) { return getI32(enc + (pos - 4) + 4 * index); }

// The table holds one code length per entry, then one 16-bit code per entry. Symbols are gathered
// by length and, within a length, by run and size; counts, symbols and code bits have to keep that
// one order, because decode pairs them by position. Entries whose length is 0 are left out. AC
// entry 165 is run 15, size 0, and becomes symbol 0xF0.
void huffSegment(std::vector<uint8_t>& s, const uint8_t* t, int entries, int id, bool ac) {
    std::vector<uint8_t> syms;
    std::vector<std::pair<int, int>> codes;
    int counts[16] = {};
    for (int len = 1; len <= 16; ++len)
        for (int run = 0; run < (ac ? 16 : 1); ++run)
            for (int size = 0; size < (ac ? 11 : 12); ++size) {
                int i = ac ? 11 * run + size : size;
                if (t[i] != len) continue;
                counts[len - 1]++;
                syms.push_back(static_cast<uint8_t>(ac ? run * 16 + size : size));
                // Codes are stored against the top of the 16-bit word: 1010 is held as 0xA000, and
                // shifting right by 16 - 4 gives 10.
                codes.push_back({getU16(t + entries + 2 * i) >> (16 - len), len});
            }
    int bitsTotal = 0;
    for (auto& c : codes) bitsTotal += c.second;
    s.push_back(0xFF);
    s.push_back(0xC4);
    // 19 covers the length word, the id and the 16 counts. Twelve DC luminance symbols with 56
    // code bits give 19 + 12 + 7 = 38. Zeros stuffed after 0xFF bytes are not counted.
    le16(s, 19 + static_cast<int>(syms.size()) + (bitsTotal + 7) / 8);
    s.push_back(static_cast<uint8_t>(id));
    for (int c : counts) s.push_back(static_cast<uint8_t>(c));
    s.insert(s.end(), syms.begin(), syms.end());
    BitOut b{s};
    for (auto& c : codes) b.bits(static_cast<uint32_t>(c.first), c.second);
    b.pad();
}

// Rounds towards minus infinity, where plain division would cut towards zero: -1 over 65536 gives
// -1. The divisor has to be positive.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The number of bits in the magnitude: 0 gives 0, -5 gives 3 and 1015 gives 10.
int category(int v) {
    int a = std::abs(v), n = 0;
    while (a) {
        ++n;
        a >>= 1;
    }
    return n;
}

}  // namespace

std::vector<uint8_t> encode(const std::vector<uint8_t>& block, const uint8_t* px, int w, int h, bool colour, int q) {
    const uint8_t* enc = block.data() + kMarkerBytes;
    const int n = colour ? 3 : 1, bpp = n;
    int quant[2][64];
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 64; ++k) {
            int e = getU16(enc + 128 * t + 2 * k);
            // From 2 up, q divides the loaded value but never below 1: 99 with q 4 gives 24. Codes
            // 0 and 1 leave it alone. A negative q multiplies, so 11 with -2 gives 22, while the
            // DC entry is held at 16 or 17.
            if (q >= 2) e = e < q ? 1 : e / q;
            if (q < 0) e = k == 0 ? 16 + t : e * -q;
            quant[t][k] = e;
        }
    std::vector<uint8_t> s = {0xFF, 0xD8, 0xFF, 0xDB};
    le16(s, n == 1 ? 131 : 260);
    for (int t = 0; t < (n == 1 ? 1 : 2); ++t) {
        s.push_back(static_cast<uint8_t>(t));
        for (int k = 0; k < 64; ++k) le16(s, quant[t][k]);
    }
    s.insert(s.end(), {0xFF, 0xC0});
    // States three more than the 8 + 3n bytes that follow the marker. decode reads this word and
    // drops it.
    le16(s, 11 + 3 * n);
    s.push_back(8);
    le16(s, h);
    le16(s, w);
    s.push_back(static_cast<uint8_t>(n));
    // The first component is sampled 0x22 in grey pictures too, so a grey MCU also holds four
    // blocks.
    for (int c = 0; c < n; ++c) s.insert(s.end(), {uint8_t(c), uint8_t(c ? 0x11 : 0x22), uint8_t(c ? 1 : 0)});
    huffSegment(s, enc + kEncDcLuma, 12, 0x00, false);
    if (colour) huffSegment(s, enc + kEncDcChroma, 12, 0x01, false);
    huffSegment(s, enc + kEncAcLuma, 176, 0x10, true);
    if (colour) huffSegment(s, enc + kEncAcChroma, 176, 0x11, true);
    s.insert(s.end(), {0xFF, 0xDA});
    le16(s, 2 * n + 6);
    s.push_back(static_cast<uint8_t>(n));
    for (int c = 0; c < n; ++c) s.insert(s.end(), {uint8_t(c), uint8_t(c ? 0x11 : 0x00)});
    s.insert(s.end(), {0, 63, 0});

    const size_t rowBytes = size_t(w) * bpp, total = rowBytes * h;
    // The index is linear. Columns past the right edge therefore take the start of the next row,
    // and 127 is used just for positions beyond the last pixel.
    auto at = [&](size_t i) -> int { return i < total ? px[i] : 127; };
    BitOut out{s};
    int pred[3] = {};
    const int mcus = (w + 15) / 16, rows = (h + 15) / 16;
    for (int mr = 0; mr < rows; ++mr)
        for (int m = 0; m < mcus; ++m) {
            int blk[6][8][8];
            auto P = [&](int r, int x, int ch) { return at((size_t(mr) * 16 + r) * rowBytes + (size_t(m) * 16 + x) * bpp + ch); };
            auto Y = [&](int r, int x) {
                return colour ? enc[kEncRedWeight + P(r, x, 0)] + enc[kEncGreenWeight + P(r, x, 1)] + enc[kEncBlueWeight + P(r, x, 2)]
                              : P(r, x, 0);
            };
            for (int r = 0; r < 16; ++r)
                for (int x = 0; x < 16; ++x) blk[(r / 8) * 2 + x / 8][r % 8][x % 8] = Y(r, x);
            if (colour)
                for (int r = 0; r < 8; ++r)
                    for (int j = 0; j < 8; ++j) {
                        int y1 = Y(2 * r, 2 * j), y2 = Y(2 * r, 2 * j + 1);
                        // Averages red minus luminance over two neighbours and halves it; odd
                        // pixel rows play no part. For pure red the luminance is 76, so (179 +
                        // 179) / 4 = 89 and the stored value is 217. Block 5 does the same with
                        // blue.
                        blk[4][r][j] = 128 + ((P(2 * r, 2 * j, 0) - y1) + (P(2 * r, 2 * j + 1, 0) - y2)) / 4;
                        blk[5][r][j] = 128 + ((P(2 * r, 2 * j, 2) - y1) + (P(2 * r, 2 * j + 1, 2) - y2)) / 4;
                    }
            for (int b = 0; b < (colour ? 6 : 4); ++b) {
                int t[8][8], F[64];
                for (int y = 0; y < 8; ++y)
                    for (int u = 0; u < 8; ++u) {
                        int64_t S = 0;
                        for (int x = 0; x < 8; ++x)
                            S += lookup(enc, getU16(enc + kEncRowPositions + 2 * (8 * u + x)), blk[b][y][x]);
                        // Sums from zero up are cut down to a whole number. Negative ones use
                        // another offset: -61440 still gives 0 and -61441 gives -1. The column
                        // pass below rounds to the nearest instead.
                        t[y][u] = static_cast<int>(S >= 0 ? floorDiv(S, 65536) : floorDiv(S + 61440, 65536));
                    }
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) {
                        int64_t S = 32768;
                        for (int y = 0; y < 8; ++y)
                            S += lookup(enc, getU16(enc + kEncColPositions + 2 * (8 * v + y)), t[y][u] + 365);
                        int64_t f = floorDiv(S, 65536);
                        F[8 * v + u] = static_cast<int>(std::clamp<int64_t>(f, -1024, 1023));
                    }
                const int comp = b < 4 ? 0 : b - 3, tab = comp ? 1 : 0;
                int zz[64];
                for (int k = 0; k < 64; ++k) {
                    int c = F[enc[kEncZigzag + k]], a = std::abs(c);
                    // Divides with halves rounded away from zero. For 1015 and quantizer 16, 2030
                    // / 16 = 126 and (126 + 1) / 2 = 63.
                    int v = c == 0 ? 0 : ((2 * a) / quant[tab][k] + 1) / 2;
                    zz[k] = c < 0 ? -v : v;
                }
                const uint8_t* dc = enc + (tab ? kEncDcChroma : kEncDcLuma);
                const uint8_t* ac = enc + (tab ? kEncAcChroma : kEncAcLuma);
                // Each component predicts from its own last DC value, across MCU and row borders
                // for the whole picture.
                int diff = zz[0] - pred[comp], sz = category(diff);
                pred[comp] = zz[0];
                out.bits(getU16(dc + 12 + 2 * sz) >> (16 - dc[sz]), dc[sz]);
                // A negative value is sent as the low bits of value - 1: -5 has size 3 and goes
                // out as 010. value() in decode undoes this.
                out.bits(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << sz) - 1), sz);
                int run = 0;
                auto code = [&](int r, int size) {
                    int i = 11 * r + size;
                    out.bits(getU16(ac + 176 + 2 * i) >> (16 - ac[i]), ac[i]);
                };
                for (int k = 1; k < 64; ++k) {
                    if (zz[k] == 0) {
                        ++run;
                        continue;
                    }
                    // Runs are written just when a nonzero coefficient follows. After 20 zeros
                    // this sends one (15, 0) code and leaves a run of 4.
                    for (; run >= 16; run -= 16) code(15, 0);
                    int size = category(zz[k]);
                    code(run, size);
                    out.bits(static_cast<uint32_t>(zz[k] < 0 ? zz[k] - 1 : zz[k]) & ((1u << size) - 1), size);
                    run = 0;
                }
                // The end code is needed just when the block ends in zeros; a nonzero last
                // coefficient already fills all 64 places.
                if (zz[63] == 0) code(0, 0);
            }
        }
    out.pad();
    s.insert(s.end(), {0xFF, 0xD9});
    return s;
}

std::vector<uint8_t> decode(const std::vector<uint8_t>& block, const std::vector<uint8_t>& s, int& w, int& h,
                            bool& colour) {
    const uint8_t* dp = block.data() + kMarkerBytes + kEncoderPartBytes;
    const uint8_t* idct = dp + kDecoderPartBytes;
    auto N = [&](int x, int u, int value) {
        // The map picks one of the product tables by output position and frequency; each holds
        // 2048 entries, for the values -1024 to 1023.
        int k = dp[kDecIdctMap + 8 * x + u];
        // Values outside the table: the product the table would extend to.
        if (value < -1024 || value > 1023) return int64_t{value} * getI32(idct + 4 * (k * 2048 + 1025));
        return int64_t{getI32(idct + 4 * (k * 2048 + value + 1024))};
    };
    size_t p = 2;
    int n = 0, sampling[3] = {}, qslot[3] = {}, dcs[3] = {}, acs[3] = {};
    int quant[4][64] = {};
    struct Code {
        int sym, len, code;
    };
    std::vector<Code> huff[4];
    auto u16 = [&]() {
        int v = s[p] | (s[p + 1] << 8);
        p += 2;
        return v;
    };
    for (;;) {
        int m = s[p + 1];
        p += 2;
        if (m == 0xC0) {
            u16();
            ++p;
            h = u16();
            w = u16();
            n = s[p++];
            for (int c = 0; c < n; ++c, p += 3) {
                sampling[c] = s[p + 1];
                qslot[c] = s[p + 2];
            }
        } else if (m == 0xDB) {
            // Each table takes 129 bytes, an id and 64 words, so the lengths 131 and 260 give 1
            // and 2.
            int tables = (u16() - 2) / 129;
            for (int t = 0; t < tables; ++t) {
                int slot = s[p++] & 15;
                for (int k = 0; k < 64; ++k) quant[slot][k] = u16();
            }
        } else if (m == 0xC4) {
            u16();
            int id = s[p++], slot = id == 0x10 ? 2 : id == 0x11 ? 3 : id;
            int counts[16];
            for (int& c : counts) c = s[p++];
            huff[slot].clear();
            for (int len = 1; len <= 16; ++len)
                for (int k = 0; k < counts[len - 1]; ++k) huff[slot].push_back({s[p++], len, 0});
            // The code bits follow the symbols in the same order. Whatever is left of the last
            // byte is padding and is dropped with these locals.
            int cur = 0, left = 0;
            for (Code& c : huff[slot])
                for (int b = 0; b < c.len; ++b) {
                    if (left == 0) {
                        cur = s[p];
                        p += cur == 0xFF ? 2 : 1;
                        left = 8;
                    }
                    c.code = (c.code << 1) | ((cur >> --left) & 1);
                }
        } else {  // SOS
            u16();
            ++p;
            for (int c = 0; c < n; ++c, p += 2) {
                dcs[s[p]] = s[p + 1] >> 4;
                // AC tables sit in slots 2 and 3, after the DC ones, hence the offset.
                acs[s[p]] = (s[p + 1] & 15) + 2;
            }
            p += 3;
            break;
        }
    }
    colour = n == 3;
    int cur = 0, left = 0;
    auto bit = [&]() {
        if (left == 0) {
            cur = s[p];
            p += cur == 0xFF ? 2 : 1;
            left = 8;
        }
        return (cur >> --left) & 1;
    };
    auto symbol = [&](const std::vector<Code>& t) {
        int code = 0;
        // Grows the code one bit at a time and compares it with the codes of that same length. A
        // pattern that matches nothing within 16 bits ends the program.
        for (int len = 1; len <= 16; ++len) {
            code = (code << 1) | bit();
            for (const Code& c : t)
                if (c.len == len && c.code == code) return c.sym;
        }
        std::abort();
    };
    auto value = [&](int size) {
        int v = 0;
        for (int i = 0; i < size; ++i) v = (v << 1) | bit();
        // A leading 1 bit means the value is positive as read. With a leading 0 the range is
        // shifted down: 010 is 2 - 7 = -5.
        return size == 0 ? 0 : (v >> (size - 1)) ? v : v - ((1 << size) - 1);
    };
    static constexpr int kZig[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                     12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                     35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                     58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    const int bpp = colour ? 3 : 1, mcus = (w + 15) / 16, rows = (h + 15) / 16;
    const size_t rowBytes = size_t(w) * bpp;
    std::vector<uint8_t> img(rowBytes * h);
    std::vector<uint8_t> line(size_t(mcus) * bpp * 256);
    int pred[3] = {};
    for (int mr = 0; mr < rows; ++mr) {
        for (int m = 0; m < mcus; ++m) {
            int blocks[3][4][64] = {};
            for (int c = 0; c < n; ++c)
                for (int bi = 0; bi < (sampling[c] & 15); ++bi)
                    for (int bj = 0; bj < (sampling[c] >> 4); ++bj) {
                        int zz[64] = {};
                        pred[c] = static_cast<int16_t>(pred[c] + value(symbol(huff[dcs[c]])));
                        zz[0] = static_cast<int16_t>(pred[c] * quant[qslot[c]][0]);
                        for (int k = 1; k < 64;) {
                            int sym = symbol(huff[acs[c]]);
                            if (sym == 0) break;
                            // Symbol 0xF0 needs no case of its own: it skips 15 places, stores a 0
                            // and steps once more, 16 in all.
                            k += sym >> 4;
                            zz[k] = static_cast<int16_t>(value(sym & 15) * quant[qslot[c]][k]);
                            ++k;
                        }
                        for (int k = 0; k < 64; ++k) blocks[c][2 * bi + bj][kZig[k]] = std::clamp(zz[k], -1024, 1023);
                    }
            uint8_t out[3][4][8][8] = {};
            for (int c = 0; c < (colour ? 3 : 1); ++c)
                for (int b = 0; b < (c == 0 ? 4 : 1); ++b) {
                    int t[8][8];
                    for (int y = 0; y < 8; ++y)
                        for (int u = 0; u < 8; ++u) {
                            int64_t S = 32768;
                            for (int v = 0; v < 8; ++v) S += N(y, v, blocks[c][b][8 * v + u]);
                            t[y][u] = static_cast<int>(floorDiv(S, 65536));
                        }
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x) {
                            int64_t S = 32768;
                            for (int u = 0; u < 8; ++u) S += N(x, u, t[y][u]);
                            int64_t v = floorDiv(S, 65536) + 128;
                            out[c][b][y][x] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
                        }
                }
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    // The stride is the picture's own width, so columns past the right edge land
                    // at the start of the next row, the same places encode read them from. At
                    // width 100, columns 100 to 111 of one row replace columns 0 to 11 of the
                    // next.
                    uint8_t* d = line.data() + y * rowBytes + (size_t(m) * 16 + x) * bpp;
                    int Y = out[0][(y / 8) * 2 + x / 8][y % 8][x % 8];
                    if (!colour) {
                        d[0] = static_cast<uint8_t>(Y);
                        continue;
                    }
                    int c1 = out[1][0][y / 2][x / 2], c2 = out[2][0][y / 2][x / 2];
                    // Red and blue are clamped before green is worked out, because they index the
                    // tables there. With all three at 255, green is 432 - 130 - 48 = 254.
                    int R = std::clamp(Y + 2 * (c1 - 128), 0, 255), B = std::clamp(Y + 2 * (c2 - 128), 0, 255);
                    int G = getU16(dp + kDecTableC + 2 * Y) - getU16(dp + kDecTableA + 2 * R) - getU16(dp + kDecTableB + 2 * B);
                    d[0] = uint8_t(R);
                    d[1] = uint8_t(std::clamp(G, 0, 255));
                    d[2] = uint8_t(B);
                }
        }
        size_t at = size_t(mr) * 16 * rowBytes;
        // The last MCU row may hang over the bottom edge. At height 136 the ninth one copies 8 of
        // its 16 rows.
        std::copy_n(line.begin(), std::min(16 * rowBytes, img.size() - at), img.begin() + at);
    }
    return img;
}

}  // namespace orv::codec::reference
