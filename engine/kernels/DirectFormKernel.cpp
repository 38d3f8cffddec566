#include "engine/kernels/DirectFormKernel.h"

#include "engine/kernels/ChainFollower.h"
#include "engine/kernels/InstructionSet.h"
#include "engine/kernels/TableShape.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The lane helpers below are always folded into the function that calls
// them, so how a vector would be passed between functions never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qel {

template <int N>
template <size_t S>
void DirectFormKernel<N>::runChain(DirectFormKernel* const* sections, scalar* const* out, const scalar* in,
                                   uint64_t n) {
    // Local copies, so that the states stay in registers over the block.
    DirectFormState<N> states[S];
    for (size_t s = 0; s < S; ++s) states[s] = sections[s]->sectionState();
    for (uint64_t i = 0; i < n; ++i) {
        scalar input = in[i];
        for (size_t s = 0; s < S; ++s) {
            input = states[s].step(input);
            out[s][i] = input;
        }
    }
    for (size_t s = 0; s < S; ++s) sections[s]->sectionState().takeHistory(states[s]);
}

template <int N>
size_t DirectFormKernel<N>::chainSections(ChainKernel* const* chain, size_t count, DirectFormKernel** sections,
                                          scalar** out) {
    size_t taken = 0;
    for (; taken < count && taken < 4; ++taken) {
        if (chain[taken] == nullptr || chain[taken]->kernelKind() != &kind) break;
        auto* section = static_cast<DirectFormKernel*>(chain[taken]);
        scalar* output = section->chainOutput();
        if (output == nullptr) break;
        sections[taken] = section;
        out[taken] = output;
    }
    return taken;
}

namespace {

// Two channels' chains of S sections of order N, lane 0 the first channel's,
// lane 1 the second's: the sections' coefficients and histories.
template <int N, size_t S>
struct TwinLanes {
    scalar b[S][N + 1][2], a[S][N][2], x[S][N][2], y[S][N][2];
    scalar* out[S][2];
};

#if defined(__x86_64__)
// The two chains as a wavefront: section s of the first chain in lane s, of
// the second in lane 4 + s, each section two samples behind the one before
// it. At step j lane s works on sample j - 2s, whose input (the previous
// section's output for that sample) came out of lane s - 1 two steps
// earlier, so every lane waits only on its own recursion. Each lane does its
// section's operations of DirectFormState::step in their order; idle lanes (before the
// last section's first sample, after the first section's last) keep their
// state, and lanes past the last section have zero coefficients.
template <int N>
struct Wavefront {
    __m256 b[N + 1], a[N], x[N], y[N];
    // The outputs of the last two steps, idle lanes included.
    __m256 last, beforeLast;
};

#define QEL_WAVE [[gnu::always_inline]] inline __attribute__((target("avx2")))

// Section s of each chain from table[s][k][0 or 1] into lanes s and 4 + s.
template <size_t S>
QEL_WAVE __m256 waveLanes(const scalar (*table)[2], size_t stride) {
    alignas(32) scalar lane[8] = {};
    for (size_t s = 0; s < S; ++s) {
        lane[s] = table[s * stride][0];
        lane[4 + s] = table[s * stride][1];
    }
    return _mm256_load_ps(lane);
}

// Lanes 0 and 4 take the new samples, the others the output of the lane
// below two steps ago.
QEL_WAVE __m256 waveInputs(__m256 beforeLast, scalar first, scalar second) {
    const __m256 shifted = _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(beforeLast), 4));
    return _mm256_blend_ps(shifted, _mm256_setr_ps(first, 0, 0, 0, second, 0, 0, 0), 0x11);
}

template <int N>
QEL_WAVE __m256 waveStep(const Wavefront<N>& v, __m256 u) {
    __m256 t = _mm256_mul_ps(v.b[0], u);
    for (int k = 1; k <= N; ++k) t = _mm256_add_ps(t, _mm256_mul_ps(v.b[k], v.x[k - 1]));
    for (int k = 1; k < N; ++k) t = _mm256_sub_ps(t, _mm256_mul_ps(v.a[k - 1], v.y[k - 1]));
    return _mm256_sub_ps(t, _mm256_mul_ps(v.a[N - 1], v.y[N - 1]));
}

