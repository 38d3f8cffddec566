#include "engine/elements/InnerProduct.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "engine/kernels/InstructionSet.h"

namespace qel {

namespace {

typedef float Floats4 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef float Floats8 __attribute__((vector_size(32)));

#ifdef __SANITIZE_THREAD__
// The loader calls a clone's resolver before the thread sanitizer's run time
// is set up, and the instrumented resolver crashes the program at start: a
// build under that sanitizer keeps one path.
#define QEL_DISPATCH
#else
#define QEL_DISPATCH __attribute__((target_clones("avx2", "default")))
#endif
// The small helpers below are always folded into the function that calls
// them, so how a vector of four doubles would be passed between functions
// (which differs with AVX) never matters. The compilers still note that ABI,
// and no pragma silences GCC's note: CMakeLists.txt gives this file -Wno-psabi.
#define QEL_FOLDED [[gnu::always_inline]] inline
#if defined(__GNUC__) && !defined(__clang__)
// GCC's own AVX-512 conversion intrinsics start from a deliberately undefined
// register, which it then reports as (maybe) uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

QEL_FOLDED Floats4 load4(const scalar* p) {
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

QEL_FOLDED Floats8 load8(const scalar* p) {
    Floats8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

QEL_FOLDED Doubles4 widen(Floats4 v) { return __builtin_convertvector(v, Doubles4); }

QEL_FOLDED void store4(scalar* p, Doubles4 sum) {
    const Floats4 v = __builtin_convertvector(sum, Floats4);
    std::memcpy(p, &v, sizeof v);
}

double sequentialSum(const scalar* x, const scalar* h, size_t n) {
    double sum = 0.0;
    for (size_t k = 0; k < n; ++k) sum += static_cast<double>(x[k] * h[k]);
    return sum;
}

// Four sets: one lane each, so each lane's sum runs tap by tap from the
// first. Four windows at a time, so that four chains of additions are in
// flight. The AVX2 form holds each window's four sums in one register.
void interleavedFourPlain(const scalar* x, size_t positions, const scalar* table, size_t taps, scalar* out) {
    for (size_t i = 0; i < positions; ++i) {
        Doubles4 sum = {0.0, 0.0, 0.0, 0.0};
        for (size_t k = 0; k < taps; ++k) sum += widen(load4(table + 4 * k) * x[i + k]);
        store4(out + 4 * i, sum);
    }
}

__attribute__((target("avx2"))) void interleavedFourWide(const scalar* x, size_t positions, const scalar* table,
                                                          size_t taps, scalar* out) {
    size_t i = 0;
    for (; i + 4 <= positions; i += 4) {
        __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        const scalar* w = x + i;
        for (size_t k = 0; k < taps; ++k) {
            const __m128 tap = _mm_loadu_ps(table + 4 * k);
            s0 = _mm256_add_pd(s0, _mm256_cvtps_pd(_mm_mul_ps(tap, _mm_set1_ps(w[k]))));
            s1 = _mm256_add_pd(s1, _mm256_cvtps_pd(_mm_mul_ps(tap, _mm_set1_ps(w[k + 1]))));
            s2 = _mm256_add_pd(s2, _mm256_cvtps_pd(_mm_mul_ps(tap, _mm_set1_ps(w[k + 2]))));
            s3 = _mm256_add_pd(s3, _mm256_cvtps_pd(_mm_mul_ps(tap, _mm_set1_ps(w[k + 3]))));
        }
        _mm_storeu_ps(out + 4 * i, _mm256_cvtpd_ps(s0));
        _mm_storeu_ps(out + 4 * (i + 1), _mm256_cvtpd_ps(s1));
        _mm_storeu_ps(out + 4 * (i + 2), _mm256_cvtpd_ps(s2));
        _mm_storeu_ps(out + 4 * (i + 3), _mm256_cvtpd_ps(s3));
    }
    for (; i < positions; ++i) {
        __m256d sum = _mm256_setzero_pd();
        for (size_t k = 0; k < taps; ++k)
            sum = _mm256_add_pd(sum, _mm256_cvtps_pd(_mm_mul_ps(_mm_loadu_ps(table + 4 * k), _mm_set1_ps(x[i + k]))));
        _mm_storeu_ps(out + 4 * i, _mm256_cvtpd_ps(sum));
    }
}

void interleavedAny(const scalar* x, size_t positions, const scalar* table, size_t taps, size_t phases,
                    scalar* out) {
    for (size_t i = 0; i < positions; ++i)
        for (size_t j = 0; j < phases; ++j) {
            double sum = 0.0;
            for (size_t k = 0; k < taps; ++k) sum += static_cast<double>(x[i + k] * table[k * phases + j]);
            out[i * phases + j] = static_cast<scalar>(sum);
        }
}

// Whole groups of 32 taps are summed in float: four accumulators of eight
// lanes, one product each per group, added accumulator by accumulator, then
// the upper four lanes onto the lower four, then neighbours, then the two
// halves. The taps after the last whole group are added one by one in
// double. That is the order of the BLAS's sdot on machines with AVX2 or
// AVX-512 for vectors of 32 to 63 taps, so those results match it bit for bit.
QEL_FOLDED double groupSum(const scalar* a, const scalar* h, size_t grouped) {
    Floats8 acc[4] = {};
    for (size_t t = 0; t < grouped; t += 32)
        for (size_t g = 0; g < 4; ++g) acc[g] += load8(a + t + 8 * g) * load8(h + t + 8 * g);
    const Floats8 lanes = ((acc[0] + acc[1]) + acc[2]) + acc[3];
    scalar half[4];
    for (size_t l = 0; l < 4; ++l) half[l] = lanes[l] + lanes[l + 4];
    return static_cast<double>((half[0] + half[1]) + (half[2] + half[3]));
}

QEL_DISPATCH void stridedGroups(const scalar* x, size_t stride, size_t count, const scalar* h, size_t taps,
                                scalar* out) {
    const size_t grouped = taps & ~static_cast<size_t>(31);
    constexpr size_t together = 4;
    size_t k = 0;
    // Four outputs at a time: four chains of double additions in flight.
    for (; k + together <= count; k += together) {
        const scalar* windows[together];
        double sums[together];
        for (size_t w = 0; w < together; ++w) {
            windows[w] = x + (k + w) * stride;
            sums[w] = groupSum(windows[w], h, grouped);
        }
        for (size_t t = grouped; t < taps; ++t)
            for (size_t w = 0; w < together; ++w) sums[w] += static_cast<double>(windows[w][t] * h[t]);
        for (size_t w = 0; w < together; ++w) out[k + w] = static_cast<scalar>(sums[w]);
    }
    for (; k < count; ++k) {
        const scalar* a = x + k * stride;
        double sum = groupSum(a, h, grouped);
        for (size_t t = grouped; t < taps; ++t) sum += static_cast<double>(a[t] * h[t]);
        out[k] = static_cast<scalar>(sum);
    }
}

// The same sums for four outputs at once, one double lane each: the taps
// after the groups of 32 are read for all four windows together (four taps
// of four windows form a 4 x 4 block, transposed so that a register holds
// one tap of every window) and added in tap order, as stridedGroups does.
__attribute__((target("avx2"))) void stridedWide(const scalar* x, size_t stride, size_t count, const scalar* h,
                                                 size_t taps, scalar* out) {
    const size_t grouped = taps & ~static_cast<size_t>(31);
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const scalar* w0 = x + k * stride;
        const scalar* w1 = w0 + stride;
        const scalar* w2 = w1 + stride;
        const scalar* w3 = w2 + stride;
        __m256d sums = _mm256_set_pd(groupSum(w3, h, grouped), groupSum(w2, h, grouped), groupSum(w1, h, grouped),
                                     groupSum(w0, h, grouped));
        size_t t = grouped;
        for (; t + 4 <= taps; t += 4) {
            __m128 r0 = _mm_loadu_ps(w0 + t), r1 = _mm_loadu_ps(w1 + t), r2 = _mm_loadu_ps(w2 + t),
                   r3 = _mm_loadu_ps(w3 + t);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm_mul_ps(r0, _mm_set1_ps(h[t]))));
            sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm_mul_ps(r1, _mm_set1_ps(h[t + 1]))));
            sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm_mul_ps(r2, _mm_set1_ps(h[t + 2]))));
            sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm_mul_ps(r3, _mm_set1_ps(h[t + 3]))));
        }
        for (; t < taps; ++t) {
            const __m128 column = _mm_set_ps(w3[t], w2[t], w1[t], w0[t]);
            sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm_mul_ps(column, _mm_set1_ps(h[t]))));
        }
        _mm_storeu_ps(out + k, _mm256_cvtpd_ps(sums));
    }
    if (k < count) stridedGroups(x + k * stride, stride, count - k, h, taps, out + k);
}


