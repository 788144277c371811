// JPEGDEC: the decoder operations. Stages: input buffer and markers, header
// segments (SOF0, DHT, DQT, SOS), Huffman decoding with a bit reader that
// knows the FF 00 stuffing, dequantization, inverse transform
// (transform.cpp) and the colour transform back to R, G, B.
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
std::atomic<uint32_t> gInputBufferBytes{kMinInputBufferBytes};

constexpr int kFastBits = 9;

// new_tables: the entries of one DHT segment in segment order, with a
// look-up of the first kFastBits bits for the common short codes.
struct HuffTable {
    struct Entry {
        uint8_t symbol;
        uint8_t length;
        uint16_t code;  // right-aligned
    };
    std::vector<Entry> entries;
    // (length << 8) | symbol of the code that the first kFastBits bits
    // start with, 0 when no code of up to kFastBits bits matches.
    uint16_t fast[1 << kFastBits] = {};
    // Codes of kFastBits + 1 to 16 bits: for a prefix with such codes,
    // 1 + the number of its table of 2^(16 - kFastBits) entries in `sub`.
    uint16_t subIndex[1 << kFastBits] = {};
    std::vector<uint16_t> sub;
    // AC codes whose size bits also lie within the first kAcBits bits: the
    // bits taken, the run and the value, all in one look-up.
    struct FastAc {
        int16_t value;
        uint8_t run;    // kEndOfBlock for EOB
        uint8_t taken;  // code and size bits; 0 when the look-up does not apply
    };
    static constexpr int kAcBits = 10;
    static constexpr uint8_t kEndOfBlock = 0xFF;
    FastAc fastAc[1 << kAcBits] = {};
    bool present = false;

    static constexpr int kSubBits = 16 - kFastBits;

    // The code found by reading bits one at a time and taking, after each
    // bit, the first entry in list order whose whole code equals the bits
    // read: the shortest matching length wins, then the earlier entry.
    // Entries are written from the longest and the last, so that shorter and
    // earlier ones overwrite them.
    void build() {
        std::fill(std::begin(fast), std::end(fast), uint16_t{0});
        std::fill(std::begin(subIndex), std::end(subIndex), uint16_t{0});
        sub.clear();
        for (int len = 16; len >= 1; --len)
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                if (it->length != len) continue;
                const auto value = static_cast<uint16_t>((len << 8) | it->symbol);
                if (len <= kFastBits) {
                    int first = it->code << (kFastBits - len);
                    std::fill_n(fast + first, 1 << (kFastBits - len), value);
                    continue;
                }
                int prefix = it->code >> (len - kFastBits);
                if (subIndex[prefix] == 0) {
                    sub.resize(sub.size() + (1 << kSubBits), 0);
                    subIndex[prefix] = static_cast<uint16_t>(sub.size() >> kSubBits);
                }
                int low = it->code & ((1 << (len - kFastBits)) - 1);
                uint16_t* table = sub.data() + ((subIndex[prefix] - 1) << kSubBits);
                std::fill_n(table + (low << (16 - len)), 1 << (16 - len), value);
            }
        // A prefix that a short code takes never reaches its long codes.
        for (int p = 0; p < (1 << kFastBits); ++p)
            if (fast[p] != 0) subIndex[p] = 0;
        // The code a prefix starts with depends only on the code's own bits.
        for (int i = 0; i < (1 << kAcBits); ++i) {
            fastAc[i] = {0, 0, 0};
            const int hit = lookup(static_cast<uint32_t>(i) << (16 - kAcBits));
            const int len = hit >> 8, s = hit & 0xFF, n = s & 15;
            if (hit == 0 || len + n > kAcBits) continue;
            // T.81 F.2.2.1: a value whose top bit is 0 is negative.
            const int bits = (i >> (kAcBits - len - n)) & ((1 << n) - 1);
            const int v = n == 0 || (bits >> (n - 1)) ? bits : bits - ((1 << n) - 1);
            fastAc[i] = {static_cast<int16_t>(v), s == 0 ? kEndOfBlock : static_cast<uint8_t>(s >> 4),
                         static_cast<uint8_t>(len + n)};
        }
        present = true;
    }
    // (length << 8) | symbol for the next 16 bits, 0 when no code matches.
    int lookup(uint32_t bits16) const {
        int hit = fast[bits16 >> kSubBits];
        if (hit != 0) return hit;
        int s = subIndex[bits16 >> kSubBits];
        return s == 0 ? 0 : sub[((s - 1) << kSubBits) + (bits16 & ((1 << kSubBits) - 1))];
    }
};

