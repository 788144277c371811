// The 8 x 8 transforms of the codec (T.81 A.3.3), in 16.16 fixed point.
//
// Both are separable products with a matrix of 16-bit multipliers W(out, in)
// (the encoder's M(u, x) and the decoder's N(x, u), read from the table
// block). Every product and sum is the exact integer the table look-ups of
// the stored tables give, so the results are bit-exact; SSE2 multiply-add
// of 16-bit pairs computes them.
//
// Overflow budget. Forward: samples -128..127, |M| <= 32138, so a row sum is
// below 2^25 and the rows' results stay within -363..362; a column sum is
// below 2^27. Inverse: coefficients are limited to -1024..1023 beforehand,
// so the column results stay within -2706..2705 and a row sum is below 2^30.
#pragma once

#include <cstdint>

namespace orv::codec::detail {

struct TransformKernel {
    // Row pass: for input pair p, the multipliers of outputs 0..3 and 4..7,
    // each as (W(o, 2p), W(o, 2p + 1)).
    alignas(16) int16_t rowLo[4][8];
    alignas(16) int16_t rowHi[4][8];
    // Column pass: (W(o, 2q), W(o, 2q + 1)) packed into one 32-bit word.
    int32_t col[8][4];
    // W(o, 0) in the low half of each word, 0 in the high half.
    alignas(16) int32_t first[8];
};

void makeKernel(const int16_t w[8][8], TransformKernel& k);

// Forward transform of samples already reduced by 128 (row-major y, x) into
// F(v, u), row-major v, u, limited to -1024..1023:
//   t(y, u) = floor(S / 65536) for S >= 0, floor((S + 61440) / 65536) for S < 0,
//             S = sum_x s(y, x) M(u, x)
//   F(v, u) = floor((32768 + sum_y t(y, u) M(v, y)) / 65536)
void forwardTransform(const int16_t* samples, const TransformKernel& k, int16_t* coef);

// Inverse transform of coefficients F(v, u) (row-major v, u, within
// -1024..1023) into 8 rows of 8 samples `stride` bytes apart:
//   t(y, u) = floor((32768 + sum_v F(v, u) N(y, v)) / 65536)
//   p(y, x) = floor((32768 + sum_u t(y, u) N(x, u)) / 65536) + 128, limited to 0..255
void inverseTransform(const int16_t* coef, const TransformKernel& k, uint8_t* out, int stride);

// The inverse transform of a block whose only nonzero coefficient is
// F(0, 0) = dc: the same results as inverseTransform, with the zero terms
// left out.
void inverseTransformDc(int dc, const TransformKernel& k, uint8_t* out, int stride);

// Two blocks at once with AVX2 (only when haveAvx2()); the same results as
// two calls of the functions above.
void forwardTransform2(const int16_t* a, const int16_t* b, const TransformKernel& k, int16_t* fa, int16_t* fb);
void inverseTransform2(const int16_t* ca, const int16_t* cb, const TransformKernel& k, uint8_t* outA, uint8_t* outB,
                       int stride);
bool haveAvx2();
bool haveSsse3();
// Makes haveAvx2 and haveSsse3 answer false (tests of the baseline paths).
void useBaselineOnly(bool on);
// Makes haveAvx2 alone answer false (tests of the SSSE3 paths).
void useNoAvx2(bool on);

}  // namespace orv::codec::detail
