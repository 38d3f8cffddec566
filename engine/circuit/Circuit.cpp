#include "engine/circuit/Circuit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "engine/circuit/Analysis.h"
#include "engine/circuit/MNAContext.h"
#include "engine/circuit/NewtonSolver.h"
#include "engine/circuit/SingularSystem.h"
#include "engine/circuit/Solver.h"
#include "engine/circuit/SolverFactory.h"
#include "engine/circuit/VoltageInputSource.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"
#include "engine/io/Logger.h"

namespace qel {

namespace {

// The refusal of equations whose conductances span more than double
// precision separates, from the largest to the smallest (span).
[[noreturn]] void refuseSpan(const std::string& equations, const std::string& span, const std::string& graphName) {
    throw QELException("Circuit: " + equations +
                       " have no unique solution that double precision can find: their conductances span more "
                       "than double precision separates, " + span + ". Graph name=" + graphName);
}

// Throws when the system the solver would work on, in the context's present
// analysis mode, has no unique solution. `equations` names the system.
void refuseSingularSystem(MNAContext& context, const Solver& solver, const std::string& equations,
                          const std::string& graphName) {
    // Equations that factorise but only with a pivot lost in rounding are
    // as singular as double precision can tell; what they involve would
    // name whatever rounding picked. The cause is the span of values.
    if (const std::optional<std::string> span = SingularSystem::conductanceSpan(context))
        refuseSpan(equations, *span, graphName);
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

void Circuit::refuseFloatingNodes(const Solver& solver, bool operatingPoint) {
    // Capacitors conduct in a transient only; the operating point is a DC solve.
    const bool transient = !operatingPoint && analysis->analysisType == analysis_type::AC;
    const std::string equations = operatingPoint ? "the equations of the operating point" : "the equations";
    const std::vector<int32_t> floating = SingularSystem::floatingNodes(*context, transient, true);
    if (!floating.empty())
        throw QELException("Circuit: " + equations +
                           " have no unique solution (the system is singular); they involve " +
                           SingularSystem::nodeNames(*context, floating) +
                           ", which no conductive path ties to ground. Graph name=" + name);
    if (!solver.solvesWithLinearMatrix()) return;
    const std::vector<int32_t> tubesOnly = SingularSystem::floatingNodes(*context, transient, false);
    if (!tubesOnly.empty())
        throw QELException("Circuit: " + equations +
                           " have no unique solution (the system is singular); they involve " +
                           SingularSystem::nodeNames(*context, tubesOnly) + ", which only tubes hold, and the " +
                           solver.getTypeName() +
                           " solver works on the linear part of the equations alone. The NewtonRaphson solver "
                           "without fixed-point steps runs the circuit. Graph name=" + name);
}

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
        std::vector<scalar>(static_cast<size_t>(maxBlockSize), 0.0f).swap(outputBuffers[j]);
        results[j] = outputBuffers[j].data();
    }
}

void Circuit::checkMaxBlockSize(int64_t n) const {
    if (n <= 0) throw QELException("Graph: Invalid maxBlockSize" + toString(static_cast<long long>(n)));
}

void Circuit::setMaxBlockSize(int64_t n) {
    checkMaxBlockSize(n);
    const uint64_t size = static_cast<uint64_t>(n);
    if (maxBlockSize != noBlockSize && size <= maxBlockSize) return;
    maxBlockSize = size;
    allocateOutputBuffers();
}

void Circuit::fitMaxBlockSize(int64_t n) {
    checkMaxBlockSize(n);
    maxBlockSize = static_cast<uint64_t>(n);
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
        // What floats in the equations run every sample is refused before
        // any solve.
        refuseFloatingNodes(*analysis->solver, false);
    };