struct Component {
    uint8_t across = 0, down = 0;  // blocks per MCU
    uint8_t quantSlot = 0;
    uint8_t dcSlot = 0, acSlot = 0;
    int16_t predictor = 0;
    alignas(16) int16_t blocks[4][64] = {};
    bool dcOnly[4] = {};  // no AC value was stored in the block
};

}  // namespace

struct JPEG_Decode_Rec {
    // Bits_Buffer_p: the input buffer and the bit reader.
    std::vector<uint8_t> buf;
    size_t pos = 0, end = 0;
    bool eof = false;
    size_t padCount = 0;  // bytes handed out past the end of the input
    JpegReadFn read;
    long lastReaderError = 0;
    int marker = -1;      // marker met in the entropy-coded data, -1 none
    uint8_t headerByte = 0;
    int headerBitsLeft = 0;

    HuffTable huff[4];
    uint16_t quant[4][64] = {};  // zigzag order
    Component comp[4];
    int components = 0;
    JpegImageBlock info;
    detail::DecoderTables tables;
    detail::TransformKernel kernel;
    uint8_t zigzag[64] = {};
    uint32_t rowsDone = 0;
    int status = 0;  // sticky error of JPEG_DECODE
    bool simdColour = false;  // plain colour tables on a processor with SSSE3
    bool started = false, ready = false;

    // --- input ---------------------------------------------------------
    void refill() {
        pos = end = 0;
        if (eof) return;
        long got = read ? read(buf.data(), buf.size()) : 0;
        if (got < 0) lastReaderError = got;
        if (got <= 0) {
            eof = true;
            return;
        }
        end = std::min(static_cast<size_t>(got), buf.size());
    }
    // Past the end of the input the stream reads FF D9 FF D9 ...
    uint8_t nextByte() {
        if (pos == end) refill();
        if (pos < end) return buf[pos++];
        return (padCount++ & 1) ? 0xD9 : 0xFF;
    }
    uint8_t peekByte() {
        if (pos == end) refill();
        if (pos < end) return buf[pos];
        return (padCount & 1) ? 0xD9 : 0xFF;
    }
    uint16_t u16() {
        uint8_t lo = nextByte();
        return static_cast<uint16_t>(lo | (nextByte() << 8));
    }
    // A marker: a partly read byte is skipped first; FF then a nonzero code.
    int readMarker(int& code) {
        headerBitsLeft = 0;
        if (nextByte() != 0xFF) return kMarkerNotFF;
        code = nextByte();
        return code == 0 ? kMarkerIsFF00 : 0;
    }
    // One bit of a DHT code list; false when a marker starts the byte.
    bool headerBit(int& bit) {
        if (headerBitsLeft == 0) {
            headerByte = nextByte();
            if (headerByte == 0xFF) {
                if (peekByte() != 0x00) return false;
                nextByte();
            }
            headerBitsLeft = 8;
        }
        --headerBitsLeft;
        bit = (headerByte >> headerBitsLeft) & 1;
        return true;
    }