// The same sums for sixteen outputs at once, one lane each. The windows lie
// `stride` samples apart, so tap t of sixteen neighbouring windows is every
// stride-th sample: the input is first dealt into `stride` phases (phase r
// holds samples r, r + stride, ...), where tap t of the sixteen windows is
// sixteen neighbours in phase t mod stride. Each lane then does what
// groupSum and the tap-by-tap tail do for its window, in their order: the
// float accumulator of tap position j (0..31) over the groups of 32, the
// sum of positions l, l + 8, l + 16, l + 24, the upper four onto the lower
// four, neighbours, halves; then the rest in double.
constexpr size_t widestWindows = 16;
constexpr size_t widestStride = 8;
constexpr size_t widestTaps = 256;
// Windows dealt at a time, and the room a phase needs for them.
constexpr size_t dealtWindows = 128;
constexpr size_t phaseRoom = dealtWindows + widestTaps + widestWindows;

#define QEL_WIDEST __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))

// The loops over a group's tap positions are unrolled so that each position's
// place among the phases is a constant and its sums stay in registers. Not
// under the address sanitizer: there every load carries its checks (and in
// the fuzz build a coverage counter per branch), and the unrolled copies would
// take clang minutes to compile for a build whose speed does not matter.
#if defined(__SANITIZE_ADDRESS__)
#define QEL_INSTRUMENTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_INSTRUMENTED 1
#endif
#endif
#ifdef QEL_INSTRUMENTED
#define QEL_UNROLL(times)
#else
#define QEL_PRAGMA(text) _Pragma(#text)
#define QEL_UNROLL(times) QEL_PRAGMA(GCC unroll times)
#endif

