/*
 * Computes the 8 x 8 forward and inverse cosine transforms in fixed point as two matrix passes,
 * with 16-bit multiply-adds that sum into 32 bits. makeKernel must run first: it rearranges a
 * weight matrix into the paired layouts that the row and column sums read. The forward transform
 * does rows and then columns, the inverse columns and then rows, and each pass drops 16 bits. The
 * AVX2 variants handle two blocks with the same arithmetic and may run only where the processor
 * has AVX2, which haveAvx2 reports subject to two process-wide switches.
 */
#include "codec/transform.h"

#include <immintrin.h>

#include <atomic>

namespace orv::codec::detail {

// w is indexed [output][input]. The multiply-add instruction adds products of neighbouring 16-bit
// values, so the weights of inputs 2p and 2p + 1 are stored side by side: rowLo holds outputs 0 to
// 3, rowHi outputs 4 to 7, and col packs one pair into each 32-bit value.
void makeKernel(const int16_t w[8][8], TransformKernel& k) {
    for (int p = 0; p < 4; ++p)
        for (int o = 0; o < 4; ++o) {
            k.rowLo[p][2 * o] = w[o][2 * p];
            k.rowLo[p][2 * o + 1] = w[o][2 * p + 1];
            k.rowHi[p][2 * o] = w[o + 4][2 * p];
            k.rowHi[p][2 * o + 1] = w[o + 4][2 * p + 1];
        }
    // Weight of input 0 alone, zero-extended so that the upper half of each element is 0;
    // inverseTransformDc depends on that.
    for (int o = 0; o < 8; ++o) k.first[o] = static_cast<uint16_t>(w[o][0]);
    // The casts to uint16_t stop a negative even weight from sign-extending over the odd one in
    // the upper half.
    for (int o = 0; o < 8; ++o)
        for (int q = 0; q < 4; ++q)
            k.col[o][q] = static_cast<int32_t>(static_cast<uint16_t>(w[o][2 * q]) |
                                               (static_cast<uint32_t>(static_cast<uint16_t>(w[o][2 * q + 1])) << 16));
}

namespace {

// Sums of one row times the kernel: outputs 0..3 in lo, 4..7 in hi.
inline void rowSums(__m128i row, const TransformKernel& k, __m128i& lo, __m128i& hi) {
    // The aligned loads below require rowLo and rowHi to lie on 16-byte boundaries.
    const auto* wl = reinterpret_cast<const __m128i*>(k.rowLo);
    const auto* wh = reinterpret_cast<const __m128i*>(k.rowHi);
    // Each shuffle repeats one pair of neighbouring inputs four times, so a single multiply-add
    // serves four outputs.
    __m128i b0 = _mm_shuffle_epi32(row, 0x00), b1 = _mm_shuffle_epi32(row, 0x55);
    __m128i b2 = _mm_shuffle_epi32(row, 0xAA), b3 = _mm_shuffle_epi32(row, 0xFF);
    lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(b0, _mm_load_si128(wl + 0)), _mm_madd_epi16(b1, _mm_load_si128(wl + 1))),
                       _mm_add_epi32(_mm_madd_epi16(b2, _mm_load_si128(wl + 2)), _mm_madd_epi16(b3, _mm_load_si128(wl + 3))));
    hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(b0, _mm_load_si128(wh + 0)), _mm_madd_epi16(b1, _mm_load_si128(wh + 1))),
                       _mm_add_epi32(_mm_madd_epi16(b2, _mm_load_si128(wh + 2)), _mm_madd_epi16(b3, _mm_load_si128(wh + 3))));
}

// Column sums for output o over the interleaved row pairs.
inline void colSums(const __m128i pl[4], const __m128i ph[4], const int32_t* c, __m128i& lo, __m128i& hi) {
    // One weight pair is repeated across the register, because here all lanes are columns of the
    // same output row.
    __m128i c0 = _mm_set1_epi32(c[0]), c1 = _mm_set1_epi32(c[1]), c2 = _mm_set1_epi32(c[2]), c3 = _mm_set1_epi32(c[3]);
    lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(pl[0], c0), _mm_madd_epi16(pl[1], c1)),
                       _mm_add_epi32(_mm_madd_epi16(pl[2], c2), _mm_madd_epi16(pl[3], c3)));
    hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(ph[0], c0), _mm_madd_epi16(ph[1], c1)),
                       _mm_add_epi32(_mm_madd_epi16(ph[2], c2), _mm_madd_epi16(ph[3], c3)));
}

