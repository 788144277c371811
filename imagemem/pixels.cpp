#include "imagemem/pixels.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORV_PIXELS_X86 1
#endif

namespace orv::imagemem {

// The plain conversions move four pixels at a time as three or four 32-bit
// words: every source word of a group is loaded before any destination word
// is stored, which keeps the in-place direction rules of the single-pixel
// loops. The shifts assume a little-endian host.
static_assert(std::endian::native == std::endian::little);

namespace {

std::uint32_t load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void store32(std::uint8_t* p, std::uint32_t v)
{
    std::memcpy(p, &v, 4);
}

void packScalar(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count)
{
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const std::uint32_t p0 = load32(source + 4 * i), p1 = load32(source + 4 * i + 4);
        const std::uint32_t p2 = load32(source + 4 * i + 8), p3 = load32(source + 4 * i + 12);
        store32(destination + 3 * i, (p0 >> 8) | (p1 << 16 & 0xFF000000u));
        store32(destination + 3 * i + 4, (p1 >> 16) | ((p2 >> 8) << 16));
        store32(destination + 3 * i + 8, (p2 >> 24) | (p3 & 0xFFFFFF00u));
    }
    for (; i < count; ++i) {
        const std::uint8_t r = source[4 * i + 1];
        const std::uint8_t g = source[4 * i + 2];
        const std::uint8_t b = source[4 * i + 3];
        destination[3 * i] = r;
        destination[3 * i + 1] = g;
        destination[3 * i + 2] = b;
    }
}

void unpackScalar(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count)
{
    // Whole groups from the end while a group's stores cannot reach source
    // bytes of lower pixels still to be read (in place, 4i >= 3i + 12 from
    // i = 12 on); the first pixels one by one.
    std::uint32_t i = count;
    while (i >= 16) {
        i -= 4;
        const std::uint32_t a = load32(source + 3 * i), b = load32(source + 3 * i + 4), c = load32(source + 3 * i + 8);
        store32(destination + 4 * i, a << 8);
        store32(destination + 4 * i + 4, ((a >> 24) << 8) | ((b & 0xFFFFu) << 16));
        store32(destination + 4 * i + 8, ((b >> 16) << 8) | ((c & 0xFFu) << 24));
        store32(destination + 4 * i + 12, c & 0xFFFFFF00u);
    }
    while (i-- > 0) {
        const std::uint8_t r = source[3 * i];
        const std::uint8_t g = source[3 * i + 1];
        const std::uint8_t b = source[3 * i + 2];
        destination[4 * i] = 0;
        destination[4 * i + 1] = r;
        destination[4 * i + 2] = g;
        destination[4 * i + 3] = b;
    }
}

void swapScalar(std::uint8_t* row, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t t = row[3 * i];
        row[3 * i] = row[3 * i + 2];
        row[3 * i + 2] = t;
    }
}

void luminanceScalar(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        destination[i] = static_cast<std::uint8_t>(Luminance(source[4 * i + 1], source[4 * i + 2], source[4 * i + 3]));
}

#ifdef ORV_PIXELS_X86

// Each vector loop below handles the pixels it can reach with whole vector
// loads and stores inside the row, then leaves the rest to the plain code.
// In place, a vector's stores only reach bytes the loop has already loaded:
// packing stores at 3i what it loaded at 4i, widening stores at 4i what it
// loaded at 3i and below, so the direction rules above still hold.

// Packing: one 16-byte store writes 12 pixel bytes and 4 spare ones that the
// next store overwrites, so it needs 16 bytes of room (i + 6 <= count).
__attribute__((target("ssse3"))) std::uint32_t packSsse3(const std::uint8_t* source, std::uint8_t* destination,
                                                          std::uint32_t count)
{
    const __m128i take = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    std::uint32_t i = 0;
    for (; i + 6 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 3 * i), _mm_shuffle_epi8(v, take));
    }
    return i;
}

// Eight pixels: each lane packs its four to 12 bytes, then the lanes' first
// three words are joined to 24 bytes; a 32-byte store needs i + 11 <= count.
__attribute__((target("avx2"))) std::uint32_t packAvx2(const std::uint8_t* source, std::uint8_t* destination,
                                                        std::uint32_t count)
{
    const __m256i take = _mm256_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1,  //
                                          1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::uint32_t i = 0;
    for (; i + 11 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, take), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 3 * i), packed);
    }
    return i + packSsse3(source + 4 * i, destination + 3 * i, count - i);
}

// Widening, from the end: four pixels at 3j are loaded as 16 bytes from
// 3j - 4 (j >= 2), so no load reaches past the row's last byte.
__attribute__((target("ssse3"))) std::uint32_t unpackSsse3(const std::uint8_t* source, std::uint8_t* destination,
                                                            std::uint32_t count)
{
    const __m128i widen = _mm_setr_epi8(-1, 4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15);
    std::uint32_t i = count;
    while (i >= 4 + 2) {
        i -= 4;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * i - 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i), _mm_shuffle_epi8(v, widen));
    }
    return i;
}

