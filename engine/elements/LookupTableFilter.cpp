#include "engine/elements/LookupTableFilter.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <stdexcept>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"
#include "engine/elements/InstructionSet.h"

namespace qel {

LookupTableFilter::LookupTableFilter()
    : SingleOutputFilter("LookupTableFilter"), table(std::make_shared<std::vector<scalar>>()) {}

LookupTableFilter::~LookupTableFilter() = default;

void LookupTableFilter::propertiesChanged(const PropertyMap& changed) {
    if (changed.empty()) return;
    auto found = changed.find("VinMin");
    if (found != changed.end()) vinMin = Util::stringToFloat(found->second);
    found = changed.find("VinMax");
    if (found != changed.end()) vinMax = Util::stringToFloat(found->second);
    found = changed.find("DeltaV");
    if (found != changed.end()) {
        deltaV = Util::stringToFloat(found->second);
        reciprocal = 1.0f / deltaV;
    }
    found = changed.find("Vout");
    // In place: every holder of a shared table sees the new values.
    if (found != changed.end()) Util::splitToFloats(found->second, "|", table);
}

void LookupTableFilter::propertyChanged(const std::string& propertyName,
                                        const std::shared_ptr<std::vector<scalar>>& values) {
    if (propertyName != "Vout") throw InvalidArgumentException("LookupTableFilter: Unknown property " + propertyName);
    if (!values || values->empty()) throw InvalidArgumentException("LookupTableFiter: empty Vout values array. ");
    if (!table->empty() && table->size() != values->size())
        throw InvalidArgumentException("LookupTableFilter: size of Vout (" +
                                       toString(static_cast<unsigned long>(table->size())) +
                                       ") is not equal to the size of values (" +
                                       toString(static_cast<unsigned long>(values->size())) + " )");
    table = values;
}

void LookupTableFilter::init(const std::string& elementName, const PropertyMap& elementProperties,
                             const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementProperties, elementContext);
    if (properties.empty()) return;

    const auto required = [this](const char* key) {
        auto found = properties.find(key);
        if (found == properties.end())
            throw InvalidArgumentException(std::string(key) + " is not defined. LookupTableFilter name=" + name);
        return static_cast<float>(Util::parseDouble(found->second));
    };
    vinMin = required("VinMin");
    vinMax = required("VinMax");
    deltaV = required("DeltaV");
    if (!(deltaV > 0.0f))
        throw InvalidArgumentException("DeltaV must be greater than 0. LookupTableFilter name=" + name);
    reciprocal = 1.0f / deltaV;

    auto found = properties.find("Vout");
    if (found != properties.end()) Util::splitToFloats(found->second, "|", table);
}

#if defined(__GNUC__) && !defined(__clang__)
// GCC's own AVX-512 intrinsics start from a deliberately undefined register,
// which it then reports as maybe uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// lookup() without a branch per sample: the interval is read from an index
// clamped into the table (a NaN lands on interval 1), and each answer of
// lookup() is then chosen by selects. Inside the table the clamped index is
// the one lookup() takes, so the results are its own. Sixteen samples at a
// time with AVX-512, eight with AVX2, one at a time otherwise (as
// InstructionSet::level() says at each block); all give the same bits.
struct Shape {
    const scalar* values;
    scalar vinMin, reciprocal, deltaV, first, end, top, highestInterval;

    scalar one(scalar x) const {
        const scalar d = x - vinMin;
        const scalar scaled = d * reciprocal;
        const scalar clamped = std::max(1.0f, std::min(scaled, highestInterval));
        const auto i = static_cast<int32_t>(clamped);
        const scalar a = values[i];
        const scalar b = values[i + 1];
        const scalar f = d - static_cast<scalar>(i) * deltaV;
        const scalar between = ((b - a) * reciprocal) * f + a;
        const scalar inside = (a < b || a > b) ? between : a;
        const scalar high = scaled >= top ? end : inside;
        return scaled >= 1.0f ? high : first;
    }
};