    // --- entropy-coded data ---------------------------------------------
    // The bit reader's state, copied into a local while a block is decoded
    // so that it stays in registers.
    struct Bits {
        uint64_t acc;  // pending bits at the top
        int bits;      // pending bits in acc
        int real;      // of those, bits that came before a marker
    };
    Bits bitState{0, 0, 0};
    void fillBits(Bits& r) {
        // As many whole bytes as fit, eight at a time when none is FF.
        if (marker < 0 && end - pos >= 8) {
            uint64_t w;
            std::memcpy(&w, buf.data() + pos, 8);
            w = __builtin_bswap64(w);
            uint64_t inv = ~w;
            if (((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) == 0) {
                const int take = (64 - r.bits) >> 3;
                r.acc |= (w & (~uint64_t{0} << (64 - 8 * take))) >> r.bits;
                r.bits += 8 * take;
                r.real = r.bits;
                pos += static_cast<size_t>(take);
                return;
            }
        }
        // Then byte by byte while no FF comes.
        while (r.bits <= 56 && marker < 0 && pos < end && buf[pos] != 0xFF) {
            r.acc |= uint64_t{buf[pos++]} << (56 - r.bits);
            r.bits += 8;
        }
        if (marker < 0) r.real = r.bits;
        while (r.bits <= 56) {
            uint8_t b = 0;
            if (marker < 0) {
                b = nextByte();
                if (b == 0xFF) {
                    uint8_t n = nextByte();
                    if (n != 0x00) {
                        marker = n;  // consumed and reported when the bits run out
                        b = 0;
                    }
                }
            }
            r.acc |= uint64_t{b} << (56 - r.bits);
            r.bits += 8;
            if (marker < 0) r.real = r.bits;
        }
    }
    int markerError() const { return marker == 0xD9 ? kEoiTooEarly : kFFNotStuffed; }
    // Decodes one symbol of table `t` (at least 32 bits pending, see need());
    // a negative result is an error.
    int symbol(Bits& r, const HuffTable& t) {
        int hit = t.lookup(static_cast<uint32_t>(r.acc >> 48));
        if (hit == 0) return r.real < 16 && marker >= 0 ? markerError() : kNoMatchingCode;
        int len = hit >> 8;
        if (len > r.real) return markerError();
        r.acc <<= len;
        r.bits -= len;
        r.real -= len;
        return hit & 0xFF;
    }
    // A code and its size bits take at most 32 bits.
    void need(Bits& r) {
        if (r.bits < 32) fillBits(r);
    }
    // `n` (<= 16) size bits, extended to the signed value (T.81 F.2.2.1).
    static bool extend(Bits& r, int n, int& value) {
        if (n == 0) {
            value = 0;
            return true;
        }
        if (n > r.real) return false;
        auto v = static_cast<int>(r.acc >> (64 - n));
        r.acc <<= n;
        r.bits -= n;
        r.real -= n;
        value = (v >> (n - 1)) ? v : v - ((1 << n) - 1);
        return true;
    }
    int decodeBlock(Component& c, int b) {
        Bits r = bitState;
        int result = decodeBlock(r, c, b);
        bitState = r;
        return result;
    }
    // One block: the DC difference and the AC run/size codes (T.81 F.2.2),
    // dequantized with 16-bit products, limited to the transform tables'
    // range -1024..1023 and placed in natural order.
    int decodeBlock(Bits& r, Component& c, int b) {
        int16_t* block = c.blocks[b];
        bool acStored = false;
        const uint16_t* q = quant[c.quantSlot];
        // Eight stores written out: as a loop the compiler makes it a
        // memset call, which costs more than the stores for 128 bytes.
        const __m128i zero = _mm_setzero_si128();
        auto* z = reinterpret_cast<__m128i*>(block);
        _mm_store_si128(z, zero);
        _mm_store_si128(z + 1, zero);
        _mm_store_si128(z + 2, zero);
        _mm_store_si128(z + 3, zero);
        _mm_store_si128(z + 4, zero);
        _mm_store_si128(z + 5, zero);
        _mm_store_si128(z + 6, zero);
        _mm_store_si128(z + 7, zero);
        need(r);
        int s = symbol(r, huff[c.dcSlot]);
        if (s < 0) return s;
        if (s > 16) return kNoMatchingCode;
        int diff;
        if (!extend(r, s, diff)) return markerError();
        c.predictor = static_cast<int16_t>(static_cast<uint16_t>(c.predictor + diff));
        block[0] = dequantize(c.predictor, q[0]);
        const HuffTable& ac = huff[c.acSlot];
        for (int k = 1; k < 64;) {
            need(r);
            const HuffTable::FastAc f = ac.fastAc[r.acc >> (64 - HuffTable::kAcBits)];
            if (f.taken != 0) {
                if (f.taken > r.real) return markerError();
                r.acc <<= f.taken;
                r.bits -= f.taken;
                r.real -= f.taken;
                if (f.run == HuffTable::kEndOfBlock) break;
                k += f.run;
                if (k > 63) return kNoMatchingCode;  // a run past the end of the block
                block[zigzag[k]] = dequantize(f.value, q[k]);
                acStored = true;
                ++k;
                continue;
            }
            // The code and its size bits are taken from the same 32 bits.
            int hit = ac.lookup(static_cast<uint32_t>(r.acc >> 48));
            if (hit == 0) return r.real < 16 && marker >= 0 ? markerError() : kNoMatchingCode;
            const int len = hit >> 8, n = hit & 15;
            if (len + n > r.real) return markerError();
            s = hit & 0xFF;
            if (s == 0) {
                r.acc <<= len;
                r.bits -= len;
                r.real -= len;
                break;
            }
            k += s >> 4;
            if (k > 63) return kNoMatchingCode;  // a run past the end of the block
            // T.81 F.2.2.1: a value whose top bit is 0 is negative. For
            // n = 0 nothing is added, whatever that bit.
            const uint64_t t = r.acc << len;
            const auto bits = static_cast<int>((t >> 1) >> (63 - n));
            const auto positive = static_cast<int>(static_cast<int64_t>(t) >> 63);
            const int v = bits + (~positive & (1 - (1 << n)));
            r.acc = t << n;
            r.bits -= len + n;
            r.real -= len + n;
            block[zigzag[k]] = dequantize(v, q[k]);
            acStored = true;
            ++k;
        }
        c.dcOnly[b] = !acStored;
        return 0;
    }
    static int16_t dequantize(int v, uint16_t q) {
        auto p = static_cast<int16_t>(static_cast<uint16_t>(v * q));
        return static_cast<int16_t>(std::clamp<int>(p, -1024, 1023));
    }
};

namespace {

int readFrame(JPEG_Decode_Rec& d) {
    d.u16();
    if (d.nextByte() != 8) return kBadPrecision;
    d.info.height = d.u16();
    d.info.width = d.u16();
    int n = d.nextByte();
    if (n > 3) return kTooManyComponents;
    d.components = n;
    for (int i = 0; i < n; ++i) {
        Component& c = d.comp[i];
        d.nextByte();  // identifier: components are known by position
        uint8_t sampling = d.nextByte();
        c.across = sampling >> 4;
        c.down = sampling & 15;
        c.quantSlot = d.nextByte();
        c.predictor = 0;
        if (c.across < 1 || c.across > 2 || c.down < 1 || c.down > 2) return kBadSampling;
        if (c.quantSlot > 3) return kBadQuantTable;
    }
    return 0;
}

int readHuffman(JPEG_Decode_Rec& d) {
    d.u16();
    uint8_t id = d.nextByte();
    int slot = id == 0x10 ? 2 : id == 0x11 ? 3 : id <= 3 ? id : -1;
    if (slot < 0) return kBadHuffmanSlot;
    uint8_t counts[16];
    size_t total = 0;
    for (uint8_t& c : counts) total += c = d.nextByte();
    HuffTable& t = d.huff[slot];
    t.present = false;
    try {
        t.entries.assign(total, {});
    } catch (const std::bad_alloc&) {
        return kBadHuffmanList;
    }
    size_t i = 0;
    for (int len = 1; len <= 16; ++len)
        for (int k = 0; k < counts[len - 1]; ++k, ++i) t.entries[i] = {d.nextByte(), static_cast<uint8_t>(len), 0};
    for (HuffTable::Entry& e : t.entries) {
        uint32_t code = 0;
        for (int b = 0; b < e.length; ++b) {
            int bit;
            if (!d.headerBit(bit)) return kBadHuffmanList;
            code = (code << 1) | static_cast<uint32_t>(bit);
        }
        e.code = static_cast<uint16_t>(code);
    }
    d.headerBitsLeft = 0;
    // A 16-bit code of all ones ends the list.
    auto stop = std::find_if(t.entries.begin(), t.entries.end(), [](const auto& e) { return e.length == 16 && e.code == 0xFFFF; });
    t.entries.erase(stop, t.entries.end());
    t.build();
    return 0;
}

int readQuant(JPEG_Decode_Rec& d) {
    int length = d.u16();
    int tables = (length - 2) / 129;
    int result = tables <= 0 || tables > 4 ? kBadQuantTable : 0;
    for (int t = 0; t < tables; ++t) {
        int slot = d.nextByte() & 15;
        uint16_t values[64];
        for (uint16_t& v : values) v = d.u16();
        if (slot > 3) {
            result = kBadQuantTable;
            continue;
        }
        std::memcpy(d.quant[slot], values, sizeof values);
    }
    return result;
}

int readScan(JPEG_Decode_Rec& d) {
    d.u16();
    if (d.nextByte() != d.components) return kComponentMismatch;
    for (int i = 0; i < d.components; ++i) {
        uint8_t id = d.nextByte();
        uint8_t tables = d.nextByte();
        if (id >= d.components) return kComponentMismatch;
        int dc = tables >> 4, ac = tables & 15;
        if (dc > 3 || ac > 1) return kBadTableSelector;
        d.comp[id].dcSlot = static_cast<uint8_t>(dc);
        d.comp[id].acSlot = static_cast<uint8_t>(ac + 2);
    }
    for (int i = 0; i < 3; ++i) d.nextByte();
    for (int i = 0; i < d.components; ++i)
        if (!d.huff[d.comp[i].dcSlot].present || !d.huff[d.comp[i].acSlot].present) return kMissingTable;
    return 0;
}

void fillInfo(JPEG_Decode_Rec& d) {
    d.info.colour = d.components == 3 ? 1 : 0;
    d.info.quality = 0;
    completeImageBlock(d.info);
}

int readHeaders(JPEG_Decode_Rec& d) {
    int code = 0;
    int r = d.readMarker(code);
    if (r != 0) return r;
    if (code != 0xD8) return kNotThisStream;
    for (;;) {
        if ((r = d.readMarker(code)) != 0) return r;
        switch (code) {
            case 0xC0: r = readFrame(d); break;
            case 0xC4: r = readHuffman(d); break;
            case 0xDB: r = readQuant(d); break;
            case 0xDA: return readScan(d);
            default: return kNotThisStream;
        }
        if (r != 0) return r;
    }
}

// R = Y + 2 (C1 - 128), B = Y + 2 (C2 - 128), G = C[Y] - A[R] - B[B], all
// limited to 0..255.
void colourRows(const JPEG_Decode_Rec& d, const uint8_t* y, const uint8_t* c1, const uint8_t* c2, uint8_t* out,
                size_t rowBytes) {
    const uint16_t* ta = d.tables.a;
    const uint16_t* tb = d.tables.b;
    const uint16_t* tc = d.tables.c;
    for (int r = 0; r < 16; ++r, out += rowBytes) {
        const uint8_t* yr = y + 16 * r;
        const uint8_t* cr1 = c1 + 8 * (r / 2);
        const uint8_t* cr2 = c2 + 8 * (r / 2);
        for (int x = 0; x < 16; ++x) {
            int Y = yr[x];
            int R = std::clamp(Y + 2 * (cr1[x / 2] - 128), 0, 255);
            int B = std::clamp(Y + 2 * (cr2[x / 2] - 128), 0, 255);
            int G = std::clamp(tc[Y] - ta[R] - tb[B], 0, 255);
            out[3 * x] = static_cast<uint8_t>(R);
            out[3 * x + 1] = static_cast<uint8_t>(G);
            out[3 * x + 2] = static_cast<uint8_t>(B);
        }
    }
}

// The colour tables of the standard block are round(30 i / 59),
// round(11 i / 59) and round(100 i / 59) (no exact halves occur), that is
// (60i + 59) / 118, (22i + 59) / 118 and (200i + 59) / 118. When the loaded
// tables are exactly these the SIMD path divides with multiply-high:
// x / 118 = ((x >> 1) * 35545 >> 16) >> 5, exact for x >> 1 below 2^15.
bool plainColourTables(const detail::DecoderTables& t) {
    for (int i = 0; i < 256; ++i)
        if (t.a[i] != (60 * i + 59) / 118 || t.b[i] != (22 * i + 59) / 118 || t.c[i] != (200 * i + 59) / 118)
            return false;
    return true;
}

__attribute__((target("ssse3"))) inline __m128i div118(__m128i x) {
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_srli_epi16(x, 1), _mm_set1_epi16(static_cast<int16_t>(35545))), 5);
}

