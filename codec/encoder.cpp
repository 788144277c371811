// JPEGENC: the encoder operations. Stages: markers and segments, colour
// transform and sampling, forward transform (transform.cpp), quantization,
// Huffman coding (T.81 F.1.2) and the output buffer.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include <immintrin.h>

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

// The bit writer proper, on a raw write position so that a block's codes are
// emitted with the state in registers.
struct BitEmitter {
    uint8_t* p;
    uint64_t acc;  // pending bits in the low (64 - free) bits, most significant first
    int free;

    void stuffed(uint8_t b) {
        *p++ = b;
        if (b == 0xFF) *p++ = 0x00;
    }
    // Eight whole bytes; 0x00 follows every 0xFF.
    void out64(uint64_t w) {
        uint64_t inv = ~w;
        if (((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) == 0) {
            w = __builtin_bswap64(w);
            std::memcpy(p, &w, 8);
            p += 8;
        } else {
            for (int s = 56; s >= 0; s -= 8) stuffed(static_cast<uint8_t>(w >> s));
        }
    }
    // Appends `len` (< 32) bits.
    void put(uint32_t code, int len) {
        if (len < free) {
            acc = (acc << len) | code;
            free -= len;
            return;
        }
        const int rest = len - free;
        out64((acc << free) | (uint64_t{code} >> rest));
        acc = code & ((uint64_t{1} << rest) - 1);
        free = 64 - rest;
    }
    // Completes the last byte with 1 bits and writes out every pending byte.
    void alignWithOnes() {
        int bits = 64 - free;
        int fill = (8 - bits % 8) % 8;
        acc = (acc << fill) | ((1u << fill) - 1);
        bits += fill;
        while (bits >= 8) {
            bits -= 8;
            stuffed(static_cast<uint8_t>(acc >> bits));
        }
        acc = 0;
        free = 64;
    }
};

// Bits_Buffer_p: the output buffer and the bits not yet written out.
struct BitsBuffer {
    std::vector<uint8_t> buf;
    size_t pos = 0;
    uint64_t acc = 0;
    int free = 64;
    JpegWriteFn write;

    void flush() {
        if (pos > 0 && write) write(buf.data(), pos);
        pos = 0;
    }
    void reserve(size_t n) {
        if (buf.size() - pos < n) flush();
    }
    void byte(uint8_t b) { buf[pos++] = b; }
    void u16(uint32_t v) {
        byte(static_cast<uint8_t>(v));
        byte(static_cast<uint8_t>(v >> 8));
    }
    void marker(uint8_t code) {
        reserve(2);
        byte(0xFF);
        byte(code);
    }
    BitEmitter emitter() { return {buf.data() + pos, acc, free}; }
    void take(const BitEmitter& w) {
        pos = static_cast<size_t>(w.p - buf.data());
        acc = w.acc;
        free = w.free;
    }
    void put(uint32_t code, int len) {
        BitEmitter w = emitter();
        w.put(code, len);
        take(w);
    }
    void alignWithOnes() {
        BitEmitter w = emitter();
        w.alignWithOnes();
        take(w);
    }
};

}  // namespace

