#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class MNAContext;

// Tells, once a circuit's context is initialised, whether the system a
// solver works on has no unique solution, and what it involves: an op-amp
// whose inputs share a node or sit across a source, two op-amps on one
// input pair, an amplifier loop of gain 1, a node that nothing ties to
// ground. Such a system fails or drifts on every sample whatever the
// solver, so the circuit refuses it at init.
//
// Nodes that float are found from the circuit's structure (floatingNodes);
// any other dependence by the partial-pivoting LU of the linear matrix A in
// the analysis mode the context is in, whose smallest pivot must stand above
// rounding: n·ε times A's largest entry. A circuit whose A factorises therefore solves as
// it always has. For a solver that factorises A plus the nonlinear
// components' Jacobians, a singular A counts only when it stays singular
// whatever those add: a dependence among the equations, or an undetermined
// unknown, that no row or column a nonlinear component stamps reaches.
//
// Threading: the thread that initialises the circuit; allocates.
class SingularSystem {
public:
    // Nothing for a system that can be solved; otherwise what it involves,
    // as "X1, B1, node n2" (the components whose equations depend on each
    // other or whose currents are undetermined, and the nodes whose
    // equations or voltages are), possibly empty when the dependence cannot
    // be told apart from rounding.
    static std::optional<std::string> describe(MNAContext& context, bool linearMatrixOnly);

    // The ordinary nodes (their unknowns' indices, in order) that no
    // conductive path ties to ground or to a node whose voltage is imposed:
    // their equations sum to zero, whatever the values. Paths are
    // conductances, sources and amplifier outputs, the shunts the context
    // holds, capacitors when transient, and the tubes (every pair of a
    // nonlinear component's nodes) when tubesConduct.
    static std::vector<int32_t> floatingNodes(MNAContext& context, bool transient, bool tubesConduct);
    // "node a, node b" for the unknowns given (at most a few names).
    static std::string nodeNames(MNAContext& context, const std::vector<int32_t>& unknowns);
    // Every unknown's name: "node a" for a node's voltage, the component's
    // name for a branch current.
    static std::vector<std::string> unknownNames(MNAContext& context);

    // Where A factorises but its smallest pivot is lost in rounding: its
    // conductances span more than double precision separates. Then the
    // largest and the smallest, with their components, as "from 1e+09 S
    // (RW) to 1e-09 S (RG)"; otherwise nothing.
    static std::optional<std::string> conductanceSpan(MNAContext& context);
    // The share of its solutions' scale that rounding alone leaves
    // uncertain in the linear matrix A: ε times A's largest entry over the
    // smallest pivot of its partial-pivoting LU (a wire of a nano-ohm beside
    // a plate resistor of 100 kΩ: about 2·10^-2). 0 where A does not
    // factorise (what only tubes hold) or has no entries.
    static double roundingShare(MNAContext& context);
    // The largest and the smallest conductance, as conductanceSpan names
    // them, whether or not a pivot is lost; nothing without conductances.
    static std::optional<std::string> conductanceRange(MNAContext& context);
};

} // namespace qel