// Byte shuffles that interleave planes R, G, B of 16 pixels into 48 bytes.
struct InterleaveMasks {
    __m128i m[3][3];  // [output part][plane]
    InterleaveMasks() {
        alignas(16) int8_t b[3][3][16];
        for (int o = 0; o < 3; ++o)
            for (int j = 0; j < 16; ++j) {
                int g = 16 * o + j;
                for (int plane = 0; plane < 3; ++plane) b[o][plane][j] = g % 3 == plane ? static_cast<int8_t>(g / 3) : -1;
            }
        for (int o = 0; o < 3; ++o)
            for (int plane = 0; plane < 3; ++plane) m[o][plane] = _mm_load_si128(reinterpret_cast<const __m128i*>(b[o][plane]));
    }
};

const InterleaveMasks masks;

// Planes R, G, B of 16 pixels stored as 48 interleaved bytes.
__attribute__((target("ssse3"))) inline void storeInterleaved(const __m128i plane[3], uint8_t* out) {
    for (int o = 0; o < 3; ++o) {
        __m128i part = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(plane[0], masks.m[o][0]),
                                                 _mm_shuffle_epi8(plane[1], masks.m[o][1])),
                                    _mm_shuffle_epi8(plane[2], masks.m[o][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * o), part);
    }
}

