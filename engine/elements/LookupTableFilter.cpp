/*
 * Maps each input sample through a shared table of output values laid out every deltaV from
 * vinMin, interpolating linearly between neighbouring entries. init and propertiesChanged read the
 * grid and the table from text, and propertyChanged swaps in a shared table. trimTable shortens
 * the flat ends and moves the grid to match. Block processing asks tableShape to describe the
 * table; with a description it runs the widest kernel the instruction-set level allows, and
 * without one it sends each sample through lookup.
 */
#include "engine/elements/LookupTableFilter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"
#include "engine/kernels/InstructionSet.h"
#include "engine/kernels/TableShape.h"

namespace qel {

LookupTableFilter::LookupTableFilter()
    : SingleOutputFilter("LookupTableFilter"), table(std::make_shared<std::vector<scalar>>()) {}

LookupTableFilter::~LookupTableFilter() = default;

// Only the keys present are applied, so the grid can change without the table or the reverse;
// reciprocal is recomputed whenever deltaV is.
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
    // While the current table is empty the size check is skipped, so the first table may have any
    // size.
    if (!table->empty() && table->size() != values->size())
        throw InvalidArgumentException("LookupTableFilter: size of Vout (" +
                                       toString(static_cast<unsigned long>(table->size())) +
                                       ") is not equal to the size of values (" +
                                       toString(static_cast<unsigned long>(values->size())) + " )");
    table = values;
}

// The base init runs first because the lambda below reads the name and properties members it
// fills; an empty map leaves the grid and the table as they were.
void LookupTableFilter::init(const std::string& elementName, const PropertyMap& elementProperties,
                             const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementProperties, elementContext);
    if (properties.empty()) return;

    const auto required = [this](const char* key) {
        const std::string& text =
            RequiredProperty::read(properties, key, {.typeName = "LookupTableFilter", .name = name});
        return static_cast<float>(Util::parseDouble(text));
    };
    vinMin = required("VinMin");
    vinMax = required("VinMax");
    deltaV = required("DeltaV");
    // The negated test refuses NaN along with zero and negative spacing.
    if (!(deltaV > 0.0f))
        throw InvalidArgumentException("DeltaV must be greater than 0. LookupTableFilter name=" + name);
    reciprocal = 1.0f / deltaV;

    auto found = properties.find("Vout");
    if (found != properties.end()) Util::splitToFloats(found->second, "|", table);
}

namespace {

void shapePlain(const TableShape& s, const scalar* in, scalar* out, uint64_t n) {
    for (uint64_t k = 0; k < n; ++k) out[k] = s.one(in[k]);
}

__attribute__((target("avx2"))) void shapeWide(const TableShape& s, const scalar* in, scalar* out, uint64_t n) {
    uint64_t k = 0;
    for (; k + 8 <= n; k += 8) shapeEight(s, in + k, out + k);
    shapePlain(s, in + k, out + k, n - k);
}

// Sixteen samples at a time, then shapeWide for the rest, which may still take one group of eight:
// n = 45 goes as 32, then 8, then 5 single samples.
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void shapeWidest(const TableShape& s, const scalar* in,
                                                                               scalar* out, uint64_t n) {
    uint64_t k = 0;
    for (; k + 16 <= n; k += 16) shapeSixteen(s, in + k, out + k);
    shapeWide(s, in + k, out + k, n - k);
}

} // namespace