void shapePlain(const Shape& s, const scalar* in, scalar* out, uint64_t n) {
    for (uint64_t k = 0; k < n; ++k) out[k] = s.one(in[k]);
}

__attribute__((target("avx2"))) void shapeWide(const Shape& s, const scalar* in, scalar* out, uint64_t n) {
    const __m256 vinMin = _mm256_set1_ps(s.vinMin);
    const __m256 reciprocal = _mm256_set1_ps(s.reciprocal);
    const __m256 deltaV = _mm256_set1_ps(s.deltaV);
    const __m256 first = _mm256_set1_ps(s.first);
    const __m256 end = _mm256_set1_ps(s.end);
    const __m256 top = _mm256_set1_ps(s.top);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 highestInterval = _mm256_set1_ps(s.highestInterval);
    uint64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(in + k), vinMin);
        const __m256 scaled = _mm256_mul_ps(d, reciprocal);
        // A NaN gives a valid index here too; its answer is the first entry either way.
        const __m256 clamped = _mm256_max_ps(_mm256_min_ps(scaled, highestInterval), one);
        const __m256i i = _mm256_cvttps_epi32(clamped);
        const __m256 a = _mm256_i32gather_ps(s.values, i, 4);
        const __m256 b = _mm256_i32gather_ps(s.values + 1, i, 4);
        const __m256 f = _mm256_sub_ps(d, _mm256_mul_ps(_mm256_cvtepi32_ps(i), deltaV));
        const __m256 between = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(b, a), reciprocal), f), a);
        const __m256 differ = _mm256_cmp_ps(a, b, _CMP_NEQ_OQ);
        const __m256 inside = _mm256_blendv_ps(a, between, differ);
        const __m256 high = _mm256_blendv_ps(inside, end, _mm256_cmp_ps(scaled, top, _CMP_GE_OQ));
        _mm256_storeu_ps(out + k, _mm256_blendv_ps(first, high, _mm256_cmp_ps(scaled, one, _CMP_GE_OQ)));
    }
    for (; k < n; ++k) out[k] = s.one(in[k]);
}

// shapeWide sixteen samples at a time with one load per interval instead of
// a gather per entry: an interval's two entries lie side by side, so each
// 64-bit element of a gather brings both, and a permutation parts them.
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void shapeWidest(const Shape& s, const scalar* in,
                                                                               scalar* out, uint64_t n) {
    const __m512 vinMin = _mm512_set1_ps(s.vinMin);
    const __m512 reciprocal = _mm512_set1_ps(s.reciprocal);
    const __m512 deltaV = _mm512_set1_ps(s.deltaV);
    const __m512 first = _mm512_set1_ps(s.first);
    const __m512 end = _mm512_set1_ps(s.end);
    const __m512 top = _mm512_set1_ps(s.top);
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 highestInterval = _mm512_set1_ps(s.highestInterval);
    const __m512i lower = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i upper = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    uint64_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m512 d = _mm512_sub_ps(_mm512_loadu_ps(in + k), vinMin);
        const __m512 scaled = _mm512_mul_ps(d, reciprocal);
        const __m512 clamped = _mm512_max_ps(_mm512_min_ps(scaled, highestInterval), one);
        const __m512i i = _mm512_cvttps_epi32(clamped);
        const __m512 pairs0 =
            _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_castsi512_si256(i), s.values, 4));
        const __m512 pairs1 =
            _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_extracti64x4_epi64(i, 1), s.values, 4));
        const __m512 a = _mm512_permutex2var_ps(pairs0, lower, pairs1);
        const __m512 b = _mm512_permutex2var_ps(pairs0, upper, pairs1);
        const __m512 f = _mm512_sub_ps(d, _mm512_mul_ps(_mm512_cvtepi32_ps(i), deltaV));
        const __m512 between = _mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(b, a), reciprocal), f), a);
        const __m512 inside = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(a, b, _CMP_NEQ_OQ), a, between);
        const __m512 high = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(scaled, top, _CMP_GE_OQ), inside, end);
        _mm512_storeu_ps(out + k, _mm512_mask_blend_ps(_mm512_cmp_ps_mask(scaled, one, _CMP_GE_OQ), first, high));
    }
    shapeWide(s, in + k, out + k, n - k);
}

} // namespace