__attribute__((target("ssse3"))) void colourRowsSimd(const uint8_t* y, const uint8_t* c1, const uint8_t* c2,
                                                     uint8_t* out, size_t rowBytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(255);
    const __m128i bias = _mm_set1_epi16(256);
    const __m128i k59 = _mm_set1_epi16(59);
    for (int r = 0; r < 16; ++r, out += rowBytes) {
        __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16 * r));
        __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c1 + 8 * (r / 2)));
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c2 + 8 * (r / 2)));
        u = _mm_unpacklo_epi8(u, u);
        v = _mm_unpacklo_epi8(v, v);
        __m128i rgb[3][2];
        for (int h = 0; h < 2; ++h) {
            __m128i Y = h ? _mm_unpackhi_epi8(yy, zero) : _mm_unpacklo_epi8(yy, zero);
            __m128i U = h ? _mm_unpackhi_epi8(u, zero) : _mm_unpacklo_epi8(u, zero);
            __m128i V = h ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero);
            __m128i R = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(_mm_add_epi16(Y, _mm_add_epi16(U, U)), bias), zero), top);
            __m128i B = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(_mm_add_epi16(Y, _mm_add_epi16(V, V)), bias), zero), top);
            __m128i cY = div118(_mm_add_epi16(_mm_mullo_epi16(Y, _mm_set1_epi16(200)), k59));
            __m128i aR = div118(_mm_add_epi16(_mm_mullo_epi16(R, _mm_set1_epi16(60)), k59));
            __m128i bB = div118(_mm_add_epi16(_mm_mullo_epi16(B, _mm_set1_epi16(22)), k59));
            rgb[0][h] = R;
            rgb[1][h] = _mm_sub_epi16(_mm_sub_epi16(cY, aR), bB);
            rgb[2][h] = B;
        }
        const __m128i plane[3] = {_mm_packus_epi16(rgb[0][0], rgb[0][1]), _mm_packus_epi16(rgb[1][0], rgb[1][1]),
                                  _mm_packus_epi16(rgb[2][0], rgb[2][1])};
        storeInterleaved(plane, out);
    }
}

