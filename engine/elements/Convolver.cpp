/*
 * Runs uniformly partitioned convolution without latency. blockStep cuts each block at frame
 * boundaries. frameStep transforms the current window, adds the first partition's product to the
 * precomputed tail and inverse-transforms the result. A Storage holds every array and the
 * transform plan. prepare builds a new Storage without touching the live one and commit puts it in
 * place, so a failure while building changes nothing. propertyChanged and setMaxBlockSize decide
 * when to rebuild, then transformResponse and restartTails bring the response spectra and tails in
 * line with the delay line.
 */
#include "engine/elements/Convolver.h"

#include <cblas.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"

namespace qel {

namespace {

// P never falls below this, however small the maximum block size.
constexpr uint64_t smallestPartition = 64;
// Spectra start on 64-byte boundaries, and the spectral product may run over
// their zero padding in whole vectors.
constexpr uint64_t spectrumAlignment = 16;

using OwnedArray = RealTransform::OwnedArray;

// Every array comes from RealTransform::allocate and is held in its OwnedArray type.
OwnedArray owned(uint64_t count) { return OwnedArray(RealTransform::allocate(count)); }

void zero(scalar* values, uint64_t count) { std::fill(values, values + count, 0.0f); }

} // namespace

// Everything whose size depends on P or on the slot count, kept together so a rebuild can be
// prepared aside and swapped in with one move.
struct Convolver::Storage {
    uint64_t partitionSize = 0;
    // Copies of these sizes also live in Convolver; commit refreshes them all together.
    uint64_t slots = 0;
    uint64_t stride = 0;
    uint64_t recentSize = 0;
    RealTransform transform;
    // H(k) at k * stride, for k < slots.
    OwnedArray responseSpectra;
    // The delay line: the spectrum of frame g's window in slot g mod slots.
    OwnedArray inputSpectra;
    // The previous frame, then the current one so far, then zeros (2P).
    OwnedArray window;
    // tail is the current frame's sum of terms k >= 1, and nextTail accumulates the next frame's
    // while this one fills. product receives tail + H0 * X before the inverse transform.
    OwnedArray tail;
    OwnedArray nextTail;
    OwnedArray product;
    // The inverse transform (2P); scratch while things are built.
    OwnedArray samples;
    // The most recent input samples, a ring written at recentEnd.
    OwnedArray recent;
};

Convolver::Convolver() : WholeBlockFilter<SingleOutputFilter>("Convolver", "Convolver") {}

Convolver::~Convolver() = default;

uint64_t Convolver::partitionSizeFor(uint64_t blockSize) { return std::max(blockSize, smallestPartition); }

void Convolver::init(const std::string& elementName, const PropertyMap& elementProperties,
                     const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementProperties, elementContext);
    const int32_t value = Util::intConverter(RequiredProperty::read(elementProperties, "MaxIRSize",
                                                                    {.typeName = "Convolver", .name = elementName},
                                                                    RequiredProperty::Failure::plain));
    if (value < 0)
        throw InvalidArgumentException("MaxIRSize must be greater than or equal to 0. Convolver name=" + elementName +
                                       " MaxIRSize=" + toString(value));
    // 0 would cut every response to nothing.
    if (value == 0)
        throw InvalidArgumentException("MaxIRSize must be greater than 0. Convolver name=" + elementName +
                                       " MaxIRSize=" + toString(value));
    if (value > MaxBufferSamples)
        throw InvalidArgumentException("Convolver: Invalid MaxIRSize " + toString(value) + ". Convolver name=" + elementName);
    // Only later responses are cut to this; a response already installed is not recut here.
    maxIRSize = value;
}