// Pairs rows 2q and 2q + 1 value by value, the even row in the low half to match the packing of
// k.col; pl gets columns 0 to 3 and ph columns 4 to 7.
inline void interleave(const __m128i t[8], __m128i pl[4], __m128i ph[4]) {
    for (int q = 0; q < 4; ++q) {
        pl[q] = _mm_unpacklo_epi16(t[2 * q], t[2 * q + 1]);
        ph[q] = _mm_unpackhi_epi16(t[2 * q], t[2 * q + 1]);
    }
}

}  // namespace

// A multiplier is 32768 times a cosine and each pass divides by 65536, which gives the usual
// factor of one half per pass. A block of constant 100 yields 18536000 >> 16 = 282 in the first
// column after the rows, then 798 as the first coefficient; the others are 0.
void forwardTransform(const int16_t* samples, const TransformKernel& k, int16_t* coef) {
    // Brings negative sums close to cutting toward zero: -61440 becomes 0 and -61441 becomes -1,
    // whereas a bare shift would turn even -1 into -1. Non-negative sums are simply floored.
    const __m128i negBias = _mm_set1_epi32(61440);
    __m128i t[8];
    for (int y = 0; y < 8; ++y) {
        __m128i lo, hi;
        rowSums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8 * y)), k, lo, hi);
        // Negative sums get 61440 added before the floor shift.
        lo = _mm_srai_epi32(_mm_add_epi32(lo, _mm_and_si128(_mm_srai_epi32(lo, 31), negBias)), 16);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, _mm_and_si128(_mm_srai_epi32(hi, 31), negBias)), 16);
        t[y] = _mm_packs_epi32(lo, hi);
    }
    __m128i pl[4], ph[4];
    interleave(t, pl, ph);
    // Unlike the row pass, the column pass rounds to nearest with halves upward: 1.5 becomes 2 and
    // -1.5 becomes -1.
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i lim0 = _mm_set1_epi16(-1024), lim1 = _mm_set1_epi16(1023);
    for (int v = 0; v < 8; ++v) {
        __m128i lo, hi;
        colSums(pl, ph, k.col[v], lo, hi);
        lo = _mm_srai_epi32(_mm_add_epi32(lo, half), 16);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, half), 16);
        // Limits coefficients to -1024..1023, after the pack has saturated them to 16 bits.
        __m128i f = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), lim0), lim1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 8 * v), f);
    }
}

// Columns come first here. The intermediate values are rounded to integers, so swapping the passes
// could change output pixels. Both passes round to nearest.
void inverseTransform(const int16_t* coef, const TransformKernel& k, uint8_t* out, int stride) {
    __m128i f[8];
    for (int v = 0; v < 8; ++v) f[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * v));
    __m128i pl[4], ph[4];
    interleave(f, pl, ph);
    const __m128i half = _mm_set1_epi32(32768);
    __m128i t[8];
    for (int y = 0; y < 8; ++y) {
        __m128i lo, hi;
        colSums(pl, ph, k.col[y], lo, hi);
        t[y] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, half), 16), _mm_srai_epi32(_mm_add_epi32(hi, half), 16));
    }
    const __m128i bias = _mm_set1_epi16(128);
    for (int y = 0; y < 8; ++y) {
        __m128i lo, hi;
        rowSums(t[y], k, lo, hi);
        __m128i p = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, half), 16), _mm_srai_epi32(_mm_add_epi32(hi, half), 16));
        // Moves the signed result to the pixel range; the unsigned pack then clamps it to 0..255.
        p = _mm_add_epi16(p, bias);
        // Writes exactly 8 bytes per row, so neighbouring pixels in a larger picture are left
        // alone.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * stride), _mm_packus_epi16(p, p));
    }
}