// The same, 16 pixels of a row per AVX2 register.
__attribute__((target("avx2"))) inline __m256i div118Avx2(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_srli_epi16(x, 1), _mm256_set1_epi16(static_cast<int16_t>(35545))),
                             5);
}

// Two rows, which share their chrominance row, per pass: each 128-bit lane
// holds one row's bytes.
__attribute__((target("avx2"))) void colourRowsAvx2(const uint8_t* y, const uint8_t* c1, const uint8_t* c2,
                                                    uint8_t* out, size_t rowBytes) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi16(255);
    const __m256i bias = _mm256_set1_epi16(256);
    const __m256i k59 = _mm256_set1_epi16(59);
    __m256i m[3][3];
    for (int o = 0; o < 3; ++o)
        for (int c = 0; c < 3; ++c) m[o][c] = _mm256_broadcastsi128_si256(masks.m[o][c]);
    for (int r = 0; r < 16; r += 2, out += 2 * rowBytes) {
        __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c1 + 4 * r));
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c2 + 4 * r));
        const __m256i U = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u, u));
        const __m256i V = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v, v));
        __m256i rgb[3][2];
        for (int h = 0; h < 2; ++h) {
            __m256i Y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16 * (r + h))));
            __m256i R = _mm256_min_epi16(_mm256_max_epi16(_mm256_sub_epi16(_mm256_add_epi16(Y, _mm256_add_epi16(U, U)), bias), zero), top);
            __m256i B = _mm256_min_epi16(_mm256_max_epi16(_mm256_sub_epi16(_mm256_add_epi16(Y, _mm256_add_epi16(V, V)), bias), zero), top);
            __m256i cY = div118Avx2(_mm256_add_epi16(_mm256_mullo_epi16(Y, _mm256_set1_epi16(200)), k59));
            __m256i aR = div118Avx2(_mm256_add_epi16(_mm256_mullo_epi16(R, _mm256_set1_epi16(60)), k59));
            __m256i bB = div118Avx2(_mm256_add_epi16(_mm256_mullo_epi16(B, _mm256_set1_epi16(22)), k59));
            rgb[0][h] = R;
            rgb[1][h] = _mm256_sub_epi16(_mm256_sub_epi16(cY, aR), bB);
            rgb[2][h] = B;
        }
        // packus works per lane; the permute puts row r in lane 0, row r + 1 in lane 1.
        __m256i plane[3];
        for (int c = 0; c < 3; ++c) plane[c] = _mm256_permute4x64_epi64(_mm256_packus_epi16(rgb[c][0], rgb[c][1]), 0xD8);
        for (int o = 0; o < 3; ++o) {
            __m256i part = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(plane[0], m[o][0]),
                                                           _mm256_shuffle_epi8(plane[1], m[o][1])),
                                           _mm256_shuffle_epi8(plane[2], m[o][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * o), _mm256_castsi256_si128(part));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + rowBytes + 16 * o), _mm256_extracti128_si256(part, 1));
        }
    }
}