// Where tap t of a set's first window lies among the dealt phases: phase
// t mod stride, place t / stride. For the usual decimation by four that is
// worked out where it is used (the places of a group's taps are then
// constants); for other strides it is read from a table counted up once per
// call (a division by the run-time stride per tap costs as much as a few windows).
struct FourPhases {
    QEL_FOLDED size_t operator()(size_t t) const { return (t % 4) * phaseRoom + t / 4; }
};
struct PhaseTable {
    const uint32_t* offset;
    QEL_FOLDED size_t operator()(size_t t) const { return offset[t]; }
};

// Sets of sixteen windows, set s with the first tap of each dealt at
// phases + 16 s and its sums stored at out + 16 s (the last set's first
// `lastCount` lanes only). Several sets go through the same loops, so that
// their chains of additions are in flight together; each lane's operations
// give what a set on its own gives.
//
// The float part leaves out the zeros the accumulators start from: a sum of
// the same terms without them differs only where every term is -0 (it is
// then -0 instead of +0). Adding +0 once to the group sum gives the bits of
// the sum from zeros; where taps follow, +0 goes onto the first of them
// instead (off the chain of additions): the group sum meets it first, and
// their sum is then the one from the accumulators' zeros.
//
// Each instance is a function of its own, called for up to four sets: folded
// into their caller, the eight of them with their unrolled loops made one
// function so large that a compiler's analyses, which grow faster than its
// size, would take minutes over it (over ten under the fuzzer's instrumentation).
template <size_t Sets, typename Where>
[[gnu::noinline]] QEL_WIDEST void windowSets(const scalar* phases, Where where, const scalar* h, size_t taps,
                                             scalar* out, size_t lastCount = widestWindows) {
    const size_t grouped = taps & ~static_cast<size_t>(31);
    __m512d low[Sets], high[Sets];
    if (grouped == 0) {
        for (size_t s = 0; s < Sets; ++s) low[s] = high[s] = _mm512_setzero_pd();
    } else {
        // Lane position l's sum over the groups of 32, then l + 4's added at once
        // onto it: four sums per set live at a time instead of eight.
        __m512 half[4][Sets];
        QEL_UNROLL(8)
        for (size_t l = 0; l < 8; ++l) {
            __m512 acc[4][Sets];
            QEL_UNROLL(4)
            for (size_t g = 0; g < 4; ++g) {
                const __m512 tap = _mm512_set1_ps(h[8 * g + l]);
                for (size_t s = 0; s < Sets; ++s)
                    acc[g][s] = _mm512_mul_ps(_mm512_loadu_ps(phases + widestWindows * s + where(8 * g + l)), tap);
            }
            for (size_t t = 32; t < grouped; t += 32)
                QEL_UNROLL(4)
                for (size_t g = 0; g < 4; ++g) {
                    const __m512 tap = _mm512_set1_ps(h[t + 8 * g + l]);
                    for (size_t s = 0; s < Sets; ++s)
                        acc[g][s] = _mm512_add_ps(
                            acc[g][s],
                            _mm512_mul_ps(_mm512_loadu_ps(phases + widestWindows * s + where(t + 8 * g + l)), tap));
                }
            for (size_t s = 0; s < Sets; ++s) {
                const __m512 lane =
                    _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(acc[0][s], acc[1][s]), acc[2][s]), acc[3][s]);
                half[l % 4][s] = l < 4 ? lane : _mm512_add_ps(half[l % 4][s], lane);
            }
        }
        for (size_t s = 0; s < Sets; ++s) {
            __m512 group = _mm512_add_ps(_mm512_add_ps(half[0][s], half[1][s]), _mm512_add_ps(half[2][s], half[3][s]));
            if (grouped == taps) group = _mm512_add_ps(group, _mm512_setzero_ps());
            low[s] = _mm512_cvtps_pd(_mm512_castps512_ps256(group));
            high[s] = _mm512_cvtps_pd(_mm512_extractf32x8_ps(group, 1));
        }
    }
    for (size_t t = grouped; t < taps; ++t) {
        const __m256 tap = _mm256_set1_ps(h[t]);
        const size_t at = where(t);
        for (size_t s = 0; s < Sets; ++s) {
            const scalar* p = phases + widestWindows * s + at;
            __m256 lower = _mm256_mul_ps(_mm256_loadu_ps(p), tap);
            __m256 upper = _mm256_mul_ps(_mm256_loadu_ps(p + 8), tap);
            if (t == grouped && grouped > 0) {
                lower = _mm256_add_ps(lower, _mm256_setzero_ps());
                upper = _mm256_add_ps(upper, _mm256_setzero_ps());
            }
            low[s] = _mm512_add_pd(low[s], _mm512_cvtps_pd(lower));
            high[s] = _mm512_add_pd(high[s], _mm512_cvtps_pd(upper));
        }
    }
    for (size_t s = 0; s < Sets; ++s) {
        const __m512 sums =
            _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low[s])), _mm512_cvtpd_ps(high[s]), 1);
        if (s + 1 < Sets || lastCount == widestWindows)
            _mm512_storeu_ps(out + widestWindows * s, sums);
        else
            _mm512_mask_storeu_ps(out + widestWindows * s, static_cast<__mmask16>((1u << lastCount) - 1u), sums);
    }
}