// Eight pixels at 3j loaded as 32 bytes from 3j - 8 (j >= 3); a word
// permutation gives each lane its four pixels' 12 bytes, then each lane
// widens them.
__attribute__((target("avx2"))) std::uint32_t unpackAvx2(const std::uint8_t* source, std::uint8_t* destination,
                                                          std::uint32_t count)
{
    const __m256i split = _mm256_setr_epi32(2, 3, 4, 4, 5, 6, 7, 7);
    const __m256i widen = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,  //
                                           -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    std::uint32_t i = count;
    while (i >= 8 + 3) {
        i -= 8;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 3 * i - 8));
        const __m256i wide = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, split), widen);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * i), wide);
    }
    return unpackSsse3(source, destination, i);
}

// Five pixels per 16 bytes; the sixteenth byte is stored unchanged. Each
// vector is loaded before the one below it is stored: loading it after that
// store would overlap its last byte and stall the load.
__attribute__((target("ssse3"))) std::uint32_t swapSsse3(std::uint8_t* row, std::uint32_t count)
{
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    if (count < 6)
        return 0;
    std::uint32_t i = 0;
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    for (; i + 11 <= count; i += 5) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * i + 15));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * i), _mm_shuffle_epi8(v, swap));
        v = next;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * i), _mm_shuffle_epi8(v, swap));
    return i + 5;
}

// Four pixels per half in double precision, with the multiplications and
// additions in the order of Luminance, so the truncated results are the same.
__attribute__((target("avx2"))) __m128i luminance4(__m128i r, __m128i g, __m128i b)
{
    const __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.299), _mm256_cvtepi32_pd(r)),
                                                  _mm256_mul_pd(_mm256_set1_pd(0.587), _mm256_cvtepi32_pd(g))),
                                    _mm256_mul_pd(_mm256_set1_pd(0.114), _mm256_cvtepi32_pd(b)));
    return _mm256_cvttpd_epi32(y);
}

__attribute__((target("avx2"))) std::uint32_t luminanceAvx2(const std::uint8_t* source, std::uint8_t* destination,
                                                             std::uint32_t count)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    std::uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i));
        const __m256i r = _mm256_and_si256(_mm256_srli_epi32(v, 8), byte);
        const __m256i g = _mm256_and_si256(_mm256_srli_epi32(v, 16), byte);
        const __m256i b = _mm256_srli_epi32(v, 24);
        const __m128i lo = luminance4(_mm256_castsi256_si128(r), _mm256_castsi256_si128(g), _mm256_castsi256_si128(b));
        const __m128i hi = luminance4(_mm256_extracti128_si256(r, 1), _mm256_extracti128_si256(g, 1),
                                      _mm256_extracti128_si256(b, 1));
        const __m128i words = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(words, words));
    }
    return i;
}

PixelPath detectPath()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return PixelPath::kAvx2;
    if (__builtin_cpu_supports("ssse3"))
        return PixelPath::kSsse3;
    return PixelPath::kScalar;
}

#else

PixelPath detectPath()
{
    return PixelPath::kScalar;
}

#endif

std::atomic<int> gPathLimit{static_cast<int>(PixelPath::kAvx2)};

}  // namespace

PixelPath BestPixelPath()
{
    static const PixelPath best = detectPath();
    return best;
}

void UsePixelPath(PixelPath path)
{
    gPathLimit.store(static_cast<int>(path), std::memory_order_relaxed);
}

PixelPath CurrentPixelPath()
{
    return static_cast<PixelPath>(
        std::min(static_cast<int>(BestPixelPath()), gPathLimit.load(std::memory_order_relaxed)));
}

void PackColourRow(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count)
{
    std::uint32_t done = 0;
#ifdef ORV_PIXELS_X86
    switch (CurrentPixelPath()) {
    case PixelPath::kAvx2: done = packAvx2(source, destination, count); break;
    case PixelPath::kSsse3: done = packSsse3(source, destination, count); break;
    case PixelPath::kScalar: break;
    }
#endif
    packScalar(source + 4 * done, destination + 3 * done, count - done);
}

void UnpackColourRow(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count)
{
    std::uint32_t left = count;
#ifdef ORV_PIXELS_X86
    switch (CurrentPixelPath()) {
    case PixelPath::kAvx2: left = unpackAvx2(source, destination, count); break;
    case PixelPath::kSsse3: left = unpackSsse3(source, destination, count); break;
    case PixelPath::kScalar: break;
    }
#endif
    unpackScalar(source, destination, left);
}

void SwapRedBlue(std::uint8_t* row, std::uint32_t count)
{
    std::uint32_t done = 0;
#ifdef ORV_PIXELS_X86
    // Swapping within 16-byte vectors; AVX2 lanes would split a pixel.
    if (CurrentPixelPath() != PixelPath::kScalar)
        done = swapSsse3(row, count);
#endif
    swapScalar(row + 3 * done, count - done);
}

int Luminance(int r, int g, int b)
{
    return static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b);
}

void LuminanceRow(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t count)
{
    std::uint32_t done = 0;
#ifdef ORV_PIXELS_X86
    // Four doubles at once need AVX; SSSE3 processors take the plain loop.
    if (CurrentPixelPath() == PixelPath::kAvx2)
        done = luminanceAvx2(source, destination, count);
#endif
    luminanceScalar(source + 4 * done, destination + done, count - done);
}

}  // namespace orv::imagemem
