#include "engine/elements/Convolver.h"

#include <cblas.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

namespace {

constexpr uint64_t historyAlignment = 64;

// The number with no prime factors but 2, 3 and 5 that the transform size
// takes for b blocks of 64 (not always the smallest: r(13) = 16).
uint64_t roundedBlocks(uint64_t b) {
    if (b <= 1) return 1;
    if (b % 2 == 0) return 2 * roundedBlocks(b / 2);
    if (b % 3 == 0) return 3 * roundedBlocks(b / 3);
    if (b % 5 == 0) return 5 * roundedBlocks(b / 5);
    return 2 * roundedBlocks((b + 1) / 2);
}

struct Released {
    void operator()(scalar* values) const { RealTransform::release(values); }
};
using OwnedArray = std::unique_ptr<scalar, Released>;

} // namespace

Convolver::Convolver() : WholeBlockFilter<SingleOutputFilter>("Convolver", "Convolver") {}

Convolver::~Convolver() {
    RealTransform::release(spectrum);
    RealTransform::release(scratch);
    RealTransform::release(product);
}

uint64_t Convolver::transformSizeFor(uint64_t blockSize, uint64_t length) {
    const uint64_t m = blockSize + length - 1;
    const uint64_t blocks = (m + 63) / 64;
    return 64 * roundedBlocks(blocks);
}

void Convolver::init(const std::string& elementName, const PropertyMap& elementProperties,
                     const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementProperties, elementContext);
    const auto found = elementProperties.find("MaxIRSize");
    if (found == elementProperties.end()) throw QELException("MaxIRSize is not defined. Convolver name=" + elementName);
    const int32_t value = Util::intConverter(found->second);
    if (value < 0)
        throw InvalidArgumentException("MaxIRSize must be greater than or equal to 0. Convolver name=" + elementName +
                                       " MaxIRSize=" + toString(value));
    // 0 would cut every response to nothing.
    if (value == 0)
        throw InvalidArgumentException("MaxIRSize must be greater than 0. Convolver name=" + elementName +
                                       " MaxIRSize=" + toString(value));
    if (value > MaxBufferSamples)
        throw InvalidArgumentException("Convolver: Invalid MaxIRSize " + toString(value) + ". Convolver name=" + elementName);
    maxIRSize = value;
}

void Convolver::build(uint64_t blockSize, uint64_t length, const std::vector<scalar>& samples) {
    const uint64_t n = transformSizeFor(blockSize, length);
    if (n > RealTransform::largestSize)
        throw QELException("Convolver: Transform size " + toString(static_cast<unsigned long long>(n)) +
                           " is too large. Convolver name=" + name);
    const bool grows = n > capacity;
    const uint64_t newCapacity = grows ? n : capacity;

    // Everything that may fail comes first, into locals.
    OwnedArray newSpectrum, newScratch, newProduct;
    std::unique_ptr<Buffer> newHistory;
    if (grows) {
        newSpectrum.reset(RealTransform::allocate(n + 2));
        newScratch.reset(RealTransform::allocate(n + 2));
        newProduct.reset(RealTransform::allocate(n + 2));
        newHistory = std::make_unique<Buffer>(n, historyAlignment);
        // The recent input stays, at the end of the larger window.
        if (history) newHistory->shiftIn(history->getData(), history->getSize());
    }
    RealTransform newTransform;
    const bool replans = n != transform.size();
    if (replans) newTransform.plan(n);
    const RealTransform& planned = replans ? newTransform : transform;

    // The response, zero-padded to n, into the spare spectrum array.
    scalar* padded = grows ? newScratch.get() : scratch;
    scalar* built = grows ? newSpectrum.get() : product;
    std::copy(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(length), padded);
    std::fill(padded + length, padded + n, 0.0f);
    planned.forward(padded, built);

    // Commit; nothing below throws.
    if (grows) {
        RealTransform::release(spectrum);
        RealTransform::release(scratch);
        RealTransform::release(product);
        spectrum = newSpectrum.release();
        scratch = newScratch.release();
        product = newProduct.release();
        history = std::move(newHistory);
    } else {
        // The product array is scratch between blocks: it takes the old spectrum's place.
        std::swap(spectrum, product);
    }
    if (replans) transform.swap(newTransform);
    transformSize = n;
    capacity = newCapacity;
}

void Convolver::propertyChanged(const std::string& propertyName, const std::shared_ptr<std::vector<scalar>>& values) {
    if (propertyName != "ImpulseResponse")
        throw InvalidArgumentException("Convolver: Invalid property. Name=" + propertyName);
    if (!values || values->empty())
        throw InvalidArgumentException("Convolver: Invalid impulse response. IR is empty.");
    std::shared_ptr<std::vector<scalar>> samples =
        values == impulseResponse ? values : std::make_shared<std::vector<scalar>>(*values);
    const uint64_t length = std::min<uint64_t>(samples->size(), static_cast<uint64_t>(maxIRSize));
    if (length == 0) throw InvalidArgumentException("Convolver: Invalid impulse response. IR is empty.");
    if (maxBlockSize > 0) build(static_cast<uint64_t>(maxBlockSize), length, *samples);
    impulseResponse = std::move(samples);
    irLength = length;
}

void Convolver::setMaxBlockSize(int64_t n) {
    if (n <= 0 || n <= maxBlockSize) {
        SingleOutputFilter::setMaxBlockSize(n);
        return;
    }
    // The spectrum for the larger blocks first: a failure leaves the old block size in force.
    if (irLength > 0) build(static_cast<uint64_t>(n), irLength, *impulseResponse);
    SingleOutputFilter::setMaxBlockSize(n);
}

void Convolver::blockStep(const scalar* input, uint64_t n) {
    if (n == 0) return;
    if (n > static_cast<uint64_t>(maxBlockSize))
        throw QELException("Convolver: Block of " + toString(static_cast<unsigned long long>(n)) +
                           " samples exceeds maxBlockSize " + toString(static_cast<long long>(maxBlockSize)));
    scalar* out = outputBuffer.data();
    if (transformSize == 0) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    if (input == nullptr) {
        std::fill(out, out + n, 0.0f);
        input = out;
    }
    const uint64_t bins = transform.binCount();
    history->shiftIn(input, n);
    transform.forward(history->getData() + (capacity - transformSize), scratch);
    std::fill(product, product + 2 * bins, 0.0f);
    RealTransform::multiplyAccumulate(scratch, spectrum, product, bins, 1.0f);
    transform.backward(product, scratch);
    std::memcpy(out, scratch + (transformSize - n), static_cast<size_t>(n) * sizeof(scalar));
    // Forward and backward together scale by N.
    cblas_sscal(static_cast<int>(std::min<uint64_t>(n, INT_MAX)), 1.0f / static_cast<scalar>(transformSize), out, 1);
}

void Convolver::process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) {
    blockStep(inputs.empty() ? nullptr : inputs[0], framesPerBuffer);
}

void Convolver::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outs,
                        uint64_t framesPerBuffer) {
    blockStep(inputs.empty() ? nullptr : inputs[0], framesPerBuffer);
    if (framesPerBuffer > 0 && outs[0] != outputBuffer.data())
        std::memmove(outs[0], outputBuffer.data(), static_cast<size_t>(framesPerBuffer) * sizeof(scalar));
}

void Convolver::samplingRateChanged(float) { reset(); }

void Convolver::reset() {
    if (history) history->clear();
}

std::shared_ptr<ElementMeta> Convolver::getMeta() const { return BasicFilterMeta::of<Convolver>(); }

} // namespace qel
