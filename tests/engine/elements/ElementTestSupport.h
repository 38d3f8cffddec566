#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "engine/core/DSPContext.h"
#include "engine/kernels/InstructionSet.h"
#include "tests/engine/ExceptionTestSupport.h"

namespace elemtest {

using enginetest::throwsExactly;

// An element keeps a plain pointer to its context, which in a graph owns the
// element and outlives it; a switch reaches the driver through it when it
// moves. Here every context lives as long as the test program, so an element
// made with one never points at a freed context.
inline std::shared_ptr<qel::DSPContext> context() {
    static std::vector<std::shared_ptr<qel::DSPContext>> kept;
    kept.push_back(std::make_shared<qel::DSPContext>());
    return kept.back();
}

// A table or a response handed to an element as a property value is one shared vector.
inline std::shared_ptr<std::vector<float>> sharedValues(std::vector<float> values) {
    return std::make_shared<std::vector<float>>(std::move(values));
}

// Runs the kernels at most at one instruction set level and puts the old one back.
class LevelScope {
public:
    explicit LevelScope(qel::InstructionSet::Level level) : before(qel::InstructionSet::limit(level)) {}
    ~LevelScope() { qel::InstructionSet::limit(before); }
    LevelScope(const LevelScope&) = delete;
    LevelScope& operator=(const LevelScope&) = delete;

private:
    qel::InstructionSet::Level before;
};

// The levels this processor can run, plain first.
inline std::vector<qel::InstructionSet::Level> levelsHere() {
    std::vector<qel::InstructionSet::Level> levels;
    for (auto level : {qel::InstructionSet::Plain, qel::InstructionSet::Avx2, qel::InstructionSet::Avx512})
        if (level <= qel::InstructionSet::supported()) levels.push_back(level);
    return levels;
}

} // namespace elemtest