inline scalar LookupTableFilter::lookup(scalar x) const {
    const std::vector<scalar>& values = *table;
    const size_t last = values.size() - 1;
    const scalar d = x - vinMin;
    const scalar scaled = d * reciprocal;
    // Decide the clamped ends in float: converting NaN or a value beyond the
    // int range would be undefined (x86 turns both into INT_MIN).
    if (!(scaled >= 1.0f)) return values[0]; // below the second entry, or NaN
    if (scaled >= static_cast<scalar>(last)) return values[last];
    const auto i = static_cast<int32_t>(scaled);
    const scalar a = values[static_cast<size_t>(i)];
    const scalar b = values[static_cast<size_t>(i) + 1];
    if (!(a < b || a > b)) return a; // equal, or either is NaN
    const scalar f = d - static_cast<scalar>(i) * deltaV;
    return ((b - a) * reciprocal) * f + a;
}

void LookupTableFilter::requireTable() const {
    if (table->empty()) throw QELException("LookupTableFilter: " + name + " lookup data is not defined.");
}

void LookupTableFilter::process(const scalar* in, scalar* out, uint64_t n) {
    if (n == 0 || in == nullptr || out == nullptr) return;
    requireTable();
    const scalar* values = table->data();
    const size_t last = table->size() - 1;
    if (last < 2) {
        for (uint64_t k = 0; k < n; ++k) out[k] = lookup(in[k]);
        return;
    }
    const Shape shape{values, vinMin, reciprocal, deltaV, values[0], values[last], static_cast<scalar>(last),
                      static_cast<scalar>(last - 1)};
    const InstructionSet::Level level = InstructionSet::level();
    if (level >= InstructionSet::Avx512)
        shapeWidest(shape, in, out, n);
    else if (level >= InstructionSet::Avx2)
        shapeWide(shape, in, out, n);
    else
        shapePlain(shape, in, out, n);
}

scalar* LookupTableFilter::process(scalar*, uint64_t) { return nullptr; }

void LookupTableFilter::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outs,
                                uint64_t n) {
    process(inputs[0], outs[0], n);
}

scalar LookupTableFilter::process(scalar in) {
    requireTable();
    return lookup(in);
}

scalar* LookupTableFilter::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t) {
    trialOutputs[0] = process(firstInput(inputs));
    return trialOutputs.data();
}

std::shared_ptr<ElementMeta> LookupTableFilter::getMeta() const { return BasicFilterMeta::of<LookupTableFilter>(); }

void LookupTableFilter::trimTable() {
    std::vector<scalar>& values = *table;
    if (values.empty()) throw std::out_of_range("LookupTableFilter: trimTable on an empty table");

    const scalar headTolerance = 1e-10f * values[0];
    size_t first = 1;
    while (first < values.size() && !(std::fabs(values[first] - values[0]) > headTolerance)) ++first;
    const size_t leading = first - 1;
    if (leading > 0) {
        values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(leading));
        vinMin = vinMin + static_cast<float>(leading) * deltaV;
    }

    const size_t size = values.size();
    const scalar tailTolerance = 1e-10f * values[size - 1];
    size_t runStart = size - 1;
    while (runStart > 0 && !(std::fabs(values[runStart - 1] - values[size - 1]) > tailTolerance)) --runStart;
    if (runStart < size - 1) {
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(runStart) + 1, values.end());
        vinMax = static_cast<float>(runStart) * deltaV + vinMin;
    }
}

} // namespace qel