struct JPEG_Encode_Rec {
    detail::EncoderTables tables;
    detail::EncoderTableFile tableFile;
    detail::TransformKernel kernel;
    uint16_t quant[2][64] = {};       // scaled, zigzag order (as written in DQT)
    alignas(32) float halfNat[2][64] = {};   // q + 1/2 by natural position
    alignas(32) float recipNat[2][64] = {};  // 1 / 2q rounded, by natural position
    alignas(16) uint8_t zigzagPick[4][4][16] = {};  // see zigzagMask
    HuffEntry dc[2][16], ac[2][256];  // by size category, by run x 16 + size
    JpegImageBlock params;
    int components = 0;
    int16_t predictor[3] = {};
    BitsBuffer out;
    uint32_t rowsDone = 0;
    bool simdColour = false;  // plain weight tables on a processor with SSSE3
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
            e.halfNat[t][e.tables.zigzag[k]] = static_cast<float>(q) + 0.5f;
            e.recipNat[t][e.tables.zigzag[k]] = 1.0f / static_cast<float>(2 * q);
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

// The size bits of v (T.81 F.1.2.1): v for v > 0, v - 1 for v < 0, low `size`
// bits; without a branch, as the sign is unpredictable.
constexpr uint32_t extraBits(int v, int size) {
    return static_cast<uint32_t>(v + (v >> 31)) & ((1u << size) - 1);
}

// Size category << 16 | size bits of the AC values -1023..1023, by value + 1023.
struct AcValueTable {
    uint32_t entry[2047];
    constexpr AcValueTable() : entry{} {
        for (int v = -1023; v <= 1023; ++v) {
            const int a = v < 0 ? -v : v;
            int size = 0;
            while ((a >> size) != 0) ++size;
            entry[v + 1023] = static_cast<uint32_t>(size) << 16 | extraBits(v, size);
        }
    }
};
constexpr AcValueTable kAcValues;

// The mask of nonzero values by zigzag position, bit k for nat[order[k]].
uint64_t zigzagMaskScalar(const JPEG_Encode_Rec& e, const int16_t* nat) {
    uint64_t nonzero = 0;
    for (int k = 0; k < 64; ++k) nonzero |= uint64_t{nat[e.tables.zigzag[k]] != 0} << k;
    return nonzero;
}

// Byte shuffles for zigzagMask: zigzagPick[o][c][j] picks, from chunk c of
// the 64 zero flags in natural order, the flag of zigzag position 16o + j
// (0x80, giving 0, when that flag lies in another chunk).
void makeZigzagPick(JPEG_Encode_Rec& e) {
    for (int k = 0; k < 64; ++k) {
        const int n = e.tables.zigzag[k];
        for (int c = 0; c < 4; ++c) e.zigzagPick[k / 16][c][k % 16] = n / 16 == c ? static_cast<uint8_t>(n % 16) : 0x80;
    }
}

// The same with byte shuffles: one flag byte per value, permuted into
// zigzag order 16 at a time.
__attribute__((target("ssse3"))) inline uint64_t zigzagMask(const JPEG_Encode_Rec& e, const int16_t* nat) {
    const __m128i zero = _mm_setzero_si128();
    __m128i flags[4];
    for (int c = 0; c < 4; ++c) {
        __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(nat + 16 * c));
        __m128i x1 = _mm_load_si128(reinterpret_cast<const __m128i*>(nat + 16 * c + 8));
        flags[c] = _mm_packs_epi16(_mm_cmpeq_epi16(x0, zero), _mm_cmpeq_epi16(x1, zero));
    }
    uint64_t nonzero = 0;
    for (int o = 0; o < 4; ++o) {
        const auto* pick = reinterpret_cast<const __m128i*>(e.zigzagPick[o]);
        __m128i z = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(flags[0], _mm_load_si128(pick)),
                                              _mm_shuffle_epi8(flags[1], _mm_load_si128(pick + 1))),
                                 _mm_or_si128(_mm_shuffle_epi8(flags[2], _mm_load_si128(pick + 2)),
                                              _mm_shuffle_epi8(flags[3], _mm_load_si128(pick + 3))));
        nonzero |= uint64_t{~static_cast<uint32_t>(_mm_movemask_epi8(z)) & 0xFFFFu} << (16 * o);
    }
    return nonzero;
}

// Quantization, by natural position: c = 0 stays 0, otherwise |c| becomes
// floor((floor(2|c| / q) + 1) / 2) = floor((2|c| + q) / 2q) with c's sign,
// which is also floor((2|c| + q + 1/2) / 2q) as the numerator is an integer.
// That quotient is taken in single precision as (2|c| + q + 1/2) times the
// rounded reciprocal of 2q: the sum is exact (below 2^18, in halves), and the
// two roundings leave a relative error below 2^-23. The exact quotient
// (4|c| + 2q + 1) / 4q has an odd numerator over an even denominator, so it
// lies at least 1 / 4q from every integer, while the error is below
// quotient x 2^-23 = (4|c| + 2q + 1) / 4q x 2^-23 < 2^18 / 4q x 2^-23; hence
// truncation gives the exact floor (|c| <= 1024, q <= 65535; c = 0 gives
// below 1, hence 0). AC values are kept within +-1023 so that their size
// category has a code.
inline void quantize(const JPEG_Encode_Rec& e, int table, const int16_t* coef, int16_t* nat) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i acLimit = _mm_set1_epi16(1023);
    const __m128i firstLimit = _mm_setr_epi16(2047, 1023, 1023, 1023, 1023, 1023, 1023, 1023);
    const float* h = e.halfNat[table];
    const float* r = e.recipNat[table];
    for (int i = 0; i < 64; i += 8) {
        __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(coef + i));
        __m128i sign = _mm_srai_epi16(c, 15);
        __m128i a = _mm_max_epi16(c, _mm_sub_epi16(zero, c));
        __m128i a2 = _mm_add_epi16(a, a);
        __m128 lo = _mm_add_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(a2, zero)), _mm_load_ps(h + i));
        __m128 hi = _mm_add_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(a2, zero)), _mm_load_ps(h + i + 4));
        __m128i ql = _mm_cvttps_epi32(_mm_mul_ps(lo, _mm_load_ps(r + i)));
        __m128i qh = _mm_cvttps_epi32(_mm_mul_ps(hi, _mm_load_ps(r + i + 4)));
        __m128i v = _mm_min_epi16(_mm_packs_epi32(ql, qh), i == 0 ? firstLimit : acLimit);
        _mm_store_si128(reinterpret_cast<__m128i*>(nat + i), _mm_sub_epi16(_mm_xor_si128(v, sign), sign));
    }
}

