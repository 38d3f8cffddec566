/*
 * Provides the shared body of the order-N direct-form sections: checked updates of the A and B
 * coefficient sets, then block, per-sample and single-sample processing over one DirectFormState,
 * then the Iterative method's trial steps. The block and single-sample paths both run state.step.
 * The per-sample path consults the properties handler before each sample. The Iterative method
 * splits each output into a partial sum, computed once per sample, and b0 times the trial input,
 * and commits the histories only in endIteration.
 */
#include "engine/elements/DirectFormSection.h"

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/PropertiesHandler.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"

namespace qel {

namespace {
std::string countText(size_t count) { return toString(static_cast<unsigned long>(count)); }

// A null vector counts as zero values, so a size message always carries a number.
std::string countText(const std::shared_ptr<std::vector<scalar>>& values) { return countText(values ? values->size() : 0); }
} // namespace

template <int N>
DirectFormSection<N>::DirectFormSection(std::string className) : SingleOutputFilter(std::move(className)) {}

template <int N>
DirectFormSection<N>::~DirectFormSection() = default;

template <int N>
const std::string& DirectFormSection<N>::requiredProperty(const char* key) const {
    return RequiredProperty::read(properties, key, {.typeName = getClassName(), .name = name});
}

template <int N>
std::vector<scalar> DirectFormSection<N>::requiredCoefficients(const char* key, size_t count) const {
    const std::string& text = requiredProperty(key);
    auto values = std::make_shared<std::vector<scalar>>();
    Util::splitToFloats(text, "|", values);
    // The split must yield exactly count values: with count 3, the text "1|0.5" yields two values
    // and throws, quoting the text.
    if (values->size() != count)
        throw InvalidArgumentException("Invalid number of values for " + std::string(key) + " (" + text +
                                       "). Expected " + countText(count) + ". " + getClassName() + " name=" + name);
    return *values;
}

template <int N>
void DirectFormSection<N>::propertyChanged(const std::string& propertyName,
                                          const std::shared_ptr<std::vector<scalar>>& values) {
    if (propertyName == "A") {
        // Sizes are checked before anything is copied, so a rejected call leaves every coefficient
        // as it was; for N = 2, A needs 2 values and B needs 3.
        if (!values || values->size() != static_cast<size_t>(N))
            throw InvalidArgumentException(prefix() + "Invalid number of A values " + countText(values));
        for (int k = 0; k < N; ++k) state.a[k] = (*values)[k];
    } else if (propertyName == "B") {
        if (!values || values->size() != static_cast<size_t>(N + 1))
            throw InvalidArgumentException(prefix() + "Invalid number of B values " + countText(values));
        for (int k = 0; k <= N; ++k) state.b[k] = (*values)[k];
    } else {
        throw InvalidArgumentException(prefix() + "Unknown property " + propertyName);
    }
}

template <int N>
void DirectFormSection<N>::process(const scalar* in, scalar* out, uint64_t n) {
    if (n == 0 || in == nullptr || out == nullptr) return;
    // The state lives in a local copy over the block, so the compiler keeps
    // it in registers: the recursion then never waits for a sample to travel
    // through memory.
    DirectFormState<N> local = state;
    // Each sample takes the same step as process(scalar), which keeps block results bit-identical
    // to sample-by-sample results.
    for (uint64_t i = 0; i < n; ++i) out[i] = local.step(in[i]);
    // Hands the advanced history of the local copy back to the member state.
    state.takeHistory(local);
}

template <int N>
void DirectFormSection<N>::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outs,
                                   uint64_t n) {
    // With a per-sample handler, calculate gets the input and the last output y1 before every
    // sample, so whatever it changes acts on that same sample; the step itself then runs through
    // process(scalar).
    if (propertiesHandler && propertiesHandler->calculatesPerSample()) {
        const scalar* in = inputs[0];
        scalar* out = outs[0];
        // As on the block path: an unconnected input or a missing buffer changes nothing.
        if (in == nullptr || out == nullptr) return;
        for (uint64_t i = 0; i < n; ++i) {
            propertiesHandler->calculate(in[i], state.yHistory[0]);
            out[i] = process(in[i]);
        }
        return;
    }
    // inputs[0] and outs[0] are read unchecked, so both vectors must hold at least one entry.
    process(inputs[0], outs[0], n);
}

template <int N>
scalar DirectFormSection<N>::process(scalar in) {
    return state.step(in);
}

template <int N>
scalar* DirectFormSection<N>::chainOutput() const {
    // Returning null keeps a per-sample section out of chains, whose kernel would step the state
    // without calling the handler.
    if (outputs.empty() || (propertiesHandler && propertiesHandler->calculatesPerSample())) return nullptr;
    return outputs[0];
}

template <int N>
void DirectFormSection<N>::updatePartialSum() {
    // Sums every term but b0 x. For N = 2 this gives t = b2 x2 + b1 x1, then t - a1 y1, then
    // partialSum = t - a2 y2. For N = 1 the loop is skipped and the result is b1 x1 - a1 y1.
    const DirectFormState<N>& s = state;
    scalar t;
    if constexpr (N == 1) {
        t = s.b[1] * s.xHistory[0];
    } else {
        t = s.b[2] * s.xHistory[1] + s.b[1] * s.xHistory[0];
        for (int k = 3; k <= N; ++k) t = t + s.b[k] * s.xHistory[k - 1];
    }
    for (int k = 1; k < N; ++k) t = t - s.a[k - 1] * s.yHistory[k - 1];
    partialSum = t - s.a[N - 1] * s.yHistory[N - 1];
}

template <int N>
scalar* DirectFormSection<N>::trialStep(const std::shared_ptr<std::vector<scalar>>& inputs) {
    trialInput = firstInput(inputs);
    trialOutputs[0] = state.b[0] * trialInput + partialSum;
    return trialOutputs.data();
}

template <int N>
scalar* DirectFormSection<N>::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t,
                                      int32_t iteration) {
    // The histories stay fixed until endIteration, so the partial sum from iteration 0 holds for
    // every later iteration of the sample; only the trial input changes.
    if (iteration == 0) updatePartialSum();
    return trialStep(inputs);
}

template <int N>
void DirectFormSection<N>::endIteration(int32_t sampleIndex) {
    // Commits the last trial input and output, so the base call runs with the histories already
    // advanced.
    state.push(trialInput, trialOutputs[0]);
    SingleOutputFilter::endIteration(sampleIndex);
}

template <int N>
void DirectFormSection<N>::clearState() {
    // The partial sum is left alone because iterate recomputes it at iteration 0 of the next
    // sample.
    trialInput = 0.0f;
    state.clearHistory();
}

template <int N>
void DirectFormSection<N>::reset() {
    clearState();
}

template <int N>
void DirectFormSection<N>::setCoefficients(const scalar* newA, const scalar* newB) {
    if (newA == nullptr) throw QELException(prefix() + "a cannot be null");
    // Exactly N values are read from a and N + 1 from b, so callers must supply that many.
    for (int k = 0; k < N; ++k) state.a[k] = newA[k];
    if (newB == nullptr) throw QELException(prefix() + "b cannot be null");
    for (int k = 0; k <= N; ++k) state.b[k] = newB[k];
}

// Orders 1 to 3 are compiled here; the header's extern declarations keep other units from
// instantiating them.
template class DirectFormSection<1>;
template class DirectFormSection<2>;
template class DirectFormSection<3>;

} // namespace qel