std::unique_ptr<Convolver::Storage> Convolver::prepare(uint64_t size, uint64_t count) const {
    // The transform runs at 2P, so too large a P is refused before anything is allocated.
    if (2 * size > RealTransform::largestSize)
        throw QELException("Convolver: Transform size " + toString(static_cast<unsigned long long>(2 * size)) +
                           " is too large. Convolver name=" + name);
    auto built = std::make_unique<Storage>();
    built->partitionSize = size;
    built->slots = count;
    // Room for 2P + 2 floats, rounded up to a multiple of 16. Example: P 64 gives 130, rounded to
    // 144.
    built->stride = (2 * size + 2 + spectrumAlignment - 1) / spectrumAlignment * spectrumAlignment;
    // K + 1 frames: enough to rebuild every slot's window, each two frames wide.
    built->recentSize = (count + 1) * size;
    built->responseSpectra = owned(count * built->stride);
    built->inputSpectra = owned(count * built->stride);
    built->window = owned(2 * size);
    built->tail = owned(built->stride);
    built->nextTail = owned(built->stride);
    built->product = owned(built->stride);
    built->samples = owned(2 * size);
    built->recent = owned(built->recentSize);
    // size is at least 64, so with no storage yet partitionSize is 0 and a plan is made. Otherwise
    // the live plan is borrowed here and moved over in commit, and storage is dereferenced only
    // when it exists.
    const bool replans = size != partitionSize;
    if (replans) built->transform.plan(size * 2);
    const RealTransform& planned = replans ? built->transform : storage->transform;

    // The recent input, newest last, in the new ring (written next at 0).
    scalar* recent = built->recent.get();
    // With no old storage recentSize is 0 and nothing is read. Otherwise the newest old sample
    // sits just before recentEnd. Example: old size 6, recentEnd 2, age 0 reads index (2 + 6 - 1)
    // % 6 = 1.
    const uint64_t kept = std::min(recentSize, built->recentSize);
    for (uint64_t age = 0; age < kept; ++age)
        recent[built->recentSize - 1 - age] = storage->recent.get()[(recentEnd + recentSize - 1 - age) % recentSize];

    // Frames end with the newest sample; the current frame (slot 0) is empty.
    std::memcpy(built->window.get(), recent + built->recentSize - size, size * sizeof(scalar));
    // The window that ended back frames ago goes to slot count - back, so slot (0 - k) mod K holds
    // frame -k as addTerms expects. Example: K 3 puts back 1 in slot 2 and back 2 in slot 1.
    // samples serves as scratch for the two frames read from the ring.
    for (uint64_t back = 1; back < count; ++back) {
        std::memcpy(built->samples.get(), recent + built->recentSize - (back + 1) * size, 2 * size * sizeof(scalar));
        planned.forward(built->samples.get(), built->inputSpectra.get() + (count - back) * built->stride);
    }
    return built;
}

void Convolver::commit(std::unique_ptr<Storage> built) {
    // When prepare borrowed the live plan, the plan moves into the new storage here; the empty
    // transform goes to the old storage, which is destroyed next.
    if (storage && built->transform.size() == 0) built->transform.swap(storage->transform);
    storage = std::move(built);
    partitionSize = storage->partitionSize;
    slots = storage->slots;
    stride = storage->stride;
    recentSize = storage->recentSize;
    // Every counter restarts at slot 0 to match the delay line prepare laid out.
    fill = 0;
    currentSlot = 0;
    nextTerms = 0;
    recentEnd = 0;
}

void Convolver::transformResponse(uint64_t length, const std::vector<scalar>& samples) {
    const uint64_t size = partitionSize;
    scalar* padded = storage->samples.get();
    // partitions is length / P rounded up. Example: length 300, P 128 gives 3, the last holding 44
    // samples zero-padded to 2P.
    partitions = (length + size - 1) / size;
    for (uint64_t k = 0; k < partitions; ++k) {
        const uint64_t first = k * size;
        const uint64_t count = std::min(size, length - first);
        std::memcpy(padded, samples.data() + first, count * sizeof(scalar));
        // The zero upper half keeps each product a linear, not circular, convolution of one
        // partition with a two-frame window.
        zero(padded + count, 2 * size - count);
        storage->transform.forward(padded, storage->responseSpectra.get() + k * stride);
    }
}

void Convolver::addTerms(scalar* sum, uint64_t frameSlot, uint64_t from, uint64_t to) const {
    const scalar* responses = storage->responseSpectra.get();
    const scalar* inputs = storage->inputSpectra.get();
    for (uint64_t k = from; k < to; ++k) {
        // Frame frameSlot - k, wrapped into the ring; adding slots first keeps the unsigned value
        // from going below zero, since k < partitions <= slots.
        const uint64_t slot = (frameSlot + slots - k) % slots;
        RealTransform::multiplyAdd(responses + k * stride, inputs + slot * stride, sum, sum, stride / 2);
    }
}

// The sums run k = 2 ... K-1 first and k = 1 last, as they do block by block.
void Convolver::restartTails() {
    zero(storage->tail.get(), stride);
    addTerms(storage->tail.get(), currentSlot, 2, partitions);
    // Example: K 1 adds nothing, K 2 adds only k = 1, K 4 adds k = 2 and 3, then 1.
    addTerms(storage->tail.get(), currentSlot, 1, std::min<uint64_t>(2, partitions));
    zero(storage->nextTail.get(), stride);
    // nextTail starts empty, so frameStep sums its terms from 2 up over the coming frame.
    nextTerms = 0;
}