// The same with eight quotients per multiplication (AVX2).
__attribute__((target("avx2"))) void quantizeAvx2(const JPEG_Encode_Rec& e, int table, const int16_t* coef,
                                                  int16_t* nat) {
    const __m256i acLimit = _mm256_set1_epi16(1023);
    const __m256i firstLimit = _mm256_setr_epi16(2047, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023,
                                                 1023, 1023, 1023, 1023, 1023);
    const float* h = e.halfNat[table];
    const float* r = e.recipNat[table];
    for (int i = 0; i < 64; i += 16) {
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coef + i));
        __m256i a = _mm256_abs_epi16(c);
        __m256i a2 = _mm256_add_epi16(a, a);
        __m256 lo = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(a2))),
                                  _mm256_load_ps(h + i));
        __m256 hi = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(a2, 1))),
                                  _mm256_load_ps(h + i + 8));
        __m256i ql = _mm256_cvttps_epi32(_mm256_mul_ps(lo, _mm256_load_ps(r + i)));
        __m256i qh = _mm256_cvttps_epi32(_mm256_mul_ps(hi, _mm256_load_ps(r + i + 8)));
        // packs works per 128-bit lane; the permute puts the 16 values back in order.
        __m256i v = _mm256_permute4x64_epi64(_mm256_packs_epi32(ql, qh), 0xD8);
        v = _mm256_min_epi16(v, i == 0 ? firstLimit : acLimit);
        _mm256_store_si256(reinterpret_cast<__m256i*>(nat + i), _mm256_sign_epi16(v, c));
    }
}

// One block, its values by natural position and `nonzero` by zigzag position.
inline void encodeBlock(JPEG_Encode_Rec& e, int table, const int16_t* nat, uint64_t nonzero, int16_t& pred) {
    BitEmitter out = e.out.emitter();
    const uint8_t* order = e.tables.zigzag;
    int diff = nat[order[0]] - pred;
    pred = nat[order[0]];
    int size = bitSize(diff);
    const HuffEntry& d = e.dc[table][size];
    uint32_t extra = extraBits(diff, size);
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
        const uint32_t se = kAcValues.entry[nat[order[k]] + 1023];
        size = static_cast<int>(se >> 16);
        const HuffEntry& h = ac[16 * run + size];
        extra = se & 0xFFFF;
        out.put((uint32_t{h.code} << size) | extra, h.length + size);
        last = k;
    }
    if (last != 63) out.put(ac[0].code, ac[0].length);
    e.out.take(out);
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
void colourBlocks(const JPEG_Encode_Rec& e, const uint8_t* px0, size_t stride, int16_t blocks[6][64]) {
    const uint8_t* wr = e.tables.weight[0];
    const uint8_t* wg = e.tables.weight[1];
    const uint8_t* wb = e.tables.weight[2];
    for (int r = 0; r < 16; ++r) {
        const uint8_t* px = px0 + stride * r;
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

// The weight tables of the standard block are round(0.30 i), round(0.59 i)
// (halves down) and round(0.11 i) (halves up), that is (3i + 4) / 10,
// (59i + 49) / 100 and (11i + 50) / 100. When the loaded tables are exactly
// these, the SIMD path computes them with exact multiply-high divisions:
// x / 10 = x * 6554 >> 16 for x < 16384, x / 100 = (x >> 2) * 2622 >> 16 for
// x < 18724.
bool plainWeights(const detail::EncoderTables& t) {
    for (int i = 0; i < 256; ++i)
        if (t.weight[0][i] != (3 * i + 4) / 10 || t.weight[1][i] != (59 * i + 49) / 100 ||
            t.weight[2][i] != (11 * i + 50) / 100)
            return false;
    return true;
}

__attribute__((target("ssse3"))) inline __m128i luminance(__m128i r, __m128i g, __m128i b) {
    const __m128i yr = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(3)), _mm_set1_epi16(4)),
                                       _mm_set1_epi16(6554));
    const __m128i yg = _mm_mulhi_epu16(
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(g, _mm_set1_epi16(59)), _mm_set1_epi16(49)), 2), _mm_set1_epi16(2622));
    const __m128i yb = _mm_mulhi_epu16(
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(11)), _mm_set1_epi16(50)), 2), _mm_set1_epi16(2622));
    return _mm_add_epi16(_mm_add_epi16(yr, yg), yb);
}