// Column pass t(y, 0) = floor((32768 + dc N(y, 0)) / 65536), t(y, u) = 0
// for u > 0; row pass p(y, x) = floor((32768 + t(y, 0) N(x, 0)) / 65536) + 128.
void inverseTransformDc(int dc, const TransformKernel& k, uint8_t* out, int stride) {
    // Gives the same pixels as inverseTransform for a block with only the first coefficient set,
    // without its full sums. With dc = 800 and weight 23170 the column pass gives 283, the row
    // pass 100 and the pixel is 228.
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i n0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k.first));
    const __m128i n1 = _mm_load_si128(reinterpret_cast<const __m128i*>(k.first + 4));
    // Products of 16-bit pairs (t, 0) x (N, 0): exact 32-bit t N.
    const __m128i d = _mm_set1_epi32(static_cast<uint16_t>(dc));
    // No saturation is needed: a 16-bit dc times a 16-bit weight, shifted by 16, always fits 16
    // bits.
    const __m128i t0 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(d, n0), half), 16);
    const __m128i t1 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(d, n1), half), 16);
    alignas(16) int32_t t[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), t0);
    _mm_store_si128(reinterpret_cast<__m128i*>(t + 4), t1);
    for (int y = 0; y < 8; ++y) {
        // The cast clears the upper half, so a negative t(y) does not put its sign bits into the
        // second factor of the pair.
        const __m128i ty = _mm_set1_epi32(static_cast<uint16_t>(t[y]));
        __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ty, n0), half), 16);
        __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ty, n1), half), 16);
        __m128i p = _mm_add_epi16(_mm_packs_epi32(lo, hi), bias);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * stride), _mm_packus_epi16(p, p));
    }
}

}  // namespace orv::codec::detail

// The same two passes on two blocks at once, one per 128-bit lane of AVX2
// (multiply-add, shuffles, unpacks and packs all stay within their lane).
namespace orv::codec::detail {

namespace {

// Block a goes into the low lane and b into the high one; the loads accept unaligned data. The
// target attribute permits AVX2 in this function alone, whatever the flags for the rest of the
// file.
__attribute__((target("avx2"))) inline __m256i both(const int16_t* a, const int16_t* b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// Copies one kernel row into both lanes so that both blocks meet the same weights. The 16-byte
// alignment is still required.
__attribute__((target("avx2"))) inline __m256i wide(const int16_t* w) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(w)));
}

__attribute__((target("avx2"))) inline void rowSums2(__m256i row, const TransformKernel& k, __m256i& lo, __m256i& hi) {
    __m256i b0 = _mm256_shuffle_epi32(row, 0x00), b1 = _mm256_shuffle_epi32(row, 0x55);
    __m256i b2 = _mm256_shuffle_epi32(row, 0xAA), b3 = _mm256_shuffle_epi32(row, 0xFF);
    lo = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(b0, wide(k.rowLo[0])), _mm256_madd_epi16(b1, wide(k.rowLo[1]))),
                          _mm256_add_epi32(_mm256_madd_epi16(b2, wide(k.rowLo[2])), _mm256_madd_epi16(b3, wide(k.rowLo[3]))));
    hi = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(b0, wide(k.rowHi[0])), _mm256_madd_epi16(b1, wide(k.rowHi[1]))),
                          _mm256_add_epi32(_mm256_madd_epi16(b2, wide(k.rowHi[2])), _mm256_madd_epi16(b3, wide(k.rowHi[3]))));
}

__attribute__((target("avx2"))) inline void colSums2(const __m256i pl[4], const __m256i ph[4], const int32_t* c,
                                                     __m256i& lo, __m256i& hi) {
    __m256i c0 = _mm256_set1_epi32(c[0]), c1 = _mm256_set1_epi32(c[1]);
    __m256i c2 = _mm256_set1_epi32(c[2]), c3 = _mm256_set1_epi32(c[3]);
    lo = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(pl[0], c0), _mm256_madd_epi16(pl[1], c1)),
                          _mm256_add_epi32(_mm256_madd_epi16(pl[2], c2), _mm256_madd_epi16(pl[3], c3)));
    hi = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(ph[0], c0), _mm256_madd_epi16(ph[1], c1)),
                          _mm256_add_epi32(_mm256_madd_epi16(ph[2], c2), _mm256_madd_epi16(ph[3], c3)));
}

// The unpacks work within a lane, so rows of block a are never mixed with rows of b.
__attribute__((target("avx2"))) inline void interleave2(const __m256i t[8], __m256i pl[4], __m256i ph[4]) {
    for (int q = 0; q < 4; ++q) {
        pl[q] = _mm256_unpacklo_epi16(t[2 * q], t[2 * q + 1]);
        ph[q] = _mm256_unpackhi_epi16(t[2 * q], t[2 * q + 1]);
    }
}

}  // namespace