// Moves the histories on in the lanes that are on (all of them: on null).
template <int N>
QEL_WAVE void waveAdvance(Wavefront<N>& v, __m256 u, __m256 y, const __m256* on) {
    for (int k = N - 1; k > 0; --k) {
        v.x[k] = on ? _mm256_blendv_ps(v.x[k], v.x[k - 1], *on) : v.x[k - 1];
        v.y[k] = on ? _mm256_blendv_ps(v.y[k], v.y[k - 1], *on) : v.y[k - 1];
    }
    v.x[0] = on ? _mm256_blendv_ps(v.x[0], u, *on) : u;
    v.y[0] = on ? _mm256_blendv_ps(v.y[0], y, *on) : y;
    v.beforeLast = v.last;
    v.last = y;
}

template <int N, size_t S>
QEL_WAVE void waveStore(const TwinLanes<N, S>& lanes, __m256 y, int64_t j, int64_t n, bool every) {
    alignas(32) scalar lane[8];
    _mm256_store_ps(lane, y);
    for (size_t s = 0; s < S; ++s) {
        const int64_t i = j - 2 * static_cast<int64_t>(s);
        if (every || (i >= 0 && i < n)) {
            lanes.out[s][0][i] = lane[s];
            lanes.out[s][1][i] = lane[4 + s];
        }
    }
}

// Eight steps' outputs, rows[r] from step j + r: lane l of the rows is
// section l % 4's output for samples j - 2 (l % 4) on, eight in a row, which
// a transposition turns into one vector per lane, stored at once.
template <int N, size_t S>
QEL_WAVE void waveFlush(const TwinLanes<N, S>& lanes, const __m256 (&rows)[8], int64_t j) {
    __m256 pairs[8], quads[8];
    for (int r = 0; r < 8; r += 2) {
        pairs[r] = _mm256_unpacklo_ps(rows[r], rows[r + 1]);
        pairs[r + 1] = _mm256_unpackhi_ps(rows[r], rows[r + 1]);
    }
    for (int h = 0; h < 8; h += 4) {
        quads[h] = _mm256_shuffle_ps(pairs[h], pairs[h + 2], 0x44);
        quads[h + 1] = _mm256_shuffle_ps(pairs[h], pairs[h + 2], 0xEE);
        quads[h + 2] = _mm256_shuffle_ps(pairs[h + 1], pairs[h + 3], 0x44);
        quads[h + 3] = _mm256_shuffle_ps(pairs[h + 1], pairs[h + 3], 0xEE);
    }
    for (size_t s = 0; s < S; ++s) {
        const int64_t i = j - 2 * static_cast<int64_t>(s);
        _mm256_storeu_ps(lanes.out[s][0] + i, _mm256_permute2f128_ps(quads[s], quads[4 + s], 0x20));
        _mm256_storeu_ps(lanes.out[s][1] + i, _mm256_permute2f128_ps(quads[s], quads[4 + s], 0x31));
    }
}

// A step in which some lanes are idle.
template <int N, size_t S>
QEL_WAVE void wavePartial(Wavefront<N>& v, const TwinLanes<N, S>& lanes, const scalar* in, const scalar* twinIn,
                          int64_t j, int64_t n) {
    alignas(32) int32_t active[8] = {};
    for (size_t s = 0; s < S; ++s) {
        const int64_t i = j - 2 * static_cast<int64_t>(s);
        active[s] = active[4 + s] = i >= 0 && i < n ? -1 : 0;
    }
    const __m256 on = _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(active)));
    const __m256 u = waveInputs(v.beforeLast, j < n ? in[j] : 0.0f, j < n ? twinIn[j] : 0.0f);
    const __m256 y = waveStep(v, u);
    waveAdvance(v, u, y, &on);
    waveStore(lanes, y, j, n, false);
}

// Tables that shape the chains' last outputs behind the wavefront (per
// side, none where out is null), eight samples for each eight steps, in the
// same loop, so that the shaping overlaps the sections' recursions. The
// samples shaped lie Behind samples back from the newest: their values are
// long computed when the shaping's instructions come in, which then take
// their turn in the gaps of the recursions instead of waiting with them.
struct Shaping {
    static constexpr int64_t Piece = 8;
    static constexpr int64_t Behind = 32;
    TableShape shape[2];
    const scalar* in[2] = {nullptr, nullptr};
    scalar* out[2] = {nullptr, nullptr};
    // How many samples are shaped.
    uint64_t reached = 0;
};

