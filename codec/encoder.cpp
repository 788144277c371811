// JPEGENC: the encoder operations. Stages: markers and segments, colour
// transform and sampling, forward transform (transform.cpp), quantization,
// Huffman coding (T.81 F.1.2) and the output buffer.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "codec/jpeg.h"
#include "codec/table_file.h"
#include "codec/transform.h"

namespace orv::codec {

namespace {
std::atomic<uint32_t> gOutputBufferBytes{kMinOutputBufferBytes};

// The largest output of one MCU: six blocks of 64 codes of at most 27 bits,
// every byte possibly followed by a stuffed 0x00.
constexpr size_t kMcuOutputBound = 6 * 64 * 27 / 8 * 2 + 16;

struct HuffEntry {
    uint16_t code = 0;
    uint8_t length = 0;
};

// Bits_Buffer_p: the output buffer and the bits of the byte being filled.
struct BitsBuffer {
    std::vector<uint8_t> buf;
    size_t pos = 0;
    uint64_t acc = 0;  // the low `bits` bits are pending, most significant first
    int bits = 0;
    JpegWriteFn write;

    void flush() {
        if (pos > 0 && write) write(buf.data(), pos);
        pos = 0;
    }
    void reserve(size_t n) {
        if (buf.size() - pos < n) flush();
    }
    void byte(uint8_t b) { buf[pos++] = b; }
    void stuffed(uint8_t b) {
        buf[pos++] = b;
        if (b == 0xFF) buf[pos++] = 0x00;
    }
    void u16(uint32_t v) {
        byte(static_cast<uint8_t>(v));
        byte(static_cast<uint8_t>(v >> 8));
    }
    void marker(uint8_t code) {
        reserve(2);
        byte(0xFF);
        byte(code);
    }
    // Appends `len` (<= 32) bits; 0x00 follows every completed 0xFF byte.
    void put(uint32_t code, int len) {
        acc = (acc << len) | code;
        bits += len;
        if (bits >= 32) {
            bits -= 32;
            auto w = static_cast<uint32_t>(acc >> bits);
            uint32_t inv = ~w;
            if (((inv - 0x01010101u) & ~inv & 0x80808080u) == 0) {
                buf[pos] = static_cast<uint8_t>(w >> 24);
                buf[pos + 1] = static_cast<uint8_t>(w >> 16);
                buf[pos + 2] = static_cast<uint8_t>(w >> 8);
                buf[pos + 3] = static_cast<uint8_t>(w);
                pos += 4;
            } else {
                for (int s = 24; s >= 0; s -= 8) stuffed(static_cast<uint8_t>(w >> s));
            }
        }
    }
    // Completes the last byte with 1 bits and writes out every whole byte.
    void alignWithOnes() {
        int fill = (8 - bits % 8) % 8;
        acc = (acc << fill) | ((1u << fill) - 1);
        bits += fill;
        while (bits >= 8) {
            bits -= 8;
            stuffed(static_cast<uint8_t>(acc >> bits));
        }
    }
};

}  // namespace

struct JPEG_Encode_Rec {
    detail::EncoderTables tables;
    detail::EncoderTableFile tableFile;
    detail::TransformKernel kernel;
    uint16_t quant[2][64] = {};       // scaled, zigzag order (as written in DQT)
    uint64_t reciprocal[2][64] = {};  // per zigzag position: floor(2^40 / (2q)) + 1
    uint16_t quantNat[2][64] = {};    // q by natural position (the same values)
    HuffEntry dc[2][16], ac[2][256];  // by size category, by run x 16 + size
    JpegImageBlock params;
    int components = 0;
    int16_t predictor[3] = {};
    BitsBuffer out;
    uint32_t rowsDone = 0;
    bool started = false;
    bool stopped = false;
};

namespace {

using detail::HuffCodes;

void setQuantTables(JPEG_Encode_Rec& e, const uint16_t loaded[2][64], int quality) {
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 64; ++k) {
            int64_t q = loaded[t][k];
            if (quality >= 2) {
                q = q < quality ? 1 : q / quality;
            } else if (quality < 0) {
                q = k == 0 ? 16 + t : q * -int64_t{quality};
            }
            // Entries must stay divisors and fit the 16-bit DQT words.
            q = std::clamp<int64_t>(q, 1, 65535);
            e.quant[t][k] = static_cast<uint16_t>(q);
            e.reciprocal[t][k] = ((uint64_t{1} << 40) / (2 * static_cast<uint64_t>(q))) + 1;
        }
}

void makeHuffEntries(JPEG_Encode_Rec& e) {
    for (int c = 0; c < 2; ++c) {
        const HuffCodes& dc = e.tables.dc[c];
        for (size_t s = 0; s < layout::kDcSymbols; ++s) e.dc[c][s] = {dc.code[s], dc.length[s]};
        const HuffCodes& ac = e.tables.ac[c];
        for (int run = 0; run < 16; ++run)
            for (int size = 0; size <= 10; ++size) {
                size_t slot = 11 * run + size;
                e.ac[c][16 * run + size] = {ac.code[slot], ac.length[slot]};
            }
    }
}

// Encode_AC_Codes_and_Symbols (DC tables alike): counts, symbols and the code
// bits of one table, length by length and symbol by symbol.
void writeHuffmanSegment(BitsBuffer& out, uint8_t classId, const HuffCodes& h, bool ac) {
    uint8_t counts[16] = {};
    std::vector<uint8_t> symbols;
    std::vector<HuffEntry> codes;
    int totalBits = 0;
    const int runs = ac ? 16 : 1;
    const int sizes = ac ? 11 : static_cast<int>(layout::kDcSymbols);
    for (int len = 1; len <= 16; ++len)
        for (int run = 0; run < runs; ++run)
            for (int size = 0; size < sizes; ++size) {
                size_t slot = static_cast<size_t>(11 * run + size);
                if (h.length[slot] != len) continue;
                ++counts[len - 1];
                symbols.push_back(static_cast<uint8_t>(ac ? 16 * run + size : size));
                codes.push_back({h.code[slot], static_cast<uint8_t>(len)});
                totalBits += len;
            }
    size_t length = 19 + symbols.size() + (totalBits + 7) / 8;
    out.marker(0xC4);
    out.reserve(19 + symbols.size() + 2 * ((totalBits + 7) / 8));
    out.u16(static_cast<uint32_t>(length));
    out.byte(classId);
    for (uint8_t c : counts) out.byte(c);
    for (uint8_t s : symbols) out.byte(s);
    for (const HuffEntry& c : codes) out.put(c.code, c.length);
    out.alignWithOnes();
}

void writeHeaders(JPEG_Encode_Rec& e) {
    BitsBuffer& out = e.out;
    const int n = e.components;
    const JpegImageBlock& p = e.params;
    out.marker(0xD8);
    out.marker(0xDB);
    out.reserve(2 + 129 * 2);
    out.u16(n == 1 ? 131 : 260);
    for (int t = 0; t < (n == 1 ? 1 : 2); ++t) {
        out.byte(static_cast<uint8_t>(t));
        for (int k = 0; k < 64; ++k) out.u16(e.quant[t][k]);
    }
    out.marker(0xC0);
    out.reserve(32);
    out.u16(static_cast<uint32_t>(11 + 3 * n));
    out.byte(8);
    out.u16(p.height);
    out.u16(p.width);
    out.byte(static_cast<uint8_t>(n));
    for (int c = 0; c < n; ++c) {
        out.byte(static_cast<uint8_t>(c));
        out.byte(c == 0 ? 0x22 : 0x11);
        out.byte(c == 0 ? 0 : 1);
    }
    writeHuffmanSegment(out, 0x00, e.tables.dc[0], false);
    if (n == 3) writeHuffmanSegment(out, 0x01, e.tables.dc[1], false);
    writeHuffmanSegment(out, 0x10, e.tables.ac[0], true);
    if (n == 3) writeHuffmanSegment(out, 0x11, e.tables.ac[1], true);
    out.marker(0xDA);
    out.reserve(16);
    out.u16(static_cast<uint32_t>(2 * n + 6));
    out.byte(static_cast<uint8_t>(n));
    for (int c = 0; c < n; ++c) {
        out.byte(static_cast<uint8_t>(c));
        out.byte(c == 0 ? 0x00 : 0x11);
    }
    out.byte(0);
    out.byte(63);
    out.byte(0);
}

inline int bitSize(int v) { return v == 0 ? 0 : 32 - __builtin_clz(static_cast<unsigned>(v < 0 ? -v : v)); }

// Zigzag reordering and quantization: c = 0 stays 0, otherwise |c| becomes
// floor((floor(2|c| / q) + 1) / 2) = floor((2|c| + q) / 2q) with c's sign.
// AC values are kept within +-1023 so that their size category has a code.
inline uint64_t quantize(const JPEG_Encode_Rec& e, int table, const int16_t* coef, int16_t* zz) {
    const uint8_t* order = e.tables.zigzag;
    const uint16_t* q = e.quant[table];
    const uint64_t* r = e.reciprocal[table];
    uint64_t nonzero = 0;
    for (int k = 0; k < 64; ++k) {
        int c = coef[order[k]];
        if (c == 0) {
            zz[k] = 0;
            continue;
        }
        uint32_t a = static_cast<uint32_t>(c < 0 ? -c : c);
        auto v = static_cast<int>(((2 * a + q[k]) * r[k]) >> 40);
        if (k > 0) v = std::min(v, 1023);
        zz[k] = static_cast<int16_t>(c < 0 ? -v : v);
        nonzero |= uint64_t{v != 0} << k;
    }
    return nonzero;
}

inline void encodeBlock(JPEG_Encode_Rec& e, int table, const int16_t* zz, uint64_t nonzero, int16_t& pred) {
    BitsBuffer& out = e.out;
    int diff = zz[0] - pred;
    pred = zz[0];
    int size = bitSize(diff);
    const HuffEntry& d = e.dc[table][size];
    uint32_t extra = static_cast<uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << size) - 1);
    out.put((uint32_t{d.code} << size) | extra, d.length + size);
    const HuffEntry* ac = e.ac[table];
    nonzero &= ~uint64_t{1};
    int last = 0;
    while (nonzero) {
        int k = __builtin_ctzll(nonzero);
        nonzero &= nonzero - 1;
        int run = k - last - 1;
        while (run >= 16) {
            out.put(ac[0xF0].code, ac[0xF0].length);
            run -= 16;
        }
        int v = zz[k];
        size = bitSize(v);
        const HuffEntry& h = ac[16 * run + size];
        extra = static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1);
        out.put((uint32_t{h.code} << size) | extra, h.length + size);
        last = k;
    }
    if (last != 63) out.put(ac[0].code, ac[0].length);
}