// The four phases of the samples from `first` on (the usual decimation by
// four), sixteen of each from 64 neighbouring samples by two rounds of
// parting even from odd; the `end` samples after `first` are read, no more.
QEL_WIDEST void dealFour(const scalar* first, int64_t end, size_t reach, scalar* phases) {
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    for (size_t m = 0; m < reach; m += widestWindows) {
        __m512 z[4];
        if (static_cast<int64_t>(4 * m + 64) <= end) {
            for (size_t q = 0; q < 4; ++q) z[q] = _mm512_loadu_ps(first + 4 * m + 16 * q);
        } else {
            for (size_t q = 0; q < 4; ++q) {
                const int64_t at = static_cast<int64_t>(4 * m + 16 * q);
                const int64_t left = end - at;
                const __mmask16 inside = left >= 16 ? static_cast<__mmask16>(0xFFFF)
                                         : left <= 0 ? static_cast<__mmask16>(0)
                                                     : static_cast<__mmask16>((1u << left) - 1u);
                z[q] = _mm512_maskz_loadu_ps(inside, first + at);
            }
        }
        const __m512 evens0 = _mm512_permutex2var_ps(z[0], even, z[1]), odds0 = _mm512_permutex2var_ps(z[0], odd, z[1]);
        const __m512 evens1 = _mm512_permutex2var_ps(z[2], even, z[3]), odds1 = _mm512_permutex2var_ps(z[2], odd, z[3]);
        _mm512_store_ps(phases + m, _mm512_permutex2var_ps(evens0, even, evens1));
        _mm512_store_ps(phases + phaseRoom + m, _mm512_permutex2var_ps(odds0, even, odds1));
        _mm512_store_ps(phases + 2 * phaseRoom + m, _mm512_permutex2var_ps(evens0, odd, evens1));
        _mm512_store_ps(phases + 3 * phaseRoom + m, _mm512_permutex2var_ps(odds0, odd, odds1));
    }
}