// Inverse transforms of two blocks; blocks with only a DC value take the
// short way.
inline void inversePair(const JPEG_Decode_Rec& d, bool avx2, const Component& ca, int a, const Component& cb, int b,
                        uint8_t* outA, uint8_t* outB, int stride) {
    if (ca.dcOnly[a] && cb.dcOnly[b]) {
        detail::inverseTransformDc(ca.blocks[a][0], d.kernel, outA, stride);
        detail::inverseTransformDc(cb.blocks[b][0], d.kernel, outB, stride);
    } else if (avx2) {
        detail::inverseTransform2(ca.blocks[a], cb.blocks[b], d.kernel, outA, outB, stride);
    } else {
        detail::inverseTransform(ca.blocks[a], d.kernel, outA, stride);
        detail::inverseTransform(cb.blocks[b], d.kernel, outB, stride);
    }
}

}  // namespace

uint32_t JPEG_DECODE_GET_MEM_NEEDED(uint32_t inputBufferBytes) {
    uint32_t size = std::max(inputBufferBytes, kMinInputBufferBytes);
    gInputBufferBytes = size;
    return kDecoderRecordBytes + size;
}

JPEG_Decode_Rec* JPEG_DECODE_INITIATE() { return JPEG_DECODE_INITIATE(defaultTableSource()); }