// Copies one MCU (16 rows of 16 pixels) out of the caller's rows; bytes from
// `available` on are 127.
void gatherTile(const uint8_t* rows, size_t available, size_t rowBytes, size_t start, size_t mcuBytes,
                uint8_t* tile) {
    for (size_t r = 0; r < 16; ++r, tile += mcuBytes) {
        size_t at = r * rowBytes + start;
        if (at + mcuBytes <= available) {
            std::memcpy(tile, rows + at, mcuBytes);
        } else {
            for (size_t i = 0; i < mcuBytes; ++i) tile[i] = at + i < available ? rows[at + i] : 127;
        }
    }
}

// Colour MCU: luminance of every pixel into blocks Y0..Y3, chrominance from
// rows 0, 2, .. 14, one value per pixel pair: 128 + (d1 + d2) / 4 truncated,
// d = R - Y (component 1) or B - Y (component 2). Samples come out less 128.
void colourBlocks(const JPEG_Encode_Rec& e, const uint8_t* tile, int16_t blocks[6][64]) {
    const uint8_t* wr = e.tables.weight[0];
    const uint8_t* wg = e.tables.weight[1];
    const uint8_t* wb = e.tables.weight[2];
    for (int r = 0; r < 16; ++r) {
        const uint8_t* px = tile + 48 * r;
        int16_t* yrow0 = blocks[(r / 8) * 2] + (r % 8) * 8;
        int16_t* yrow1 = blocks[(r / 8) * 2 + 1] + (r % 8) * 8;
        int y[16];
        for (int c = 0; c < 16; ++c) y[c] = wr[px[3 * c]] + wg[px[3 * c + 1]] + wb[px[3 * c + 2]];
        for (int c = 0; c < 8; ++c) {
            yrow0[c] = static_cast<int16_t>(y[c] - 128);
            yrow1[c] = static_cast<int16_t>(y[c + 8] - 128);
        }
        if (r % 2 != 0) continue;
        int16_t* c1 = blocks[4] + (r / 2) * 8;
        int16_t* c2 = blocks[5] + (r / 2) * 8;
        for (int j = 0; j < 8; ++j) {
            const uint8_t* a = px + 6 * j;
            c1[j] = static_cast<int16_t>(((a[0] - y[2 * j]) + (a[3] - y[2 * j + 1])) / 4);
            c2[j] = static_cast<int16_t>(((a[2] - y[2 * j]) + (a[5] - y[2 * j + 1])) / 4);
        }
    }
}