QEL_WAVE void shapePiece(const Shaping& shaping, int64_t from) {
    for (size_t side = 0; side < 2; ++side)
        if (shaping.out[side] != nullptr)
            shapeEight(shaping.shape[side], shaping.in[side] + from, shaping.out[side] + from);
}

template <int N, size_t S>
QEL_WAVE void twinLoop(TwinLanes<N, S>& lanes, const scalar* in, const scalar* twinIn, uint64_t frames,
                       Shaping* shaping) {
    static_assert(S <= 4, "four sections of a chain at most");
    Wavefront<N> v;
    for (int k = 0; k <= N; ++k) v.b[k] = waveLanes<S>(&lanes.b[0][k], N + 1);
    for (int k = 0; k < N; ++k) {
        v.a[k] = waveLanes<S>(&lanes.a[0][k], N);
        v.x[k] = waveLanes<S>(&lanes.x[0][k], N);
        v.y[k] = waveLanes<S>(&lanes.y[0][k], N);
    }
    v.last = v.beforeLast = _mm256_setzero_ps();
    const auto n = static_cast<int64_t>(frames);
    const int64_t lag = 2 * static_cast<int64_t>(S - 1);
    int64_t j = 0;
    for (; j < lag; ++j) wavePartial(v, lanes, in, twinIn, j, n);
    // Eight steps at a time, their outputs stored together.
    for (; j + 8 <= n; j += 8) {
        __m256 rows[8];
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) {
            const __m256 u = waveInputs(v.beforeLast, in[j + r], twinIn[j + r]);
            rows[r] = waveStep(v, u);
            waveAdvance(v, u, rows[r], nullptr);
        }
        waveFlush(lanes, rows, j);
        // The last section has given its samples before j + 8 - lag.
        const int64_t given = j + 8 - lag;
        if (shaping != nullptr && given >= Shaping::Behind + Shaping::Piece) {
            const int64_t from = static_cast<int64_t>(shaping->reached);
            shapePiece(*shaping, from);
            shaping->reached = static_cast<uint64_t>(from + Shaping::Piece);
        }
    }
    for (; j < n; ++j) {
        const __m256 u = waveInputs(v.beforeLast, in[j], twinIn[j]);
        const __m256 y = waveStep(v, u);
        waveAdvance(v, u, y, nullptr);
        waveStore(lanes, y, j, n, true);
    }
    for (; j < n + lag; ++j) wavePartial(v, lanes, in, twinIn, j, n);
    for (int k = 0; k < N; ++k) {
        alignas(32) scalar x[8], y[8];
        _mm256_store_ps(x, v.x[k]);
        _mm256_store_ps(y, v.y[k]);
        for (size_t s = 0; s < S; ++s) {
            lanes.x[s][k][0] = x[s];
            lanes.x[s][k][1] = x[4 + s];
            lanes.y[s][k][0] = y[s];
            lanes.y[s][k][1] = y[4 + s];
        }
    }
}

// The same loop compiled for AVX-512 too, where its lambdas and the
// histories have twice the registers.
template <int N, size_t S>
__attribute__((target("avx512f,avx512vl"))) void twinLoopWidest(TwinLanes<N, S>& lanes, const scalar* in,
                                                                const scalar* twinIn, uint64_t n,
                                                                Shaping* shaping) {
    twinLoop(lanes, in, twinIn, n, shaping);
}

template <int N, size_t S>
__attribute__((target("avx2"))) void twinLoopWide(TwinLanes<N, S>& lanes, const scalar* in, const scalar* twinIn,
                                                  uint64_t n, Shaping* shaping) {
    twinLoop(lanes, in, twinIn, n, shaping);
}
#endif

} // namespace

