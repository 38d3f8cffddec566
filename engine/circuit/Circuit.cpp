#include "engine/circuit/Circuit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/circuit/Analysis.h"
#include "engine/circuit/MNAContext.h"
#include "engine/circuit/SingularSystem.h"
#include "engine/circuit/Solver.h"
#include "engine/circuit/VoltageInputSource.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"
#include "engine/io/Logger.h"

namespace qel {

namespace {

// Throws when the system the solver would work on, in the context's present
// analysis mode, has no unique solution. `equations` names the system.
void refuseSingularSystem(MNAContext& context, const Solver& solver, const std::string& equations,
                          const std::string& graphName) {
    const std::optional<std::string> involved = SingularSystem::describe(context, solver.solvesWithLinearMatrix());
    if (!involved) return;
    throw QELException("Circuit: " + equations + " have no unique solution (the system is singular)" +
                       (involved->empty() ? std::string() : "; they involve " + *involved) +
                       ". Graph name=" + graphName);
}

// Whether a graph property name is a Bypass switch: its first piece, cut at
// "_" with empty pieces dropped, as Graph reads it.
bool isBypassSwitch(const std::string& propertyName) {
    const size_t start = propertyName.find_first_not_of('_');
    if (start == std::string::npos) return false;
    const size_t end = propertyName.find('_', start);
    return propertyName.compare(start, end == std::string::npos ? std::string::npos : end - start, "Bypass") == 0;
}

} // namespace

Circuit::Circuit() { type = graph_type::CIRCUIT; }

Circuit::~Circuit() {
    // The solvers hold the context too; they go first, then the context with
    // its components.
    analysis.reset();
    context.reset();
}

std::shared_ptr<Context> Circuit::getContext() { return context; }

void Circuit::setContext(const std::shared_ptr<MNAContext>& mnaContext) { context = mnaContext; }

void Circuit::setAnalysis(std::unique_ptr<Analysis> record) { analysis = std::move(record); }

void Circuit::setOutputs(const std::shared_ptr<NameList>& names) {
    outputNames = names;
    numberOfOutputs = names ? static_cast<int32_t>(names->size()) : 0;
    results.assign(static_cast<size_t>(numberOfOutputs), nullptr);
    outputBuffers.assign(static_cast<size_t>(numberOfOutputs), {});
    // Outputs named after the block size was set still need their buffers.
    if (maxBlockSize != noBlockSize) allocateOutputBuffers();
    if (context) context->setOutputNodes(names);
}

void Circuit::allocateOutputBuffers() {
    for (size_t j = 0; j < outputBuffers.size(); ++j) {
        outputBuffers[j].assign(static_cast<size_t>(maxBlockSize), 0.0f);
        results[j] = outputBuffers[j].data();
    }
}

void Circuit::setMaxBlockSize(int64_t n) {
    if (n <= 0) throw QELException("Graph: Invalid maxBlockSize" + toString(static_cast<long long>(n)));
    const uint64_t size = static_cast<uint64_t>(n);
    if (maxBlockSize != noBlockSize && size <= maxBlockSize) return;
    maxBlockSize = size;
    allocateOutputBuffers();
}

void Circuit::setSamplingRate(float rate) {
    if (!context) return;
    context->setSamplingRate(rate);
    if (initialized) analysis->solver->initMatrix();
}

void Circuit::init() {
    if (!analysis) throw QELException("Analysis is not set for Circuit " + name);
    if (!analysis->solver) throw QELException("Analysis: Solver is not set for Circuit " + name);
    if (!context) throw QELException("Context not set for Circuit " + name);
    // A Bypass set in the description would fail every block.
    if (anyBypass) checkBypassable();

    if (numberOfInputs != 0)
        inputs = std::make_shared<std::vector<scalar>>(static_cast<size_t>(numberOfInputs), 0.0f);
    else
        inputs.reset();

    auto start = [this](int32_t mode) {
        context->setAnalysis(mode);
        context->initialize();
        context->setInputs(inputs);
        bindInputSources();
        x = Eigen::VectorXd::Zero(context->getSolution().size());
    };

    if (analysis->analysisType == analysis_type::AC) {
        if (analysis->initialCondition == initial_condition::Zero) {
            start(analysis_type::AC);
            context->setSolution(x);
        } else if (analysis->initialCondition == initial_condition::OperatingPoint) {
            if (!analysis->dcSolver) throw QELException("DC Solver is not set for Circuit " + name);
            start(analysis_type::DC);
            try {
                analysis->dcSolver->init(context);
            } catch (const QELException&) {
                // A solver that cannot factorise the system says so in LAPACK's terms.
                refuseSingularSystem(*context, *analysis->dcSolver, "the equations of the operating point", name);
                throw;
            }
            analysis->dcSolver->solve(x);
            // A start from a state that cannot be computed must not poison every later sample.
            if (!x.allFinite())
                throw QELException("The operating point of Circuit " + name + " is not finite.");
            if (!isSane(x))
                throw QELException("The operating point of Circuit " + name +
                                   " lies beyond 1e9 V or A: it could not be found.");
            context->setSolution(x);
            context->setAnalysis(analysis_type::AC);
        } else {
            throw QELException("Invalid initial condition for Circuit " + name);
        }
    } else {
        start(analysis_type::DC);
        context->setSolution(x);
    }

    refuseSingularSystem(*context, *analysis->solver, "the equations", name);
    analysis->solver->init(context);
    context->setMatrixChanged(false);
    const std::string kept = "; the sample was dropped and the previous solution kept (later ones are counted only).";
    droppedMessages[solveFailed] = "Circuit " + name + ": a sample could not be solved" + kept;
    droppedMessages[notFinite] = "Circuit " + name + ": a sample's solution was not finite" + kept;
    droppedMessages[outOfRange] = "Circuit " + name + ": a sample's solution lay beyond 1e9 V or A" + kept;
    droppedSamples.store(0, std::memory_order_relaxed);
    const std::string solverType = analysis->solver->getTypeName();
    unconvergedMessage = "Circuit " + name + ": a sample's " + solverType +
                         " solve reached MaxIterations without meeting its tolerances, and its last iterate was "
                         "taken as it stands (later ones are counted only); more iterations" +
                         (solverType == "NewtonRaphson" ? std::string() : " or the NewtonRaphson solver") +
                         " may help.";
    unconvergedSamples.store(0, std::memory_order_relaxed);
    initialized = true;
}

void Circuit::bindInputSources() {
    for (Component* component : context->getComponents())
        if (auto* source = dynamic_cast<VoltageInputSource*>(component)) source->bindInputs(inputs);
}

void Circuit::propertyChanged(const std::string& propertyName, float value) {
    if (propertyName == "Analysis.Solver.MaxIterations") {
        if (!analysis || !analysis->solver)
            throw QELException("Analysis: Solver is not set for Circuit " + name);
        analysis->solver->setProperty("MaxIterations", value);
        return;
    }
    Graph::propertyChanged(propertyName, value);
}

void Circuit::checkControlledProperty(const std::string& propertyName) const {
    if (propertyName == "Analysis.Solver.MaxIterations") {
        if (!analysis || !analysis->solver)
            throw QELException("Analysis: Solver is not set for Circuit " + name);
        analysis->solver->checkProperty("MaxIterations");
        return;
    }
    Graph::checkControlledProperty(propertyName);
    if (isBypassSwitch(propertyName)) checkBypassable();
}

void Circuit::checkBypassable() const {
    if (numberOfInputs != numberOfOutputs)
        throw QELException(
            "Circuit:doBypass: number of inputs does not match the number of outptus. Circuit Name: " + name);
}

void Circuit::updateSolverMatrix() {
    if (!analysis || !analysis->solver) throw QELException("Analysis: Solver is not set for Circuit " + name);
    analysis->solver->initMatrix();
}

void Circuit::process(const std::vector<const scalar*>& in, uint64_t framesPerBuffer) {
    // The output buffers exist only once a block size is set.
    checkBlockSizeSet(framesPerBuffer, "Circuit");
    checkBlockSize(framesPerBuffer, "Circuit");
    process(in, results, framesPerBuffer);
}

void Circuit::doBypass(const std::vector<const scalar*>& in, std::vector<scalar*>& out, uint64_t n) {
    checkBypassable();
    for (size_t j = 0; j < static_cast<size_t>(numberOfOutputs); ++j)
        if (n > 0 && out[j] != in[j]) std::memmove(out[j], in[j], n * sizeof(scalar));
}

void Circuit::doOff(std::vector<scalar*>& out, uint64_t n) {
    for (size_t j = 0; j < static_cast<size_t>(numberOfOutputs); ++j) std::fill(out[j], out[j] + n, 0.0f);
}

bool Circuit::isSane(const Eigen::VectorXd& solution) {
    // A NaN fails the comparison too. Without an early exit the loop needs
    // no branch per entry.
    const double* value = solution.data();
    bool sane = true;
    for (Eigen::Index i = 0; i < solution.size(); ++i) sane &= std::fabs(value[i]) <= solutionLimit;
    return sane;
}

void Circuit::dropSample(DropCause cause) {
    const uint64_t before = droppedSamples.load(std::memory_order_relaxed);
    droppedSamples.store(before + 1, std::memory_order_relaxed);
    if (before == 0) Logger::log(1, droppedMessages[cause].c_str());
}

void Circuit::countUnconverged() {
    const uint64_t before = unconvergedSamples.load(std::memory_order_relaxed);
    unconvergedSamples.store(before + 1, std::memory_order_relaxed);
    if (before == 0) Logger::log(1, unconvergedMessage.c_str());
}

bool Circuit::solveSample() {
    try {
        analysis->solver->solve(x);
    } catch (const QELException&) {
        dropSample(solveFailed);
        return false;
    }
    // A failed solve has left x at the last finite solution: taking it as
    // this sample's would advance the capacitor histories from it twice.
    if (analysis->solver->lastSolveFailed()) {
        dropSample(solveFailed);
        return false;
    }
    // A solver that ran away hands on values that are no result, finite or
    // not: they would reach the outputs and start the next solve.
    if (!isSane(x)) {
        dropSample(x.allFinite() ? outOfRange : notFinite);
        x = context->getSolution();
        return false;
    }
    context->setSolution(x);
    if (analysis->solver->lastSolveUnconverged()) countUnconverged();
    return true;
}

void Circuit::process(const std::vector<const scalar*>& in, std::vector<scalar*>& out, uint64_t framesPerBuffer) {
    if (!initialized) throw QELException("Circuit is not initialized. Circuit Name: " + name);
    if (numberOfInputs != 0 && in.size() < static_cast<size_t>(numberOfInputs))
        throw QELException(
            "Circuit:process: number of inputs does not match the number of arrays in the input vector. Circuit "
            "Name: " +
            name);
    if (out.size() != static_cast<size_t>(numberOfOutputs))
        throw QELException(
            "Circuit:process: number of outputs does not match the number of arrays in the output vector. Circuit "
            "Name: " +
            name);
    if (anyBypass) {
        doBypass(in, out, framesPerBuffer);
        return;
    }
    if (anyOff) {
        doOff(out, framesPerBuffer);
        return;
    }

    x = context->getSolution();
    const bool transient = context->getAnalysis() == analysis_type::AC;
    const size_t inputCount = inputs ? inputs->size() : 0;
    for (uint64_t i = 0; i < framesPerBuffer; ++i) {
        for (size_t j = 0; j < inputCount; ++j) (*inputs)[j] = in[j][i];
        // After a dropped sample the context still holds the solution the
        // listeners last advanced from: advancing them again from it would
        // count one time step twice (a trapezoidal capacitor would flip its
        // history current and ring for thousands of samples). The step is
        // taken again instead, with the new inputs.
        if (transient && !lastSampleDropped) context->notifySolutionUpdated();
        bool matrixReady = true;
        if (context->isMatrixChanged()) {
            // Cleared first: a matrix that cannot be factorised is reported
            // once, and the solver keeps the factors it had.
            context->setMatrixChanged(false);
            try {
                analysis->solver->initMatrix();
            } catch (const QELException&) {
                matrixReady = false;
                dropSample(solveFailed);
            }
        }
        lastSampleDropped = !(matrixReady && solveSample());
        const auto& values = context->getOutputs();
        for (size_t j = 0; j < static_cast<size_t>(numberOfOutputs); ++j) out[j][i] = (*values)[j];
    }
}

} // namespace qel