void greyBlocks(const uint8_t* tile, int16_t blocks[6][64]) {
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) blocks[(r / 8) * 2 + c / 8][(r % 8) * 8 + c % 8] = static_cast<int16_t>(tile[16 * r + c] - 128);
}

}  // namespace

void completeImageBlock(JpegImageBlock& p) {
    const uint32_t bpp = p.colour ? 3 : 1;
    p.rowBytes = p.width * bpp;
    p.mcusPerRow = (p.width + 15) / 16;
    p.mcuRows = (p.height + 15) / 16;
    p.paddedWidth = 16 * p.mcusPerRow;
    p.paddedHeight = 16 * p.mcuRows;
    p.blockRowBytes = p.mcusPerRow * bpp * 256;
    p.stripBytes = p.rowBytes * 16;
    p.lastStripBytes = p.rowBytes * (p.height % 16);
}

uint32_t JPEG_ENCODE_GET_MEM_NEEDED(uint32_t outputBufferBytes) {
    uint32_t size = std::max(outputBufferBytes, kMinOutputBufferBytes);
    gOutputBufferBytes = size;
    return kEncoderRecordBytes + size;
}

JPEG_Encode_Rec* JPEG_ENCODE_INITIATE() { return JPEG_ENCODE_INITIATE(defaultTableSource()); }