    roundingJudged = false;
    if (analysis->analysisType == analysis_type::AC) {
        if (analysis->initialCondition == initial_condition::Zero) {
            start(analysis_type::AC);
            context->setSolution(x);
        } else if (analysis->initialCondition == initial_condition::OperatingPoint) {
            if (!analysis->dcSolver) throw QELException("DC Solver is not set for Circuit " + name);
            start(analysis_type::DC);
            // A node that only capacitors hold has no voltage of its own at
            // the operating point; as in SPICE, a conductance of gmin to
            // ground gives it one (that of ground).
            const std::vector<int32_t> heldByCapacitors = SingularSystem::floatingNodes(*context, false, true);
            if (!heldByCapacitors.empty()) {
                Eigen::VectorXd shunts = Eigen::VectorXd::Zero(context->getSize());
                for (const int32_t node : heldByCapacitors) shunts[node] = gmin;
                context->setShunts(shunts);
            }
            refuseFloatingNodes(*analysis->dcSolver, true);
            try {
                analysis->dcSolver->init(context);
            } catch (const QELException&) {
                // A solver that cannot factorise the system says so in LAPACK's terms.
                refuseSingularSystem(*context, *analysis->dcSolver, "the equations of the operating point", name);
                throw;
            }
            keptShunts = context->getShunts();
            findOperatingPoint();
            context->setShunts(Eigen::VectorXd());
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
    if (!roundingJudged) refuseWhatRoundingHides();
    context->setMatrixChanged(false);
    // From rest a tube circuit may start far from where it works.
    const std::string fromRest =
        analysis->analysisType == analysis_type::AC && analysis->initialCondition == initial_condition::Zero
            ? " The circuit starts from rest (InitialCondition Zero): the OperatingPoint start may run it."
            : "";
    const std::string kept = "; the sample was dropped and the previous solution kept (later ones are counted only)." +
                             fromRest;
    droppedMessages[solveFailed] = "Circuit " + name + ": a sample could not be solved" + kept;
    droppedMessages[notFinite] = "Circuit " + name + ": a sample's solution was not finite" + kept;
    droppedMessages[outOfRange] = "Circuit " + name + ": a sample's solution lay beyond 1e9 V or A" + kept;
    droppedSamples.store(0, std::memory_order_relaxed);
    const std::string solverType = analysis->solver->getTypeName();
    unconvergedMessage = "Circuit " + name + ": a sample's " + solverType +
                         " solve ended without meeting its tolerances, and its last iterate was taken as it stands "
                         "(later ones are counted only); more iterations" +
                         (solverType == "NewtonRaphson" ? std::string() : " or the NewtonRaphson solver") +
                         " may help." + fromRest;
    unconvergedSamples.store(0, std::memory_order_relaxed);
    initialized = true;
}

Circuit::Solved Circuit::solveOperatingPointFrom(Solver& solver, Eigen::VectorXd& estimate, int32_t iterations) {
    const double work = solver.iterationWork();
    const double checks = solver.equationCheckWork();
    // The solve's checks of the equations (when its steps stall, and the
    // one it ends with) may do together what the budget has left beyond
    // the iterations the solve may run, and are charged what they did, at
    // least `checks`; the checks of every other solve are unlimited.
    struct CheckAllowance {
        Solver* solver;
        ~CheckAllowance() {
            if (solver) solver->allowCheckWork(std::numeric_limits<double>::infinity());
        }
    } allowance{searchLimit ? &solver : nullptr};
    if (searchLimit) {
        const double affordable = std::floor((searchWorkLeft - checks) / work);
        searchUse->cut |= affordable < iterations;
        if (affordable < 1) {
            searchUse->spent = true;
            return Solved::missed;
        }
        const double limit = std::min(static_cast<double>(iterations), affordable);
        searchLimit->set(static_cast<int32_t>(limit));
        solver.allowCheckWork(searchWorkLeft - limit * work);
    }
    bool converged = false;
    try {
        solver.solve(estimate);
        // Steps that met the tolerance, too: a solve that ran out of
        // iterations is not taken as the operating point.
        converged = !solver.lastSolveFailed() && !solver.lastSolveUnconverged() && !solver.lastSolveRanOut();
    } catch (const QELException&) {
    }
    if (searchLimit) {
        // At most what was left: the iterations at most the limit, the
        // checks at most what the limit left, and `checks` within it.
        searchWorkLeft -= std::max(solver.getLastIterations(), 1) * work + std::max(checks, solver.getCheckWork());
        searchWorkDone += solver.getLastIterations() * work + solver.getCheckWork();
    }
    if (!converged) return Solved::missed;
    return isSane(estimate) ? Solved::converged : Solved::beyondRange;
}

void Circuit::findOperatingPoint() {
    Solver& solver = *analysis->dcSolver;
    searchWorkCharged = 0;
    searchWorkDone = 0;
    x = Eigen::VectorXd::Zero(context->getSize());
    const Solved plain = solveOperatingPointFrom(solver, x);
    if (plain == Solved::converged) return;
    // A start from a state that cannot be computed must not poison every later sample.
    if (plain == Solved::beyondRange) {
        if (!x.allFinite()) throw QELException("The operating point of Circuit " + name + " is not finite.");
        throw QELException("The operating point of Circuit " + name +
                           " lies beyond 1e9 V or A: it could not be found.");
    }
    // Where rounding alone leaves the equations run every sample more
    // uncertain than their solver may leave them, no solve meets such
    // tolerances, and a circuit whose operating point is found is refused
    // for it after: that is the reason to tell, whichever solver seeks it,
    // before any search. A is built again as the searches solve it.
    context->setShunts(Eigen::VectorXd());
    context->setAnalysis(analysis_type::AC);
    refuseWhatRoundingHides();
    roundingJudged = true;
    context->setAnalysis(analysis_type::DC);
    context->setShunts(keptShunts);
    context->getLinearMatrix();
    Eigen::VectorXd lastPlain = x;
    SearchReport report;
    wholeWorkLeft = stepping.mostWork;
    const auto* newtonSolver = dynamic_cast<const NewtonSolver*>(&solver);
    // Where the DC solver runs as the NewtonRaphson solver of the
    // operating point would and a share pays for too few of its
    // iterations, its own search is the search as NewtonRaphson, with
    // that search's budget: run with a share first, it would only be run
    // again, larger.
    const bool ownAsNewtonRaphson =
        newtonSolver && newtonSolver->stepsAsNewtonRaphson() && starved(solver.iterationWork());
    if (runSearch(solver, SearchStart::afterPlain, &lastPlain, report.own,
                  ownAsNewtonRaphson ? searchWorkAsNewtonRaphson(solver) : stepping.work))
        return;
    // Without tolerances there is nothing to judge Newton's iterates by.
    if (solver.getRelativeTollerance() > 0 && solver.getAbsoluteTollerance() > 0) {
        // At a size where a share pays for fewer of Newton's iterations
        // than a solve from zero takes, the searches by Newton's method
        // that have a share leave it to the search as NewtonRaphson, which
        // has more.
        const bool newtonStarved = starved(NewtonSolver::fullStepWork(*context));
        // A solver whose steps may stall, or that cannot take the tubes'
        // slopes into account, may miss an operating point Newton's method
        // finds: circuit simulators find it so whatever solves the
        // transient. Where the DC solver meets its equations this never
        // runs. Each search has a share of its own of the whole budget, so
        // that one that spent its share leaves the next its own.
        if (!(newtonSolver && newtonSolver->takesFullSteps())) {
            report.newtonSought = !newtonStarved;
            if (report.newtonSought &&
                runSearch(*newtonLike(solver.getRelativeTollerance(), solver.getAbsoluteTollerance(), 0.0),
                          SearchStart::fromZero, nullptr, report.newton))
                return;
        }
        // From far away a Newton step may overshoot by kilovolts (a tube's
        // current from zero); limited steps, as circuit simulators take
        // them, go the same way in stages.
        const double step = limitedStep();
        // It starts afresh: what the searches before left in the tubes (how
        // far a plate may move from its last value) would steer it where
        // they went. Newton's search above starts from what the solver's
        // search left, so that the operating points it finds keep their
        // bits.
        if (!newtonStarved) {
            report.limitedStep = step;
            context->forgetEstimateStates();
            if (runSearch(*newtonLike(solver.getRelativeTollerance(), solver.getAbsoluteTollerance(), step),
                          SearchStart::fromZero, nullptr, report.limited))
                return;
        }
        report.leftOut = newtonStarved;
        // Newton's search above starts from where the solver's search left
        // the tubes, the one after it limits its steps, and on a large
        // circuit Newton's iterations outrun either's budget: what the
        // NewtonRaphson solver finds as the solver of the operating point
        // may still be missing. Where the DC solver is that solver, this
        // has run already, unless its budget, smaller, stopped it. Where
        // nothing keeps a state from one evaluation to the next and no
        // solve of Newton's search above was cut short by its budget, this
        // would repeat that search step for step: it found nothing either.
        report.asNewtonRaphsonAgain = newtonSolver && newtonSolver->takesFullSteps();
        if (report.asNewtonRaphsonAgain) {
            if (!ownAsNewtonRaphson && report.own.spent && searchWorkAsNewtonRaphson(solver) > stepping.work &&
                searchAsNewtonRaphson(solver, report.asNewtonRaphson))
                return;
        } else if (newtonStarved || report.newton.cut || context->hasEstimateStates()) {
            if (searchAsNewtonRaphson(solver, report.asNewtonRaphson)) return;
        } else {
            report.asNewtonRaphson.work = stepping.work;
        }
        if (!newtonStarved) report.looser = looserTolerancesFinding(solver, step);
    }
    // Equations without a unique solution are the likelier reason, and the
    // one to tell.
    refuseSingularSystem(*context, *analysis->solver, "the equations", name);
    refuseOperatingPoint(lastPlain, report);
}

bool Circuit::searchAsNewtonRaphson(const Solver& solver, BudgetUse& use) {
    const std::shared_ptr<Solver> newton =
        newtonLike(solver.getRelativeTollerance(), solver.getAbsoluteTollerance(), 0.0, solver.getMaxIterations());
    context->forgetEstimateStates();
    return runSearch(*newton, SearchStart::plainFirst, nullptr, use, searchWorkAsNewtonRaphson(*newton));
}

bool Circuit::starved(double iteration) const {
    const double affordable = std::floor((stepping.work - analysis->dcSolver->equationCheckWork()) / iteration);
    return affordable < stepping.leastNewtonIterations;
}

double Circuit::searchWorkAsNewtonRaphson(const Solver& newton) {
    return std::max(stepping.work, stepping.newtonIterationsFunded * newton.iterationWork());
}

bool Circuit::runSearch(Solver& solver, SearchStart start, Eigen::VectorXd* lastPlain, BudgetUse& use, double work) {
    use = BudgetUse{std::min(work, wholeWorkLeft)};
    searchWorkLeft = use.work;
    searchUse = &use;
    const bool found = searchOperatingPoint(solver, start, lastPlain);
    searchUse = nullptr;
    const double spent = use.work - searchWorkLeft;
    wholeWorkLeft -= spent;
    searchWorkCharged += spent;
    return found;
}

double Circuit::limitedStep() {
    // The right-hand sides past the nodes' rows are the sources' voltages.
    const int32_t size = context->getSize();
    Eigen::VectorXd zero = Eigen::VectorXd::Zero(size);
    Eigen::VectorXd b = Eigen::VectorXd::Zero(size);
    context->keepEstimateStates();
    context->buildRhs(zero, b);
    context->restoreEstimateStates();
    double largest = 0;
    for (int32_t i = context->getLastNodeIndex() + 1; i < size; ++i) largest = std::max(largest, std::fabs(b[i]));
    return std::max(stepping.leastLimitedStep, stepping.limitedStepShare * largest);
}

void Circuit::refuseWhatRoundingHides() {
    const Solver& solver = *analysis->solver;
    // The linear solver has no tolerances to judge by.
    if (!(solver.getRelativeTollerance() > 0)) return;
    const double share = SingularSystem::roundingShare(*context);
    if (!(share > std::max(rounding.lostShare, rounding.beyondTolerance * solver.getRelativeTollerance()))) return;
    if (const std::optional<std::string> range = SingularSystem::conductanceRange(*context))
        refuseSpan("the equations", *range, name);
}

std::optional<std::pair<double, double>> Circuit::looserTolerancesFinding(const Solver& solver, double step) {
    const double relative = std::min(stepping.loosestTolerance, stepping.looserTolerances * solver.getRelativeTollerance());
    const double absolute = std::min(stepping.loosestTolerance, stepping.looserTolerances * solver.getAbsoluteTollerance());
    if (!(relative > solver.getRelativeTollerance() || absolute > solver.getAbsoluteTollerance())) return std::nullopt;
    BudgetUse use;
    // As a description would give them: the solvers keep single precision.
    const double readRelative = static_cast<float>(relative);
    const double readAbsolute = static_cast<float>(absolute);
    context->forgetEstimateStates();
    if (!runSearch(*newtonLike(readRelative, readAbsolute, step), SearchStart::fromZero, nullptr, use))
        return std::nullopt;
    return std::make_pair(readRelative, readAbsolute);
}

bool Circuit::searchOperatingPoint(Solver& solver, SearchStart start, Eigen::VectorXd* lastPlain) {
    const int32_t own = solver.getMaxIterations();
    Solver::IterationLimit limit(solver, own);
    searchLimit = &limit;
    struct EndSearch {
        Solver::IterationLimit*& limit;
        ~EndSearch() { limit = nullptr; }
    } endSearch{searchLimit};
    if (start == SearchStart::plainFirst) {
        x = Eigen::VectorXd::Zero(context->getSize());
        if (solveOperatingPointFrom(solver, x, own) == Solved::converged) return true;
    }
    if (start == SearchStart::fromZero || own < stepping.iterations) {
        // The search's own iteration limit may be all the plain solve lacked.
        Eigen::VectorXd longer = Eigen::VectorXd::Zero(context->getSize());
        if (solveOperatingPointFrom(solver, longer) == Solved::converged) {
            x = longer;
            return true;
        }
        if (lastPlain) *lastPlain = longer;
    }
    return stepSources(solver) || stepShunts(solver);
}

std::shared_ptr<Solver> Circuit::newtonLike(double relative, double absolute, double step, int32_t iterations) {
    // The tolerances as given: the shortest text that reads back as the
    // same number.
    auto exactly = [](double value) {
        char text[32];
        const std::to_chars_result written = std::to_chars(text, text + sizeof(text), value);
        return std::string(text, written.ptr);
    };
    auto newton = std::make_shared<NewtonSolver>();
    newton->setProperties({{"RelativeTollerance", exactly(relative)},
                           {"AbsoluteTollerance", exactly(absolute)},
                           {"MaxIterations", toString(iterations)}});
    newton->limitSteps(step);
    newton->init(context);
    return newton;
}

void Circuit::refuseOperatingPoint(const Eigen::VectorXd& plain, const SearchReport& report) {
    Solver& solver = *analysis->dcSolver;
    const std::string type = solver.getTypeName();
    // What a budget did, where it did anything.
    auto budget = [](const BudgetUse& use) {
        if (use.spent) return " (the search stopped at its budget of " + toString(use.work) + " multiply-adds)";
        if (use.cut) return " (its budget of " + toString(use.work) + " multiply-adds cut a solve short)";
        return std::string();
    };
    std::string text = "Circuit: the operating point could not be found: the " + type +
                       " solver of the operating point (MaxIterations=" + toString(solver.getMaxIterations()) +
                       ", RelativeTollerance=" + toString(solver.getRelativeTollerance()) +
                       ", AbsoluteTollerance=" + toString(solver.getAbsoluteTollerance()) +
                       ") converged neither from zero, nor with the sources ramped up from zero, nor with a "
                       "conductance from every node to ground stepped away";
    text += budget(report.own);
    text += ".";
    const Solver::ErrorLeft left = solver.errorLeftAt(plain);
    if (left.unknown >= 0) {
        const int32_t n = context->getSize();
        const bool current =
            left.unknown > context->getLastNodeIndex() && left.unknown < n - context->getNumberOfFixedNodes();
        text += " From zero the largest error it left was " + toString(left.error) + (current ? " A" : " V") +
                " at " + SingularSystem::unknownNames(*context)[static_cast<size_t>(left.unknown)] + ".";
    }
    if (report.newtonSought)
        text += " Newton's method (the NewtonRaphson solver with these tolerances, by the same search) did not "
                "find it either" + budget(report.newton) + ".";
    if (report.limitedStep > 0)
        text += " Nor did Newton's method with no step moving a voltage more than " + toString(report.limitedStep) +
                " V" + budget(report.limited) + ".";
    // Run with what was left of the whole budget, possibly nothing.
    const BudgetUse& again = report.asNewtonRaphson;
    if (again.work > 0 || again.cut) {
        if (report.asNewtonRaphsonAgain)
            text += " Nor did the same search again with a budget of " + toString(again.work) + " multiply-adds" +
                    (again.spent ? ", which stopped it." : again.cut ? ", which cut a solve short." : ".");
        else
            text += " Nor did the NewtonRaphson solver with these tolerances and MaxIterations as the solver of the "
                    "operating point" +
                    budget(again) + ".";
    }
    // Every solve of the search may run the most iterations any solver
    // takes, and Newton's method has sought it: where no budget cut a
    // solve short, neither more iterations nor another solver would find
    // more. Where one did, what it left untried is not known to fail. Only
    // tolerances tried are named.
    if (report.looser)
        text += " Looser tolerances find it: RelativeTollerance=" + toString(report.looser->first) +
                " and AbsoluteTollerance=" + toString(report.looser->second) + ".";
    else if (!report.anyBudgetCut())
        text += " More iterations or another solver would not find it: every solve of the search could run " +
                toString(stepping.iterations) + " iterations.";
    text += " Graph name=" + name;
    throw QELException(text);
}

bool Circuit::stepSources(Solver& solver) {
    // From zero the tubes conduct nothing, and the nodes they alone hold
    // float: a conductance from every node to ground holds them while the
    // sources ramp up, and is then stepped away. A step that fails is taken
    // again shorter.
    struct Restore {
        MNAContext& context;
        ~Restore() { context.setSourceScale(1.0); }
    } restore{*context};
    bool found = false;
    try {
        shuntEveryNode(solver, stepping.firstShunt);
        Eigen::VectorXd solved = Eigen::VectorXd::Zero(context->getSize());
        bool ramped = true;
        double reached = 0.0;
        double step = stepping.firstSourceStep;
        for (int32_t solves = 0; ramped && reached < 1.0 && solves < stepping.mostSolves && !searchUse->spent;
             ++solves) {
            const double next = std::min(1.0, reached + step);
            Eigen::VectorXd trial = solved;
            // At 1 the sources are assembled as in every later solve.
            context->setSourceScale(next);
            if (solveOperatingPointFrom(solver, trial) == Solved::converged) {
                solved = trial;
                reached = next;
                step = std::min(stepping.sourceStepGrowth * step, stepping.longestSourceStep);
            } else {
                step *= stepping.sourceStepCut;
                ramped = step >= stepping.shortestSourceStep;
            }
        }
        found = reached == 1.0 && shuntAway(solver, solved);
    } catch (const QELException&) {
        found = false;
    }
    // The solver goes on with the matrix it had.
    if (!found) shuntEveryNode(solver, 0.0);
    return found;
}

bool Circuit::shuntAway(Solver& solver, Eigen::VectorXd& solved) {
    double conductance = stepping.firstShunt;
    double factor = stepping.shuntFactor;
    for (int32_t solves = 0; solves < stepping.mostSolves && !searchUse->spent; ++solves) {
        const double next = conductance / factor;
        // Below SPICE's gmin the last step takes the shunts away.
        const bool last = next <= gmin;
        shuntEveryNode(solver, last ? 0.0 : next);
        Eigen::VectorXd trial = solved;
        if (solveOperatingPointFrom(solver, trial) == Solved::converged) {
            solved = trial;
            conductance = next;
            if (last) {
                x = solved;
                return true;
            }
            factor = std::min(factor * factor, stepping.shuntFactor);
        } else {
            factor = std::sqrt(factor);
            if (factor < stepping.leastShuntFactor) return false;
        }
    }
    return false;
}

void Circuit::shuntEveryNode(Solver& solver, double extra) {
    const Eigen::VectorXd& kept = keptShunts;
    const int32_t size = context->getSize();
    const int32_t nodes = context->getLastNodeIndex() + 1;
    if (extra > 0) {
        Eigen::VectorXd shunts = kept.size() == size ? kept : Eigen::VectorXd::Zero(size);
        for (int32_t i = 0; i < nodes; ++i) shunts[i] += extra;
        context->setShunts(shunts);
    } else {
        context->setShunts(kept);
    }
    solver.initMatrix();
}

bool Circuit::stepShunts(Solver& solver) {
    if (searchUse->spent) return false;
    bool found = false;
    try {
        Eigen::VectorXd solved = Eigen::VectorXd::Zero(context->getSize());
        shuntEveryNode(solver, stepping.firstShunt);
        found = solveOperatingPointFrom(solver, solved) == Solved::converged && shuntAway(solver, solved);
    } catch (const QELException&) {
        found = false;
    }
    if (!found) shuntEveryNode(solver, 0.0);
    return found;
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
            "Circuit:doBypass: number of inputs does not match the number of outputs. Circuit Name: " + name);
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
