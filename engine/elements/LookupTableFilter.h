#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SingleOutputFilter.h"
#include "engine/kernels/TwinChainKernel.h"

namespace qel {

// Memoryless waveshaper: the input is looked up in a table of output values
// sampled every DeltaV from VinMin, with linear interpolation between entries
// and clamping outside the table. The whole first interval gives the first
// entry. The table may be shared with other holders (the processor installs
// one table into both channels).
//
// Threading: init, propertiesChanged and propertyChanged on the main thread
// or between blocks; process and iterate on the audio thread. Processing
// neither allocates nor divides.
class LookupTableFilter : public SingleOutputFilter, public TwinChainKernel {
public:
    using SingleOutputFilter::init;
    using SingleOutputFilter::process;
    using SingleOutputFilter::propertyChanged;

    LookupTableFilter();
    ~LookupTableFilter() override;

    // Stores whichever of "VinMin", "VinMax", "DeltaV" are present; "Vout"
    // text rewrites the current table in place (any size), for every holder.
    void propertiesChanged(const PropertyMap& properties) override;
    // "Vout": takes shared ownership of a non-empty table; once a table exists
    // the new one must have the same size.
    void propertyChanged(const std::string& name, const std::shared_ptr<std::vector<scalar>>& values) override;

    // An empty map reads nothing; otherwise VinMin, VinMax and DeltaV (> 0)
    // are required and Vout is optional.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;

    // Block lookup; in and out may be the same buffer.
    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;
    // Not used by the engine: computes nothing and returns null.
    scalar* process(scalar* in, uint64_t framesPerBuffer) override;
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;
    scalar process(scalar in) override;
    const void* kernelKind() const override { return &kind; }
    // Memoryless: any pieces of a block give what the whole block gives,
    // once there is a table.
    bool processesInPieces() const override;
    void processPiece(const scalar* in, uint64_t from, uint64_t to) override;
    scalar* pieceOutput() const override;
    // The table's shaping, for kernels that fold it into their own loops:
    // false (shape untouched) for a table of fewer than three entries.
    bool tableShape(TableShape& shape) const override;

    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                    int32_t iteration) override;

    std::shared_ptr<ElementMeta> getMeta() const override;

    // Drops the flat runs at both ends of the table, keeping one entry of each,
    // and moves VinMin and VinMax accordingly.
    void trimTable();

    float getVinMin() const { return vinMin; }
    float getVinMax() const { return vinMax; }
    float getDeltaV() const { return deltaV; }
    float getReciprocal() const { return reciprocal; }
    const std::shared_ptr<std::vector<scalar>>& getTable() const { return table; }

private:
    scalar lookup(scalar x) const;
    void requireTable() const;

    float vinMin = 0.0f;
    float vinMax = 0.0f;
    float reciprocal = 0.0f;
    float deltaV = 0.0f;
    std::shared_ptr<std::vector<scalar>> table;
    static constexpr char kind = 0;
};

} // namespace qel