JPEG_Encode_Rec* JPEG_ENCODE_INITIATE(const TableSource& source) {
    auto* e = new (std::nothrow) JPEG_Encode_Rec;
    if (!e) return nullptr;
    try {
        e->out.buf.resize(std::max<size_t>(gOutputBufferBytes, kMcuOutputBound + 64));
    } catch (const std::bad_alloc&) {
        delete e;
        return nullptr;
    }
    if (!detail::loadEncoderTables(source, e->tableFile, e->tables)) {
        delete e;
        return nullptr;
    }
    detail::makeKernel(e->tables.forward, e->kernel);
    std::memcpy(e->quant, e->tables.quant, sizeof e->quant);
    makeHuffEntries(*e);
    return e;
}

int JPEG_ENCODE_START(JPEG_Encode_Rec* e, JpegImageBlock* p, JpegWriteFn write) {
    if (!e || !p || e->started) return kEncodeMisuse;
    if (p->width == 0 || p->height == 0 || p->width > 65535 || p->height > 65535) return kEncodeTooLarge;
    completeImageBlock(*p);
    e->params = *p;
    e->components = p->colour ? 3 : 1;
    if (p->quality != 0) {
        uint16_t loaded[2][64];
        if (!detail::rereadQuantTables(e->tableFile, loaded)) return kEncodeTablesLost;
        setQuantTables(*e, loaded, p->quality);
    } else {
        setQuantTables(*e, e->quant, 1);
    }
    e->out.write = std::move(write);
    e->started = true;
    writeHeaders(*e);
    std::fill(std::begin(e->predictor), std::end(e->predictor), int16_t{0});
    return 0;
}

int JPEG_ENCODE(JPEG_Encode_Rec* e, const uint8_t* rows) {
    return JPEG_ENCODE(e, rows, e ? e->params.blockRowBytes : 0);
}

int JPEG_ENCODE(JPEG_Encode_Rec* e, const uint8_t* rows, size_t available) {
    if (!e || !e->started || e->stopped || e->rowsDone >= e->params.mcuRows) return kEncodeMisuse;
    const JpegImageBlock& p = e->params;
    const bool colour = e->components == 3;
    const size_t mcuBytes = colour ? 48 : 16;
    BitsBuffer& out = e->out;
    if (out.buf.size() - out.pos < 64 * size_t{p.paddedWidth}) out.flush();
    alignas(16) uint8_t tile[16 * 48];
    alignas(16) int16_t blocks[6][64];
    alignas(16) int16_t coef[64];
    alignas(16) int16_t zz[64];
    for (uint32_t m = 0; m < p.mcusPerRow; ++m) {
        out.reserve(kMcuOutputBound);
        gatherTile(rows, rows ? available : 0, p.rowBytes, m * mcuBytes, mcuBytes, tile);
        if (colour) {
            colourBlocks(*e, tile, blocks);
        } else {
            greyBlocks(tile, blocks);
        }
        for (int b = 0; b < (colour ? 6 : 4); ++b) {
            const int comp = b < 4 ? 0 : b - 3;
            const int table = comp == 0 ? 0 : 1;
            detail::forwardTransform(blocks[b], e->kernel, coef);
            uint64_t nonzero = quantize(*e, table, coef, zz);
            encodeBlock(*e, table, zz, nonzero, e->predictor[comp]);
        }
    }
    ++e->rowsDone;
    return 0;
}

void JPEG_ENCODE_STOP(JPEG_Encode_Rec* e) {
    if (!e || !e->started || e->stopped) return;
    e->stopped = true;
    BitsBuffer& out = e->out;
    out.reserve(16);
    out.alignWithOnes();
    out.marker(0xD9);
    out.flush();
}

void JPEG_ENCODE_TERMINATE(JPEG_Encode_Rec* e) { delete e; }

}  // namespace orv::codec