template <int N>
template <size_t S>
void DirectFormKernel<N>::runTwinChains(DirectFormKernel* const* sections, scalar* const* out, const scalar* in,
                                        DirectFormKernel* const* twins, scalar* const* twinOut, const scalar* twinIn,
                                        uint64_t n, ChainFollower* follower) {
#if defined(__x86_64__)
    TwinLanes<N, S> lanes;
    for (size_t s = 0; s < S; ++s) {
        DirectFormKernel* pair[2] = {sections[s], twins[s]};
        for (size_t l = 0; l < 2; ++l) {
            const DirectFormState<N>& state = pair[l]->sectionState();
            lanes.out[s][l] = (l == 0 ? out : twinOut)[s];
            for (int k = 0; k <= N; ++k) lanes.b[s][k][l] = state.b[k];
            for (int k = 0; k < N; ++k) {
                lanes.a[s][k][l] = state.a[k];
                lanes.x[s][k][l] = state.xHistory[k];
                lanes.y[s][k][l] = state.yHistory[k];
            }
        }
    }
    // Where a follower is a table behind a side's last section, its shaping
    // runs in the loop too.
    Shaping shaping;
    bool shaped = false;
    for (size_t side = 0; follower != nullptr && side < 2; ++side) {
        TwinChainKernel* table = follower->isScheduled(side) && follower->scheduledCount(side) == 1
                                     ? follower->scheduledElement(side, 0)
                                     : nullptr;
        const scalar* last = (side == 0 ? out : twinOut)[S - 1];
        if (table == nullptr || follower->scheduledInput(side) != last || !table->tableShape(shaping.shape[side]) ||
            table->pieceOutput() == nullptr)
            continue;
        shaping.in[side] = last;
        shaping.out[side] = table->pieceOutput();
        shaped = true;
    }
    if (InstructionSet::level() >= InstructionSet::Avx512)
        twinLoopWidest(lanes, in, twinIn, n, shaped ? &shaping : nullptr);
    else
        twinLoopWide(lanes, in, twinIn, n, shaped ? &shaping : nullptr);
    for (size_t side = 0; side < 2; ++side)
        if (shaping.out[side] != nullptr) follower->markDone(side, shaping.reached);
    for (size_t s = 0; s < S; ++s) {
        DirectFormKernel* pair[2] = {sections[s], twins[s]};
        for (size_t l = 0; l < 2; ++l) {
            DirectFormState<N>& state = pair[l]->sectionState();
            for (int k = 0; k < N; ++k) {
                state.xHistory[k] = lanes.x[s][k][l];
                state.yHistory[k] = lanes.y[s][k][l];
            }
        }
    }
#else
    (void)follower;
    runChain<S>(sections, out, in, n);
    runChain<S>(twins, twinOut, twinIn, n);
#endif
}

template <int N>
size_t DirectFormKernel<N>::processTwinChains(ChainKernel* const* chain, size_t count, const scalar* in,
                                               ChainKernel* const* twinChain, size_t twinCount, const scalar* twinIn,
                                               uint64_t n, ChainFollower* follower) {
    if (in == nullptr || twinIn == nullptr || InstructionSet::level() < InstructionSet::Avx2) return 0;
    DirectFormKernel* sections[4];
    DirectFormKernel* twins[4];
    scalar* out[4];
    scalar* twinOut[4];
    const size_t taken =
        std::min(chainSections(chain, count, sections, out), chainSections(twinChain, twinCount, twins, twinOut));
    if (taken < 1) return 0;
    if (n == 0) return taken;
    // The follower reads the chains' last outputs: only when those are made here.
    if (taken != count || taken != twinCount) follower = nullptr;
    switch (taken) {
    case 1:
        runTwinChains<1>(sections, out, in, twins, twinOut, twinIn, n, follower);
        return 1;
    case 2:
        runTwinChains<2>(sections, out, in, twins, twinOut, twinIn, n, follower);
        return 2;
    case 3:
        runTwinChains<3>(sections, out, in, twins, twinOut, twinIn, n, follower);
        return 3;
    default:
        runTwinChains<4>(sections, out, in, twins, twinOut, twinIn, n, follower);
        return 4;
    }
}

template <int N>
size_t DirectFormKernel<N>::processChain(ChainKernel* const* chain, size_t count, const scalar* in, uint64_t n) {
    if (in == nullptr) return 0;
    DirectFormKernel* sections[4];
    scalar* out[4];
    const size_t taken = chainSections(chain, count, sections, out);
    if (n == 0 && taken > 1) return taken;
    switch (taken) {
    case 2:
        runChain<2>(sections, out, in, n);
        return 2;
    case 3:
        runChain<3>(sections, out, in, n);
        return 3;
    case 4:
        runChain<4>(sections, out, in, n);
        return 4;
    default:
        // A single section gains nothing: the caller processes it on its own.
        return 0;
    }
}

template class DirectFormKernel<1>;
template class DirectFormKernel<2>;
template class DirectFormKernel<3>;

} // namespace qel
