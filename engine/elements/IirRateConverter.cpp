/*
 * Holds what the IIR decimator and interpolator share. init reads and checks every property and
 * then builds a cascade of equal sections. Each sampling-rate change recomputes the design
 * frequency through the subclass and designs one low-pass filter, whose A and B go to every
 * section. The vector process overload runs the subclass's block routine and copies outputsFor(n)
 * samples out, while runSections passes a block through the sections in order. Changing Factor
 * also resets the graph multiplier and asks the context for a rate update.
 */
#include "engine/elements/IirRateConverter.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/DSPContext.h"
#include "engine/core/Graph.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/Util.h"
#include "engine/elements/BiQuad.h"
#include "engine/elements/Iir.h"
#include "engine/elements/IirDesign.h"
#include "engine/elements/IirDesignContext.h"

namespace qel {

IirRateConverter::IirRateConverter(std::string name, std::string section, std::string range)
    : WholeBlockFilter(name), chain(1, nullptr), className(std::move(name)), sectionName(std::move(section)),
      relativeCornerRange(std::move(range)) {}

IirRateConverter::~IirRateConverter() = default;

void IirRateConverter::propertyChanged(const std::string& propertyName, scalar value) {
    if (propertyName == "Factor") {
        // The factor the element runs with and the multiplier the graph
        // announces must be the same number, or the graphs downstream read a
        // different count of samples than the element writes.
        const double rounded = std::floor(static_cast<double>(value) + 0.5);
        if (!(rounded >= 1.0))
            throw InvalidArgumentException(prefix() + "Factor must be greater than 0. Factor=" + toString(value));
        if (rounded > static_cast<double>(INT32_MAX))
            throw InvalidArgumentException(prefix() + "Invalid factor " + toString(value));
        factor = static_cast<int32_t>(rounded);
        // Before init there is no context, so only the factor is stored.
        if (context != nullptr) {
            if (Graph* graph = context->getGraph()) graph->setMultiplier(graphMultiplier());
            context->requestRateUpdate();
        }
    } else if (propertyName == "Off") {
        const bool wasOff = off;
        // Off is read as a threshold: only values above 0.5 switch the element off.
        off = value > 0.5f;
        // Whether it missed work while unheard depends on the switch.
        if (context != nullptr && wasOff != off) context->requestLivenessUpdate();
    } else {
        throw InvalidArgumentException(prefix() + "Unknown property " + propertyName);
    }
}

void IirRateConverter::init(const std::string& elementName, const PropertyMap& elementProperties,
                            const std::shared_ptr<DSPContext>& elementContext) {
    context = elementContext.get();

    // Everything is read before anything is kept, so a refused description
    // leaves the element as it was.
    float corner = -1.0f;
    // Starts from the current fields, so a description with CornerFrequency keeps the old relative
    // corner, and RBJ keeps the old order.
    float relative = relativeCornerFrequency;
    bool given = false;
    auto found = elementProperties.find("CornerFrequency");
    if (found != elementProperties.end()) {
        corner = Util::floatConverter(found->second);
        if (!(corner > 0.0f))
            throw InvalidArgumentException(prefix() + "cornerFrequency must be greater than 0. CornerFrequency=" +
                                           toString(corner));
        given = true;
    } else {
        // CornerFrequency wins when both are present; RelativeCornerFrequency is read only when it
        // is absent.
        found = elementProperties.find("RelativeCornerFrequency");
        if (found == elementProperties.end())
            throw QELException(prefix() + "Either RelativeCornerFrequency or CornerFrequency must be defined");
        relative = Util::floatConverter(found->second);
        if (!(relative > 0.0f && relative < 0.5f))
            throw InvalidArgumentException(prefix() + "Invalid relative corner frequency. RelativeCornerFrequency must be " +
                                           relativeCornerRange + " (0.0, 0.5). RelativeCornerFrequency=" +
                                           toString(relative));
    }

    found = elementProperties.find("Type");
    if (found == elementProperties.end()) throw QELException(prefix() + "Type must be specified");
    filterdesign::Options family;
    if (found->second == "BiQuad") family = filterdesign::RBJ;
    else if (found->second == "Bessel") family = filterdesign::BESSEL;
    else if (found->second == "Butterworth") family = filterdesign::BUTTERWORTH;
    else throw InvalidArgumentException(prefix() + "Unknown Type: " + found->second);

    int32_t filterOrder = order;
    // RBJ sections are always biquads, so Order is neither required nor read for them.
    if (family != filterdesign::RBJ) {
        found = elementProperties.find("Order");
        if (found == elementProperties.end()) throw QELException(prefix() + "Order must be specified");
        filterOrder = Util::intConverter(found->second);
        if (filterOrder <= 0)
            throw InvalidArgumentException(prefix() + "Order must be greater than zero. Order=" + toString(filterOrder));
    }

    found = elementProperties.find("Factor");
    if (found == elementProperties.end()) throw QELException(prefix() + "Factor must be specified");
    const int32_t rateFactor = Util::intConverter(found->second);
    if (rateFactor <= 0)
        throw InvalidArgumentException(prefix() + "Factor must be greater than 0. Factor=" + toString(rateFactor));
    // The factor may not exceed MaxBufferSamples, the engine's buffer bound.
    if (rateFactor > MaxBufferSamples) throw QELException(prefix() + "Invalid factor " + toString(rateFactor));

    int32_t stages = 1;
    found = elementProperties.find("Cascade");
    if (found != elementProperties.end()) {
        stages = Util::intConverter(found->second);
        // Cascade is optional, and an absent one means a single stage, so an explicit value must
        // be at least 2.
        if (stages <= 1)
            throw InvalidArgumentException(prefix() + "Cascade must be greater than 1. Cascade=" + toString(stages));
        // Every stage is an element of its own with its own buffers.
        if (stages > maxCascade) throw InvalidArgumentException(prefix() + "Invalid Cascade " + toString(stages));
    }

    cornerFrequency = corner;
    cornerGiven = given;
    relativeCornerFrequency = relative;
    type = family;
    order = filterOrder;
    factor = rateFactor;
    cascade = stages;
    // The sections are built from the type, order and cascade just stored, before Filter::init
    // runs with the element's properties.
    buildSections(elementContext);
    Filter::init(elementName, elementProperties, elementContext);
}

void IirRateConverter::buildSections(const std::shared_ptr<DSPContext>& elementContext) {
    sections.resize(static_cast<size_t>(cascade));
    for (int32_t i = 0; i < cascade; ++i) {
        std::shared_ptr<Filter> section;
        // Order 2 uses a biquad whatever the family; any other Bessel or Butterworth order uses an
        // Iir that is told its order before init.
        if (type != filterdesign::RBJ && order != 2) {
            section = std::make_shared<Iir>();
            section->propertyChanged("Order", static_cast<scalar>(order));
        } else {
            section = std::make_shared<BiQuad>();
        }
        // Each section is named sectionName followed by its index, for example "decimation filter
        // 0".
        section->init(sectionName + toString(i), elementContext);
        // A second init must not leave the new sections without buffers
        // while the element believes it was already sized.
        if (sectionBlockSize() > 0) section->setMaxBlockSize(sectionBlockSize());
        sections[static_cast<size_t>(i)] = section;
    }
}

void IirRateConverter::init(const std::string&, const std::shared_ptr<DSPContext>&) {
    throw OperationNotSupportedException::of(prefix(), "init(const std::string &name, std::shared_ptr<DSPContext> &context)");
}

void IirRateConverter::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outs,
                               uint64_t framesPerBuffer) {
    // Off returns before the block routine runs, so outs[0] is left untouched.
    if (off) return;
    process(inputs, framesPerBuffer);
    // Each direction's block routine leaves its result at getOutputs()[0]. Only outputsFor(n)
    // samples of it are copied, so outs[0] needs room for that many.
    const scalar* own = getOutputs().at(0);
    std::copy(own, own + outputsFor(framesPerBuffer), outs[0]);
}