JPEG_Decode_Rec* JPEG_DECODE_INITIATE(const TableSource& source) {
    auto* d = new (std::nothrow) JPEG_Decode_Rec;
    if (!d) return nullptr;
    try {
        d->buf.resize(gInputBufferBytes);
    } catch (const std::bad_alloc&) {
        delete d;
        return nullptr;
    }
    if (!detail::loadDecoderTables(source, d->tables)) {
        delete d;
        return nullptr;
    }
    detail::makeKernel(d->tables.inverse, d->kernel);
    // The zigzag order is the standard's (Figure A.6).
    static constexpr uint8_t kZigzag[64] = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    std::memcpy(d->zigzag, kZigzag, 64);
    d->simdColour = plainColourTables(d->tables) && detail::haveSsse3();
    return d;
}

int JPEG_DECODE_START(JPEG_Decode_Rec* d, JpegImageBlock* info, JpegReadFn read) {
    if (!d || d->started) return kNotThisStream;
    d->started = true;
    d->read = std::move(read);
    int r = readHeaders(*d);
    fillInfo(*d);
    if (info) *info = d->info;
    d->ready = r == 0;
    d->status = r;
    return r;
}

int JPEG_DECODE(JPEG_Decode_Rec* d, uint8_t* out) {
    if (!d || !d->ready) return d && d->status != 0 ? d->status : kNotThisStream;
    if (d->status != 0) return d->status;
    if (d->rowsDone >= d->info.mcuRows) return d->status = kEoiTooEarly;
    const JpegImageBlock& p = d->info;
    const bool colour = d->components == 3;
    const size_t mcuBytes = colour ? 48 : 16;
    alignas(16) uint8_t y[256];
    alignas(16) uint8_t c1[64], c2[64];
    const bool avx2 = detail::haveAvx2();
    for (uint32_t m = 0; m < p.mcusPerRow; ++m) {
        for (int ci = 0; ci < d->components; ++ci) {
            Component& c = d->comp[ci];
            for (int bi = 0; bi < c.down; ++bi)
                for (int bj = 0; bj < c.across; ++bj) {
                    int r = d->decodeBlock(c, 2 * bi + bj);
                    if (r != 0) return d->status = r;
                }
        }
        Component& l = d->comp[0];
        inversePair(*d, avx2, l, 0, l, 1, y, y + 8, 16);
        inversePair(*d, avx2, l, 2, l, 3, y + 128, y + 136, 16);
        uint8_t* area = out + m * mcuBytes;
        if (colour) {
            inversePair(*d, avx2, d->comp[1], 0, d->comp[2], 0, c1, c2, 8);
            if (d->simdColour && avx2) {
                colourRowsAvx2(y, c1, c2, area, p.rowBytes);
            } else if (d->simdColour) {
                colourRowsSimd(y, c1, c2, area, p.rowBytes);
            } else {
                colourRows(*d, y, c1, c2, area, p.rowBytes);
            }
        } else {
            for (int r = 0; r < 16; ++r) std::memcpy(area + r * p.rowBytes, y + 16 * r, 16);
        }
    }
    ++d->rowsDone;
    return 0;
}

void JPEG_DECODE_TERMINATE(JPEG_Decode_Rec* d) { delete d; }

long JPEG_DECODE_LAST_READ_ERROR(const JPEG_Decode_Rec* d) { return d ? d->lastReaderError : 0; }

}  // namespace orv::codec