// (d(2j) + d(2j + 1)) / 4 truncated, for the 16 differences in lo, hi.
__attribute__((target("ssse3"))) inline __m128i chromaPairs(__m128i lo, __m128i hi) {
    const __m128i ones = _mm_set1_epi16(1);
    __m128i s = _mm_packs_epi32(_mm_madd_epi16(lo, ones), _mm_madd_epi16(hi, ones));
    return _mm_srai_epi16(_mm_add_epi16(s, _mm_and_si128(_mm_srai_epi16(s, 15), _mm_set1_epi16(3))), 2);
}

// R, G and B of the 16 pixels at p, gathered by byte shuffles from three loads.
__attribute__((target("ssse3"))) inline void splitRgb(const uint8_t* px, __m128i& R, __m128i& G, __m128i& B) {
    const __m128i r0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i r2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i g2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i b0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    const auto* p = reinterpret_cast<const __m128i*>(px);
    __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2);
    R = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, r0), _mm_shuffle_epi8(b, r1)), _mm_shuffle_epi8(c, r2));
    G = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, g0), _mm_shuffle_epi8(b, g1)), _mm_shuffle_epi8(c, g2));
    B = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, b0), _mm_shuffle_epi8(b, b1)), _mm_shuffle_epi8(c, b2));
}

__attribute__((target("ssse3"))) void colourBlocksSimd(const uint8_t* px0, size_t stride, int16_t blocks[6][64]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    for (int r = 0; r < 16; ++r) {
        __m128i R, G, B;
        splitRgb(px0 + stride * r, R, G, B);
        __m128i Rl = _mm_unpacklo_epi8(R, zero), Rh = _mm_unpackhi_epi8(R, zero);
        __m128i Bl = _mm_unpacklo_epi8(B, zero), Bh = _mm_unpackhi_epi8(B, zero);
        __m128i Yl = luminance(Rl, _mm_unpacklo_epi8(G, zero), Bl);
        __m128i Yh = luminance(Rh, _mm_unpackhi_epi8(G, zero), Bh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks[(r / 8) * 2] + (r % 8) * 8), _mm_sub_epi16(Yl, bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks[(r / 8) * 2 + 1] + (r % 8) * 8), _mm_sub_epi16(Yh, bias));
        if (r % 2 != 0) continue;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks[4] + (r / 2) * 8),
                         chromaPairs(_mm_sub_epi16(Rl, Yl), _mm_sub_epi16(Rh, Yh)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks[5] + (r / 2) * 8),
                         chromaPairs(_mm_sub_epi16(Bl, Yl), _mm_sub_epi16(Bh, Yh)));
    }
}

// The same, the 16 pixels of a row in one AVX2 register.
__attribute__((target("avx2"))) inline __m256i luminanceAvx2(__m256i r, __m256i g, __m256i b) {
    const __m256i yr = _mm256_mulhi_epu16(
        _mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(3)), _mm256_set1_epi16(4)), _mm256_set1_epi16(6554));
    const __m256i yg = _mm256_mulhi_epu16(
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(g, _mm256_set1_epi16(59)), _mm256_set1_epi16(49)), 2),
        _mm256_set1_epi16(2622));
    const __m256i yb = _mm256_mulhi_epu16(
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(b, _mm256_set1_epi16(11)), _mm256_set1_epi16(50)), 2),
        _mm256_set1_epi16(2622));
    return _mm256_add_epi16(_mm256_add_epi16(yr, yg), yb);
}