void Convolver::propertyChanged(const std::string& propertyName, const std::shared_ptr<std::vector<scalar>>& values) {
    if (propertyName != "ImpulseResponse")
        throw InvalidArgumentException("Convolver: Invalid property. Name=" + propertyName);
    if (!values || values->empty())
        throw InvalidArgumentException("Convolver: Invalid impulse response. IR is empty.");
    // The copy goes into the array of the response installed before the last
    // one when no one else holds it and it is large enough: in steady state
    // installing allocates nothing.
    std::shared_ptr<std::vector<scalar>> samples;
    // Reinstalling the vector already held reuses it without copying.
    if (values == impulseResponse)
        samples = values;
    else if (spareResponse && spareResponse.use_count() == 1 && spareResponse->capacity() >= values->size()) {
        spareResponse->assign(values->begin(), values->end());
        samples = std::move(spareResponse);
    } else {
        // Room for the longest response so far, so that both arrays soon fit every response.
        samples = std::make_shared<std::vector<scalar>>();
        samples->reserve(std::max(values->size(), impulseResponse ? impulseResponse->capacity() : 0));
        samples->assign(values->begin(), values->end());
    }
    // The whole copy is kept, but only the first MaxIRSize samples are transformed.
    const uint64_t length = std::min<uint64_t>(samples->size(), static_cast<uint64_t>(maxIRSize));
    // Reached when maxIRSize is still 0, as before init.
    if (length == 0) throw InvalidArgumentException("Convolver: Invalid impulse response. IR is empty.");
    // Without a block size nothing is built and the response is only stored; setMaxBlockSize
    // builds for it later.
    if (maxBlockSize > 0) {
        // Existing storage keeps its P; only a first build takes P from the block size.
        const uint64_t size = storage ? partitionSize : partitionSizeFor(static_cast<uint64_t>(maxBlockSize));
        const uint64_t count = (length + size - 1) / size;
        // Rebuilds only when the delay line lacks slots; a shorter response runs in the larger
        // one. Example: P 128, 4 slots: a 600-sample response needs 5 and rebuilds, a 300-sample
        // one needs 3 and does not.
        if (!storage || count > slots) commit(prepare(size, count));
        // Nothing below throws.
        transformResponse(length, *samples);
        restartTails();
    }
    // The outgoing response becomes the spare for the next install.
    if (samples != impulseResponse) spareResponse = std::move(impulseResponse);
    impulseResponse = std::move(samples);
    irLength = length;
}

void Convolver::setMaxBlockSize(int64_t n) {
    // In these cases nothing is built here; n only goes to the base class, and without a response
    // propertyChanged builds later.
    if (n <= 0 || n <= maxBlockSize || n > MaxBufferSamples || irLength == 0) {
        SingleOutputFilter::setMaxBlockSize(n);
        return;
    }
    const uint64_t size = partitionSizeFor(static_cast<uint64_t>(n));
    // The same P needs no rebuild: for instance any n up to 64 while P is 64.
    if (storage && size == partitionSize) {
        SingleOutputFilter::setMaxBlockSize(n);
        return;
    }
    // Everything for the larger blocks first: a failure leaves the old block size in force.
    std::unique_ptr<Storage> built = prepare(size, (irLength + size - 1) / size);
    // If the base class throws, built is discarded and the old storage stays.
    SingleOutputFilter::setMaxBlockSize(n);
    commit(std::move(built));
    // Response spectra and tails are recomputed for the new P from the stored copy.
    transformResponse(irLength, *impulseResponse);
    restartTails();
}

