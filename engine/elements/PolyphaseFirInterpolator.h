#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SingleOutputFilter.h"
#include "engine/core/WholeBlockFilter.h"

namespace qel {

// Raises the rate by an integer "Factor": every input sample gives Factor
// outputs of an FIR low-pass with the Order + 1 taps "B", split into Factor
// polyphase branches:
//   y[i·Factor + j] = Σ_k B[k·Factor + j]·x[i − k],  j = 0 … Factor − 1.
// No gain is applied: for unity pass-band gain the taps sum to Factor.
//
// The branch table holds the branches phase Factor − 1 first, each reversed,
// so every phase is one dot product with the same oldest-first input window.
// After a change of "Order" or "Factor" the table may no longer fit the new
// branch layout; until "B" is set again for the current factor the element
// outputs silence (it keeps carrying its input history).
//
// setMaxBlockSize counts input samples; maxBlockSize (and the output buffer)
// counts output samples, the largest input block times Factor.
//
// Threading: init, setMaxBlockSize, reset and samplingRateChanged run while no
// block is processed; process on the audio thread; propertyChanged between
// blocks (audio thread) or while the driver is idle. A "Factor" change only
// requests the rate update that the driver applies before the next block.
// process allocates nothing.
class PolyphaseFirInterpolator : public WholeBlockFilter<SingleOutputFilter> {
public:
    PolyphaseFirInterpolator();

    using SingleOutputFilter::init;
    using SingleOutputFilter::process;
    using SingleOutputFilter::propertyChanged;

    // "Off" (optional), "Order" and "Factor" (required, > 0), "B" (optional).
    // The graph's multiplier is not touched here.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    // "B": setCoefficients.
    void propertyChanged(const std::string& name, const std::shared_ptr<std::vector<scalar>>& values) override;
    // "Order" and "Factor" (rounded, halves away from zero), "Off" (> 0.5 is on).
    void propertyChanged(const std::string& name, scalar value) override;

    // Writes framesPerBuffer × Factor samples.
    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;
    // Into the own output buffer, which is returned.
    scalar* process(scalar* in, uint64_t framesPerBuffer) override;
    // Not supported (OperationNotSupportedException).
    scalar process(scalar in) override;

    // n input samples; needs the factor. Buffers only grow with n.
    void setMaxBlockSize(int64_t n) override;
    void checkMaxBlockSize(int64_t n) const override;
    // n input samples; the history keeps the samples the branches carry.
    void fitMaxBlockSize(int64_t n) override;
    std::shared_ptr<ElementMeta> getMeta() const override;
    // Clears the history only.
    void reset() override;
    // "Off" is set: frozen, history kept.
    bool isSwitchedOff() const override;

    virtual int64_t getOrder() const;
    virtual int32_t getFactor() const;

    void setOrder(int32_t order);
    // f >= 1; sets the graph's multiplier to f, requests a rate update and
    // resizes the buffers for the new branch length. A new "B" must follow.
    void setFactor(int32_t f);
    // Exactly Order + 1 values, else QELException; rebuilds the branch table.
    void setCoefficients(const std::vector<scalar>& b);

protected:
    bool off = false;
    // Order + 1; 0 until an order is set.
    int32_t tapCount = 0;
    int32_t factor = 0;
    // Taps per branch, ceil(tapCount / factor).
    int32_t branchLength = 0;
    int64_t largestInputBlock = 0;
    // factor × branchLength entries; see the class comment.
    std::vector<scalar> branchTable;

private:
    void updateBranchLength();
    // Refuses a factor whose output block, for input blocks of inputBlock
    // samples, would pass the engine's buffer bound.
    void checkOutputSize(int64_t f, int64_t inputBlock) const;
    // History to maxBlockSize + branchLength − 1 samples, output to
    // maxBlockSize samples; added entries are 0, kept entries keep their values.
    void resizeBuffers();
    // True when the branch table was built for the current factor and branch length.
    bool tableMatches() const;

    // The factor and branch length the branch table was built for.
    int32_t tableFactor = 0;
    int32_t tableBranchLength = 0;
    // branchLength − 1 carried inputs, oldest first, then room for a block.
    std::vector<scalar> history;
    // branchTable rearranged for several branches per pass (see setCoefficients).
    std::vector<scalar> interleavedTable;
};

} // namespace qel