__attribute__((target("avx2"))) void colourBlocksAvx2(const uint8_t* px0, size_t stride, int16_t blocks[6][64]) {
    const __m256i bias = _mm256_set1_epi16(128);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i three = _mm256_set1_epi16(3);
    for (int r = 0; r < 16; ++r) {
        __m128i r8, g8, b8;
        splitRgb(px0 + stride * r, r8, g8, b8);
        __m256i R = _mm256_cvtepu8_epi16(r8), G = _mm256_cvtepu8_epi16(g8), B = _mm256_cvtepu8_epi16(b8);
        __m256i Y = luminanceAvx2(R, G, B);
        __m256i Yb = _mm256_sub_epi16(Y, bias);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks[(r / 8) * 2] + (r % 8) * 8), _mm256_castsi256_si128(Yb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks[(r / 8) * 2 + 1] + (r % 8) * 8),
                         _mm256_extracti128_si256(Yb, 1));
        if (r % 2 != 0) continue;
        // Pair sums of R - Y and B - Y; packs works per lane, the permute
        // gives R pairs 0..7 then B pairs 0..7.
        __m256i s = _mm256_packs_epi32(_mm256_madd_epi16(_mm256_sub_epi16(R, Y), ones),
                                       _mm256_madd_epi16(_mm256_sub_epi16(B, Y), ones));
        s = _mm256_permute4x64_epi64(s, 0xD8);
        s = _mm256_srai_epi16(_mm256_add_epi16(s, _mm256_and_si256(_mm256_srai_epi16(s, 15), three)), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks[4] + (r / 2) * 8), _mm256_castsi256_si128(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks[5] + (r / 2) * 8), _mm256_extracti128_si256(s, 1));
    }
}

void greyBlocks(const uint8_t* px0, size_t stride, int16_t blocks[6][64]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    for (int r = 0; r < 16; ++r) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px0 + stride * r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks[(r / 8) * 2] + (r % 8) * 8),
                         _mm_sub_epi16(_mm_unpacklo_epi8(v, zero), bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks[(r / 8) * 2 + 1] + (r % 8) * 8),
                         _mm_sub_epi16(_mm_unpackhi_epi8(v, zero), bias));
    }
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
    makeZigzagPick(*e);
    e->simdColour = plainWeights(e->tables) && detail::haveSsse3();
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
    alignas(16) int16_t coef[6][64];
    alignas(32) int16_t nat[64];
    const bool avx2 = detail::haveAvx2();
    const bool ssse3 = detail::haveSsse3();
    for (uint32_t m = 0; m < p.mcusPerRow; ++m) {
        out.reserve(kMcuOutputBound);
        // Interior MCUs are read in place; those reaching past `available`
        // go through a copy completed with 127.
        const size_t start = m * mcuBytes;
        const uint8_t* px = rows + start;
        size_t stride = p.rowBytes;
        if (!rows || 15 * size_t{p.rowBytes} + start + mcuBytes > available) {
            gatherTile(rows, rows ? available : 0, p.rowBytes, start, mcuBytes, tile);
            px = tile;
            stride = mcuBytes;
        }
        if (!colour) {
            greyBlocks(px, stride, blocks);
        } else if (e->simdColour && avx2) {
            colourBlocksAvx2(px, stride, blocks);
        } else if (e->simdColour) {
            colourBlocksSimd(px, stride, blocks);
        } else {
            colourBlocks(*e, px, stride, blocks);
        }
        const int count = colour ? 6 : 4;
        if (avx2) {
            for (int b = 0; b < count; b += 2) detail::forwardTransform2(blocks[b], blocks[b + 1], e->kernel, coef[b], coef[b + 1]);
        } else {
            for (int b = 0; b < count; ++b) detail::forwardTransform(blocks[b], e->kernel, coef[b]);
        }
        for (int b = 0; b < count; ++b) {
            const int comp = b < 4 ? 0 : b - 3;
            const int table = comp == 0 ? 0 : 1;
            if (avx2) {
                quantizeAvx2(*e, table, coef[b], nat);
            } else {
                quantize(*e, table, coef[b], nat);
            }
            const uint64_t nonzero = ssse3 ? zigzagMask(*e, nat) : zigzagMaskScalar(*e, nat);
            encodeBlock(*e, table, nat, nonzero, e->predictor[comp]);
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