// The sets of one round of dealt windows, four at a time; the last round of
// one to four sets may end in a set of fewer than sixteen windows, whose
// spare lanes sum zeros and are not stored.
template <typename Where>
QEL_FOLDED QEL_WIDEST void dealtSets(const scalar* phases, Where where, const scalar* h, size_t taps, size_t windows,
                                     scalar* out) {
    constexpr size_t together = 4;
    size_t w = 0;
    for (; w + together * widestWindows < windows; w += together * widestWindows)
        windowSets<together>(phases + w, where, h, taps, out + w);
    const size_t left = windows - w;
    const size_t last = left - (left - 1) / widestWindows * widestWindows;
    switch ((left + widestWindows - 1) / widestWindows) {
    case 1:
        windowSets<1>(phases + w, where, h, taps, out + w, last);
        break;
    case 2:
        windowSets<2>(phases + w, where, h, taps, out + w, last);
        break;
    case 3:
        windowSets<3>(phases + w, where, h, taps, out + w, last);
        break;
    default:
        windowSets<4>(phases + w, where, h, taps, out + w, last);
        break;
    }
}

QEL_WIDEST void stridedWidest(const scalar* x, size_t stride, size_t count, const scalar* h, size_t taps,
                              scalar* out) {
    alignas(64) scalar phases[widestStride * phaseRoom];
    uint32_t offset[widestTaps];
    if (stride != 4)
        for (size_t t = 0, phase = 0, place = 0; t < taps; ++t) {
            offset[t] = static_cast<uint32_t>(phase * phaseRoom + place);
            if (++phase == stride) {
                phase = 0;
                ++place;
            }
        }
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i sixteenApart = _mm512_set1_epi32(static_cast<int>(widestWindows * stride));
    size_t k = 0;
    while (k < count) {
        const size_t windows = count - k < dealtWindows ? count - k : dealtWindows;
        const size_t laneWindows = (windows + widestWindows - 1) & ~(widestWindows - 1);
        const scalar* first = x + k * stride;
        // Samples past the last one the last window reads are never read: they are dealt as zeros.
        const __m512i end = _mm512_set1_epi32(static_cast<int>((windows - 1) * stride + taps));
        const size_t reach = laneWindows + (taps + stride - 1) / stride;
        if (stride == 4) {
            dealFour(first, static_cast<int64_t>((windows - 1) * stride + taps), reach, phases);
            dealtSets(phases, FourPhases{}, h, taps, windows, out + k);
        } else {
            for (size_t r = 0; r < stride; ++r) {
                __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(lane, _mm512_set1_epi32(static_cast<int>(stride))),
                                              _mm512_set1_epi32(static_cast<int>(r)));
                for (size_t m = 0; m < reach; m += widestWindows) {
                    const __mmask16 inside = _mm512_cmplt_epi32_mask(at, end);
                    _mm512_store_ps(phases + r * phaseRoom + m,
                                    _mm512_mask_i32gather_ps(_mm512_setzero_ps(), inside, at, first, 4));
                    at = _mm512_add_epi32(at, sixteenApart);
                }
            }
            dealtSets(phases, PhaseTable{offset}, h, taps, windows, out + k);
        }
        k += windows;
    }
}