void IirRateConverter::process(const scalar*, scalar*, uint64_t) {
    throw OperationNotSupportedException::of(prefix(), "process(const scalar* in, scalar* out, size_t framesPerBuffer)");
}

scalar* IirRateConverter::process(scalar*, uint64_t) {
    throw OperationNotSupportedException::of(prefix(), "process(scalar* in, size_t framesPerBuffer)");
}

scalar IirRateConverter::process(scalar) {
    throw OperationNotSupportedException::of(prefix(), "process(scalar in)");
}

void IirRateConverter::samplingRateChanged(float samplingRate) {
    designFrequency = computeDesignFrequency(samplingRate);
    redesign();
}

void IirRateConverter::redesign() {
    // A corner at or above the sections' Nyquist frequency cannot be designed;
    // the sections keep what they have.
    if (!(designFrequency < 0.5f)) return;
    if (type == filterdesign::RBJ) throw InvalidArgumentException(prefix() + "BiQuads are not yet supported!");

    // Always a low-pass design, so fc2 and ripple are passed as zero: LOW_PASS ignores fc2, and
    // neither family here is Chebyshev. A design frequency of 0 or below is refused by the
    // record's constructor.
    auto record = std::make_shared<filterdesign::IirDesignContext>(
        type, filterdesign::LOW_PASS, static_cast<size_t>(order), static_cast<double>(designFrequency), 0.0, 0.0);
    if (type == filterdesign::BESSEL) record->options.set(filterdesign::MATCHED_Z);
    dsp::iir_design(record);
    // Every section gets the same A and B, so the cascade's response is the designed one
    // multiplied by itself cascade times. For example, three stages of an order-4 design give an
    // order-12 slope.
    for (const std::shared_ptr<Filter>& section : sections) {
        section->propertyChanged("A", record->A);
        section->propertyChanged("B", record->B);
    }
    // designed runs last so that a subclass can adjust coefficients after every section has
    // received them.
    designed(*record);
}

void IirRateConverter::designed(filterdesign::IirDesignContext&) {}

const scalar* IirRateConverter::runSections(const scalar* input, uint64_t n) {
    // chain is a member reused for every block, so passing a one-entry input list allocates
    // nothing. Each section's first output becomes the next section's input.
    chain[0] = input;
    for (const std::shared_ptr<Filter>& section : sections) {
        section->process(chain, n);
        chain[0] = section->getOutputs().at(0);
    }
    return chain[0];
}

scalar* IirRateConverter::getOutput(int32_t index) {
    if (index != 0) throw InvalidArgumentException(prefix() + "Invalid output index: " + toString(index));
    return getOutputs().at(0);
}

void IirRateConverter::fitMaxBlockSize(int64_t n) {
    // The sections took the new size as one they already had room for.
    Filter::fitMaxBlockSize(n);
    // The sections are fitted to sectionBlockSize rather than to n, because a subclass may count
    // that size in output samples.
    for (const std::shared_ptr<Filter>& section : sections) section->fitMaxBlockSize(sectionBlockSize());
}

void IirRateConverter::reset() {
    for (const std::shared_ptr<Filter>& section : sections) section->reset();
}

bool IirRateConverter::isSwitchedOff() const { return off; }

} // namespace qel