// Example: vinMin 0, deltaV 0.5 (reciprocal 2), table {0, 1, 4, 9}. For x = 1.2, scaled is 2.4, i
// = 2, a = 4, b = 9, f = 0.2 and the result is (5 * 2) * 0.2 + 4 = 6. For x = 0.3, scaled is 0.6,
// giving 0. For x = 2, scaled is 4, which is at least last = 3, giving 9.
inline scalar LookupTableFilter::lookup(scalar x) const {
    const std::vector<scalar>& values = *table;
    const size_t last = values.size() - 1;
    const scalar d = x - vinMin;
    const scalar scaled = d * reciprocal;
    // Decide the clamped ends in float: converting NaN or a value beyond the
    // int range would be undefined (x86 turns both into INT_MIN).
    if (!(scaled >= 1.0f)) return values[0]; // below the second entry, or NaN
    if (scaled >= static_cast<scalar>(last)) return values[last];
    // Here scaled lies in [1, last), so the truncated index i has i + 1 at most last.
    const auto i = static_cast<int32_t>(scaled);
    const scalar a = values[static_cast<size_t>(i)];
    const scalar b = values[static_cast<size_t>(i) + 1];
    // Equal neighbours give a directly; with a NaN entry the result is a, which is NaN only when a
    // is.
    if (!(a < b || a > b)) return a; // equal, or either is NaN
    // f is the distance past entry i, and the slope is scaled by reciprocal, so no division runs
    // per sample.
    const scalar f = d - static_cast<scalar>(i) * deltaV;
    return ((b - a) * reciprocal) * f + a;
}

void LookupTableFilter::requireTable() const {
    if (table->empty()) throw QELException("LookupTableFilter: " + name + " lookup data is not defined.");
}

// An empty block or a null buffer returns before the table check and leaves out unwritten.
void LookupTableFilter::process(const scalar* in, scalar* out, uint64_t n) {
    if (n == 0 || in == nullptr || out == nullptr) return;
    requireTable();
    TableShape shape;
    // Tables of one or two entries have no shape and are looked up one sample at a time.
    if (!LookupTableFilter::tableShape(shape)) {
        for (uint64_t k = 0; k < n; ++k) out[k] = lookup(in[k]);
        return;
    }
    const InstructionSet::Level level = InstructionSet::level();
    if (level >= InstructionSet::Avx512)
        shapeWidest(shape, in, out, n);
    else if (level >= InstructionSet::Avx2)
        shapeWide(shape, in, out, n);
    else
        shapePlain(shape, in, out, n);
}

scalar* LookupTableFilter::process(scalar*, uint64_t) { return nullptr; }

bool LookupTableFilter::tableShape(TableShape& shape) const {
    const size_t last = table->size() < 1 ? 0 : table->size() - 1;
    if (last < 2) return false;
    const scalar* values = table->data();
    shape = TableShape{values, vinMin, reciprocal, deltaV, values[0], values[last], static_cast<scalar>(last),
                       static_cast<scalar>(last - 1)};
    return true;
}

bool LookupTableFilter::processesInPieces() const { return !table->empty() && !outputs.empty() && outputs[0] != nullptr; }

// Writes into the first output buffer at the input piece's offset; an empty or reversed range does
// nothing.
void LookupTableFilter::processPiece(const scalar* in, uint64_t from, uint64_t to) {
    if (to > from) process(in + from, outputs[0] + from, to - from);
}

scalar* LookupTableFilter::pieceOutput() const { return outputs.empty() ? nullptr : outputs[0]; }

void LookupTableFilter::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outs,
                                uint64_t n) {
    process(inputs[0], outs[0], n);
}

scalar LookupTableFilter::process(scalar in) {
    requireTable();
    return lookup(in);
}

// The single-sample lookup of the first input is stored in trialOutputs[0], and the returned
// pointer points into that member.
scalar* LookupTableFilter::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t) {
    trialOutputs[0] = process(firstInput(inputs));
    return trialOutputs.data();
}

std::shared_ptr<ElementMeta> LookupTableFilter::getMeta() const { return BasicFilterMeta::of<LookupTableFilter>(); }

// Example with deltaV 1 and vinMin 0: {2, 2, 2, 5, 7, 7, 7} loses two leading 2s (vinMin becomes
// 2), then two trailing 7s, giving {2, 5, 7} and vinMax 2 * 1 + 2 = 4. A table whose entries all
// match the first entry shrinks to that one entry.
void LookupTableFilter::trimTable() {
    std::vector<scalar>& values = *table;
    if (values.empty()) throw std::out_of_range("LookupTableFilter: trimTable on an empty table");

    // Entries count as equal to the end value when they differ from it by no more than 1e-10 times
    // it; first stops at the first entry that differs.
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