// interleavedFourWide with windows in lanes: sixteen windows at a time, two
// registers of eight double sums per set. Window i's tap k is x[i + k], so
// tap k of sixteen neighbouring windows is one load (two of eight: a product
// of eight goes straight into its conversion, where sixteen would need a
// shuffle of their upper half first). Each lane still sums its products from
// the first tap on; the sums are rounded and dealt back into the interleaved
// order of the outputs, `count` windows of them (fewer than sixteen only in
// the last set, whose spare lanes read zeros instead of samples past the last
// window and are not stored).
template <bool Partial>
QEL_FOLDED QEL_WIDEST void fourSetsWidest(const scalar* x, const scalar* table, size_t taps, scalar* out,
                                          size_t count = widestWindows) {
    const auto inside = static_cast<__mmask16>((1u << count) - 1u);
    __m512d low[4], high[4];
    for (size_t j = 0; j < 4; ++j) low[j] = high[j] = _mm512_setzero_pd();
    for (size_t k = 0; k < taps; ++k) {
        const __m256 lower = Partial ? _mm256_maskz_loadu_ps(static_cast<__mmask8>(inside), x + k)
                                     : _mm256_loadu_ps(x + k);
        const __m256 upper = Partial ? _mm256_maskz_loadu_ps(static_cast<__mmask8>(inside >> 8), x + 8 + k)
                                     : _mm256_loadu_ps(x + 8 + k);
        for (size_t j = 0; j < 4; ++j) {
            const __m256 tap = _mm256_set1_ps(table[4 * k + j]);
            low[j] = _mm512_add_pd(low[j], _mm512_cvtps_pd(_mm256_mul_ps(lower, tap)));
            high[j] = _mm512_add_pd(high[j], _mm512_cvtps_pd(_mm256_mul_ps(upper, tap)));
        }
    }
    __m512 sums[4];
    for (size_t j = 0; j < 4; ++j)
        sums[j] = _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low[j])), _mm512_cvtpd_ps(high[j]), 1);
    // Set-major to window-major: within each 128-bit quarter first, then the quarters.
    const __m512 t0 = _mm512_unpacklo_ps(sums[0], sums[1]), t1 = _mm512_unpackhi_ps(sums[0], sums[1]);
    const __m512 t2 = _mm512_unpacklo_ps(sums[2], sums[3]), t3 = _mm512_unpackhi_ps(sums[2], sums[3]);
    const __m512 u0 = _mm512_shuffle_ps(t0, t2, 0x44), u1 = _mm512_shuffle_ps(t0, t2, 0xEE);
    const __m512 u2 = _mm512_shuffle_ps(t1, t3, 0x44), u3 = _mm512_shuffle_ps(t1, t3, 0xEE);
    const __m512 v0 = _mm512_shuffle_f32x4(u0, u1, 0x44), v1 = _mm512_shuffle_f32x4(u0, u1, 0xEE);
    const __m512 v2 = _mm512_shuffle_f32x4(u2, u3, 0x44), v3 = _mm512_shuffle_f32x4(u2, u3, 0xEE);
    const __m512 windows[4] = {_mm512_shuffle_f32x4(v0, v2, 0x88), _mm512_shuffle_f32x4(v0, v2, 0xDD),
                               _mm512_shuffle_f32x4(v1, v3, 0x88), _mm512_shuffle_f32x4(v1, v3, 0xDD)};
    // Four windows' outputs per register.
    for (size_t q = 0; q < 4; ++q) {
        if (!Partial) {
            _mm512_storeu_ps(out + 16 * q, windows[q]);
        } else if (4 * q < count) {
            const size_t here = count - 4 * q < 4 ? count - 4 * q : 4;
            _mm512_mask_storeu_ps(out + 16 * q, static_cast<__mmask16>((1u << (4 * here)) - 1u), windows[q]);
        }
    }
}

QEL_WIDEST void interleavedFourWidest(const scalar* x, size_t positions, const scalar* table, size_t taps,
                                      scalar* out) {
    size_t i = 0;
    for (; i + widestWindows <= positions; i += widestWindows)
        fourSetsWidest<false>(x + i, table, taps, out + 4 * i);
    if (i < positions) fourSetsWidest<true>(x + i, table, taps, out + 4 * i, positions - i);
}

} // namespace

scalar InnerProduct::sequential(const scalar* x, const scalar* h, size_t n) {
    return static_cast<scalar>(sequentialSum(x, h, n));
}

void InnerProduct::interleaved(const scalar* x, size_t positions, const scalar* table, size_t taps, size_t phases,
                               scalar* out) {
    const InstructionSet::Level level = InstructionSet::level();
    if (phases == 4 && level >= InstructionSet::Avx512)
        interleavedFourWidest(x, positions, table, taps, out);
    else if (phases == 4 && level >= InstructionSet::Avx2)
        interleavedFourWide(x, positions, table, taps, out);
    else if (phases == 4)
        interleavedFourPlain(x, positions, table, taps, out);
    else
        interleavedAny(x, positions, table, taps, phases, out);
}

void InnerProduct::strided(const scalar* x, size_t stride, size_t count, const scalar* h, size_t taps, scalar* out) {
    const InstructionSet::Level level = InstructionSet::level();
    if (level >= InstructionSet::Avx512 && stride >= 1 && stride <= widestStride && taps <= widestTaps)
        stridedWidest(x, stride, count, h, taps, out);
    else if (level >= InstructionSet::Avx2)
        stridedWide(x, stride, count, h, taps, out);
    else
        stridedGroups(x, stride, count, h, taps, out);
}

} // namespace qel