void Convolver::frameStep(const scalar* input, scalar* out, uint64_t n) {
    const uint64_t size = partitionSize;
    scalar* window = storage->window.get();
    // The new samples follow those of this frame so far in the upper half; the lower half already
    // holds the previous frame.
    if (input != nullptr)
        std::memcpy(window + size + fill, input, n * sizeof(scalar));
    else
        zero(window + size + fill, n);
    const scalar* written = window + size + fill;
    // The ring write wraps in two copies. Example: recentSize 10, recentEnd 8, n 4 writes 2
    // samples at 8..9 and 2 at 0..1, leaving recentEnd 2.
    const uint64_t first = std::min(n, recentSize - recentEnd);
    std::memcpy(storage->recent.get() + recentEnd, written, first * sizeof(scalar));
    std::memcpy(storage->recent.get(), written + first, (n - first) * sizeof(scalar));
    recentEnd = (recentEnd + n) % recentSize;
    fill += n;

    // The next frame's tail, in step with the samples of this one.
    const uint64_t nextSlot = (currentSlot + 1) % slots;
    // With K <= 2 the next tail needs only term 1, added when the frame completes.
    if (partitions > 2) {
        // The K - 2 terms 2..K-1 are spread in proportion to fill, rounded up, so the frame's last
        // sample brings due to K - 2. Example: K 6, P 64: fill 16 gives 1, fill 64 gives 4.
        const uint64_t due = ((partitions - 2) * fill + size - 1) / size;
        addTerms(storage->nextTail.get(), nextSlot, 2 + nextTerms, 2 + due);
        nextTerms = due;
    }

    scalar* spectrum = storage->inputSpectra.get() + currentSlot * stride;
    // The window is transformed again for every piece, so this slot's spectrum is rewritten until
    // the frame completes.
    storage->transform.forward(window, spectrum);
    RealTransform::multiplyAdd(storage->responseSpectra.get(), spectrum, storage->tail.get(), storage->product.get(),
                               stride / 2);
    storage->transform.backward(storage->product.get(), storage->samples.get());
    // fill already includes n, so this piece's output lies at P + fill - n up to P + fill, the
    // positions just written.
    std::memcpy(out, storage->samples.get() + size + fill - n, n * sizeof(scalar));
    // Forward and backward together scale by 2P.
    cblas_sscal(static_cast<int>(n), 1.0f / static_cast<scalar>(2 * size), out, 1);

    if (fill < size) return;
    // The frame is complete: its spectrum stays in the delay line.
    if (partitions > 1) addTerms(storage->nextTail.get(), nextSlot, 1, 2);
    // A swap instead of a copy: the finished next tail becomes current, and the old array is
    // reused once zeroed.
    std::swap(storage->tail, storage->nextTail);
    zero(storage->nextTail.get(), stride);
    nextTerms = 0;
    // The current frame becomes the lower half of the next window.
    std::memcpy(window, window + size, size * sizeof(scalar));
    zero(window + size, size);
    currentSlot = nextSlot;
    fill = 0;
}

void Convolver::blockStep(const scalar* input, uint64_t n) {
    if (n == 0) return;
    // A larger block would write past the M samples the output buffer holds.
    if (n > static_cast<uint64_t>(maxBlockSize))
        throw QELException("Convolver: Block of " + toString(static_cast<unsigned long long>(n)) +
                           " samples exceeds maxBlockSize " + toString(static_cast<long long>(maxBlockSize)));
    scalar* out = outputBuffer.data();
    // Silence until a response and a block size are both known.
    if (!storage || partitions == 0) {
        zero(out, n);
        return;
    }
    // A block that crosses a frame boundary runs in two pieces.
    for (uint64_t done = 0; done < n;) {
        // Example: P 64, fill 40, n 50 runs 24 samples to finish the frame, then 26 into the next.
        const uint64_t piece = std::min(n - done, partitionSize - fill);
        frameStep(input != nullptr ? input + done : nullptr, out + done, piece);
        done += piece;
    }
}

void Convolver::process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) {
    // An empty input list runs as silence.
    blockStep(inputs.empty() ? nullptr : inputs[0], framesPerBuffer);
}

void Convolver::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outs,
                        uint64_t framesPerBuffer) {
    blockStep(inputs.empty() ? nullptr : inputs[0], framesPerBuffer);
    // When the caller's output is the own buffer the copy is skipped; memmove allows any other
    // overlap.
    if (framesPerBuffer > 0 && outs[0] != outputBuffer.data())
        std::memmove(outs[0], outputBuffer.data(), static_cast<size_t>(framesPerBuffer) * sizeof(scalar));
}

void Convolver::samplingRateChanged(float) { reset(); }

// Empties the history: delay line, window, tails and recent ring. The response spectra,
// currentSlot and recentEnd are kept.
void Convolver::reset() {
    if (!storage) return;
    zero(storage->inputSpectra.get(), slots * stride);
    zero(storage->window.get(), 2 * partitionSize);
    zero(storage->tail.get(), stride);
    zero(storage->nextTail.get(), stride);
    zero(storage->recent.get(), recentSize);
    fill = 0;
    nextTerms = 0;
}

std::shared_ptr<ElementMeta> Convolver::getMeta() const { return BasicFilterMeta::of<Convolver>(); }

} // namespace qel
