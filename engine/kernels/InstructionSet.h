#pragma once

namespace qel {

// The widest vector instructions the engine's kernels may use: what this
// processor offers, lowered by hand to try the narrower paths on the same
// machine. Every kernel gives the same bits on every level; a level only
// changes how many lanes run at once.
//
// Threading: level() is one relaxed atomic load, safe on the audio thread;
// limit() between blocks (tests and benchmarks).
class InstructionSet {
public:
    enum Level { Plain = 0, Avx2 = 1, Avx512 = 2 };

    InstructionSet() = delete;

    // What the processor supports (AVX-512 counts with F, DQ, BW and VL).
    static Level supported();
    // The level the kernels use: supported() unless limited.
    static Level level();
    // Uses at most `ceiling` from now on (never more than supported());
    // returns the level in use before.
    static Level limit(Level ceiling);
};

} // namespace qel