// Each lane must match forwardTransform bit for bit, or results would depend on the processor;
// change the bias, rounding or limits in both places together.
__attribute__((target("avx2"))) void forwardTransform2(const int16_t* a, const int16_t* b, const TransformKernel& k,
                                                       int16_t* fa, int16_t* fb) {
    const __m256i negBias = _mm256_set1_epi32(61440);
    __m256i t[8];
    for (int y = 0; y < 8; ++y) {
        __m256i lo, hi;
        rowSums2(both(a + 8 * y, b + 8 * y), k, lo, hi);
        lo = _mm256_srai_epi32(_mm256_add_epi32(lo, _mm256_and_si256(_mm256_srai_epi32(lo, 31), negBias)), 16);
        hi = _mm256_srai_epi32(_mm256_add_epi32(hi, _mm256_and_si256(_mm256_srai_epi32(hi, 31), negBias)), 16);
        t[y] = _mm256_packs_epi32(lo, hi);
    }
    __m256i pl[4], ph[4];
    interleave2(t, pl, ph);
    const __m256i half = _mm256_set1_epi32(32768);
    const __m256i lim0 = _mm256_set1_epi16(-1024), lim1 = _mm256_set1_epi16(1023);
    for (int v = 0; v < 8; ++v) {
        __m256i lo, hi;
        colSums2(pl, ph, k.col[v], lo, hi);
        lo = _mm256_srai_epi32(_mm256_add_epi32(lo, half), 16);
        hi = _mm256_srai_epi32(_mm256_add_epi32(hi, half), 16);
        __m256i f = _mm256_min_epi16(_mm256_max_epi16(_mm256_packs_epi32(lo, hi), lim0), lim1);
        // Storing starts only after the row pass has read all samples of both blocks.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(fa + 8 * v), _mm256_castsi256_si128(f));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(fb + 8 * v), _mm256_extracti128_si256(f, 1));
    }
}

// Two-block form of inverseTransform; both outputs share one stride.
__attribute__((target("avx2"))) void inverseTransform2(const int16_t* ca, const int16_t* cb, const TransformKernel& k,
                                                       uint8_t* outA, uint8_t* outB, int stride) {
    __m256i f[8];
    for (int v = 0; v < 8; ++v) f[v] = both(ca + 8 * v, cb + 8 * v);
    __m256i pl[4], ph[4];
    interleave2(f, pl, ph);
    const __m256i half = _mm256_set1_epi32(32768);
    __m256i t[8];
    for (int y = 0; y < 8; ++y) {
        __m256i lo, hi;
        colSums2(pl, ph, k.col[y], lo, hi);
        t[y] = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, half), 16),
                                  _mm256_srai_epi32(_mm256_add_epi32(hi, half), 16));
    }
    const __m256i bias = _mm256_set1_epi16(128);
    for (int y = 0; y < 8; ++y) {
        __m256i lo, hi;
        rowSums2(t[y], k, lo, hi);
        __m256i p = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, half), 16),
                                       _mm256_srai_epi32(_mm256_add_epi32(hi, half), 16));
        p = _mm256_add_epi16(p, bias);
        // The pack repeats the 8 pixels inside each lane, so the low half of a lane holds the
        // complete row of its block.
        __m256i bytes = _mm256_packus_epi16(p, p);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(outA + y * stride), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(outB + y * stride), _mm256_extracti128_si256(bytes, 1));
    }
}

namespace {
// Rules out both extensions, leaving the 128-bit code above, which needs only SSE2.
std::atomic<bool> gBaselineOnly{false};
// Rules out AVX2 alone, so haveSsse3 is unaffected.
std::atomic<bool> gNoAvx2{false};
}

bool haveAvx2() {
    // The processor is asked once, but the switches are read on each call, so a change applies
    // from the next query on.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes && !gBaselineOnly && !gNoAvx2;
}

bool haveSsse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes && !gBaselineOnly;
}

// Affects all threads of the process; passing false returns the choice to the processor check and,
// for AVX2, to the other switch.
void useBaselineOnly(bool on) { gBaselineOnly = on; }

void useNoAvx2(bool on) { gNoAvx2 = on; }

}  // namespace orv::codec::detail
