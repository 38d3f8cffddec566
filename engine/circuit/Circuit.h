#pragma once

#include <Eigen/Dense>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/circuit/Solver.h"
#include "engine/core/Graph.h"
#include "engine/core/Types.h"

namespace qel {

class MNAContext;
struct Analysis;

// How the operating point is sought where the plain solve of its solver
// misses it, as circuit simulators seek it: the solver again from zero
// with an iteration limit of its own, then the sources ramped up from
// zero while a conductance from every node to ground holds what only
// tubes would (tubes conduct nothing at zero), that conductance then
// stepped down and away, then at full sources the same conductance
// stepped away alone. Each step is solved from the last one solved.
// Where that solver's search misses, the same search by Newton's method
// (unless that was the solver), then by Newton's method with limited
// steps, then by Newton's method as the NewtonRaphson solver of the
// operating point runs it, with a share that grows with the circuit; all
// of it within one budget of the whole. On a circuit so large that a
// share pays for only a few Newton iterations, the searches by Newton's
// method with a share are left out, and their shares go to the last.
struct SteppingSchedule {
    // Iterations a solve may run during the search (SPICE's separate
    // limit: far from the solution a tube's plate voltage may only double
    // or halve from one iteration to the next).
    int32_t iterations = Solver::maxIterationsLimit;
    // The most work each search may spend (the solver's own, Newton's,
    // Newton's with limited steps, and the trial of looser tolerances), in
    // multiply-adds (Solver::iterationWork an iteration, and what the
    // checks of the equations did, Solver::getCheckWork, at least
    // Solver::equationCheckWork a solve): a few tenths of a second of one
    // core.
    double work = 1e9;
    // The search by Newton's method as the NewtonRaphson solver runs it
    // (its plain solve included) may also spend what this many of its
    // iterations cost at the circuit's size, where that is more: a Newton
    // iteration costs the cube of the unknowns, and at 700 of them the
    // work above buys fewer than ten.
    double newtonIterationsFunded = 100;
    // A search by Newton's method whose share (work) pays for fewer of its
    // iterations than this, besides its check of the equations, cannot
    // bring a tube circuit from zero to its operating point (the chains of
    // 12AX7 stages take nine or ten): at such a size its share is left to
    // the search as the NewtonRaphson solver runs it, whose budget grows
    // with the circuit. Above 700 unknowns or so.
    int32_t leastNewtonIterations = 5;
    // The budget of the whole search, every search's work and every solve
    // in it charged to it: what the searches above may spend together,
    // and never more than this. It pays for the searches that miss the
    // operating point of 120 capacitor-coupled stages with micro-ohm plate
    // wires (729 unknowns) and for the one that then finds it, whatever
    // the solver of the operating point, with a little to spare; a
    // refusal there takes a few tenths of a second more than the searches
    // of 1e9 each did alone.
    double mostWork = 4.5e9;
    // The most a limited Newton step moves any unknown: this share of the
    // largest voltage a source sets, and never less than the least.
    double limitedStepShare = 0.1;
    double leastLimitedStep = 1.0;
    // Where every search misses, tolerances this many times looser (up to
    // the loosest) are tried, and named in the refusal where they find it.
    double looserTolerances = 1000.0;
    double loosestTolerance = 1e-2;
    // The sources' first step up from zero, as a fraction of their
    // values (at zero every tube sits on the edge of cut-off, where
    // Newton's iteration may never settle); a step solved doubles the
    // next, up to the longest; one that failed is taken again a quarter
    // as long, down to the shortest.
    double firstSourceStep = 0.125;
    double longestSourceStep = 0.5;
    double sourceStepGrowth = 2.0;
    double sourceStepCut = 0.25;
    double shortestSourceStep = 1e-4;
    // The conductance from every node to ground, in siemens, that the
    // stepping starts from (100 Ω: every node close to ground), and the
    // most it falls by in one step. A step solved squares the factor
    // (up to the most); one that failed takes its square root, until
    // the factor comes below the least. The step past gmin removes it.
    double firstShunt = 1e-2;
    double shuntFactor = 10.0;
    double leastShuntFactor = 1.01;
    // Solves of each way of stepping.
    int32_t mostSolves = 200;
};


// When rounding alone leaves a circuit's solutions too uncertain for it to
// run (SingularSystem::roundingShare of the equations run every sample):
// beyond lostShare of their scale, and beyond beyondTolerance times the
// solver's RelativeTollerance. A solve counts converged within what
// rounding alone reaches, so what lies beyond the tolerance there would go
// uncounted; a tolerance below double precision is no reason to refuse.
// lostShare sits where Newton's method stops finding operating points:
// a wire of 10 nΩ before a plate resistor of 100 kΩ (2·10^-3) is refused,
// one of 100 nΩ (2·10^-4) runs.
struct RoundingLimits {
    double lostShare = 1e-3;
    double beyondTolerance = 100.0;
};

// A graph whose processing solves an electrical circuit sample by sample:
// each sample's inputs go to the MNA context, the listening components are
// told that a time step begins, the solver solves the system and the
// voltages of the output nodes become the output samples. Before the first
// block, init sets the initial state: zero, or the DC operating point found
// by a second solver (by Newton's method where that one is not full Newton
// and its search misses it, then by Newton's method with limited steps,
// then as the NewtonRaphson solver of the operating point would find it:
// what that solver builds, every solver of the operating point builds).
//
// The system is solved in double precision; inputs and outputs are floats.
// A solve that ends without meeting its tolerances (MaxIterations reached,
// or steps that stalled short of the circuit's equations, which every
// solver whose steps may stall checks) is taken as it stands, and counted
// (getUnconvergedSamples; the first is reported through the logger). A sample whose solve fails (an exception, a singular system or a
// non-finite value the solver reports) or whose solution is not finite or
// leaves ±solutionLimit is dropped: the context keeps the previous solution
// and the outputs repeat it. Dropped samples are counted
// (getDroppedSamples), and the first is reported through the logger.
//
// init refuses a circuit whose equations have no unique solution (see
// SingularSystem) and a Bypass switch on one with unlike numbers of inputs
// and outputs, so that neither fails every sample or block later.
//
// Threading: building, init, setMaxBlockSize and setSamplingRate on the main
// thread (setSamplingRate and setMaxBlockSize also between graphs during a
// rate update); process and propertyChanged on the audio thread. process
// allocates nothing.
class Circuit : public Graph {
public:
    using NameList = std::vector<std::string>;

    Circuit();
    ~Circuit() override;
    Circuit(const Circuit&) = delete;
    Circuit& operator=(const Circuit&) = delete;

    std::shared_ptr<Context> getContext() override;
    void setMaxBlockSize(int64_t n) override;
    void fitMaxBlockSize(int64_t n) override;
    // n < 1: "Graph: Invalid maxBlockSize<n>".
    void checkMaxBlockSize(int64_t n) const override;
    void setSamplingRate(float samplingRate) override;
    void process(const std::vector<const scalar*>& inputs, std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;
    void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) override;
    void init() override;
    // "Analysis.Solver.MaxIterations" goes to the solver as "MaxIterations";
    // anything else to the Off, Bypass and Suspend switches.
    void propertyChanged(const std::string& name, float value) override;
    // A control on "Analysis.Solver.MaxIterations" is refused at once when
    // the solver cannot change it, one on a Bypass switch when the numbers
    // of inputs and outputs differ (doBypass's refusal).
    void checkControlledProperty(const std::string& name) const override;
    using Graph::propertiesChanged;

    void setAnalysis(std::unique_ptr<Analysis> analysis);
    const Analysis* getAnalysis() const { return analysis.get(); }
    void setContext(const std::shared_ptr<MNAContext>& context);
    const std::shared_ptr<MNAContext>& getMNAContext() const { return context; }
    // The output node names; the number of outputs follows them.
    void setOutputs(const std::shared_ptr<NameList>& names);
    void doBypass(const std::vector<const scalar*>& inputs, std::vector<scalar*>& outputs, uint64_t n);
    void doOff(std::vector<scalar*>& outputs, uint64_t n);
    void updateSolverMatrix();
    bool isInitialized() const { return initialized; }
    // Samples dropped since init because their solution failed. Any thread.
    uint64_t getDroppedSamples() const { return droppedSamples.load(std::memory_order_relaxed); }
    // Samples since init whose solve ended without meeting its tolerances
    // and was taken as it stands (dropped ones are not counted here). Any
    // thread.
    uint64_t getUnconvergedSamples() const { return unconvergedSamples.load(std::memory_order_relaxed); }
    // The work the last init's search for the operating point charged to
    // its budget, in multiply-adds (0 where the plain solve found it).
    double getOperatingPointSearchWork() const { return searchWorkCharged; }
    // The work that search did, as its solvers count it: each solve's
    // iterations at Solver::iterationWork each, and the pieces of work its
    // checks of the equations did (Solver::getCheckWork). Never more than
    // it charged.
    double getOperatingPointSearchWorkDone() const { return searchWorkDone; }

    // The largest magnitude, in volts or amperes, that an unknown of a
    // solution may take: far beyond any circuit this simulator models, so a
    // solution out there is a solver that ran away, not a result.
    static constexpr double solutionLimit = 1e9;
    // The conductance, in siemens, from a node that only capacitors hold to
    // ground while the operating point is found (SPICE's gmin).
    static constexpr double gmin = 1e-12;

    // The search for an operating point the plain solve misses.
    static constexpr SteppingSchedule stepping{};
    // When rounding alone hides too much for a circuit to run.
    static constexpr RoundingLimits rounding{};

private:
    void allocateOutputBuffers();
    // The input sources take the input vector now, so that an input number
    // outside it fails here rather than at the first sample.
    void bindInputSources();
    // The operating point into x, from zeros: the plain solve of the DC
    // solver, and where that fails or ends unconverged, the search that
    // stepping describes (searchOperatingPoint), within its share of the
    // whole search's budget (stepping.mostWork); where the DC solver is
    // not full Newton and its search misses, the same search by Newton's
    // method (newtonLike) with a share of its own; then the search by
    // Newton's method with limited steps, with one of its own, as circuit
    // simulators find hard operating points; then searchAsNewtonRaphson,
    // where it may find more than the searches before. Where a share pays
    // for too few Newton iterations (starved), the two searches by
    // Newton's method with a share are left out, and a DC solver that
    // steps as NewtonRaphson runs its own search with the budget of
    // searchAsNewtonRaphson, once. Throws when none finds it, naming the
    // error the plain solve left; where rounding hides more than the
    // per-sample solver allows, before any search.
    void findOperatingPoint();
    // What a search's budget did: the work it had, whether it stopped the
    // search, and whether it gave a solve fewer iterations than the solve
    // would otherwise have had (or stopped it).
    struct BudgetUse {
        double work = 0;
        bool spent = false;
        bool cut = false;
    };
    // What the NewtonRaphson solver of the operating point with the DC
    // solver's tolerances and MaxIterations runs, from the state init
    // leaves the tubes in: its plain solve from zero, then its search,
    // both within a budget of searchWorkAsNewtonRaphson. Whatever that
    // solver finds, the DC solvers that are not full Newton find too.
    // True: x holds the operating point.
    bool searchAsNewtonRaphson(const Solver& solver, BudgetUse& use);
    // The budget of searchAsNewtonRaphson: stepping.work, or what
    // stepping.newtonIterationsFunded iterations of newton (a full Newton
    // solver bound to the context) cost where that is more.
    static double searchWorkAsNewtonRaphson(const Solver& newton);
    // Whether a share of stepping.work pays for fewer than
    // stepping.leastNewtonIterations iterations of iteration multiply-adds
    // each, besides the check of the equations a solve may end with.
    bool starved(double iteration) const;
    // How a search starts: with a plain solve from zero at the search's
    // iteration limit (fromZero); with that solve only where the solver's
    // own limit is lower, its plain solve having run (afterPlain); or with
    // the solver's plain solve at its own limit first, then as afterPlain
    // (plainFirst).
    enum class SearchStart { fromZero, afterPlain, plainFirst };
    // The search by solver, on the context and shunts of the operating
    // point: its start, then stepSources and stepShunts. True: x holds the
    // operating point. Else lastPlain, where given, takes the last iterate
    // of the plain solve at the search's limit.
    bool searchOperatingPoint(Solver& solver, SearchStart start, Eigen::VectorXd* lastPlain);
    // searchOperatingPoint with a budget of work multiply-adds, or what is
    // left of the whole search's where that is less; use tells what the
    // budget did. What it spends is taken from the whole search's budget.
    bool runSearch(Solver& solver, SearchStart start, Eigen::VectorXd* lastPlain, BudgetUse& use,
                   double work = stepping.work);
    bool stepSources(Solver& solver);
    bool stepShunts(Solver& solver);
    // A full NewtonRaphson solver (no fixed-point steps, not diagonal)
    // with these tolerances, MaxIterations (the search's iteration limit
    // unless given) and steps limited to step (0: not limited), bound to
    // the context.
    std::shared_ptr<Solver> newtonLike(double relative, double absolute, double step,
                                       int32_t iterations = stepping.iterations);
    // The limit of a limited Newton step, from the sources' voltages.
    double limitedStep();
    // Refuses, by the span of its conductances, a circuit whose solutions
    // rounding alone leaves uncertain far beyond the solver's tolerance
    // (RoundingLimits).
    void refuseWhatRoundingHides();
    // The looser tolerances (relative, absolute) that a search by Newton's
    // method with steps limited to step finds the operating point with;
    // none where none was tried or it missed.
    std::optional<std::pair<double, double>> looserTolerancesFinding(const Solver& solver, double step);
    // What the searches that missed the operating point did.
    struct SearchReport {
        BudgetUse own;
        // Newton's search, where the DC solver is not full Newton.
        bool newtonSought = false;
        BudgetUse newton;
        // The limit of the limited steps; 0 where not sought.
        double limitedStep = 0;
        BudgetUse limited;
        // searchAsNewtonRaphson's (its work 0 where it did not run), and
        // whether it ran the DC solver's own search again, larger.
        BudgetUse asNewtonRaphson;
        bool asNewtonRaphsonAgain = false;
        // Whether the searches by Newton's method with a share were left
        // out (Circuit::starved), their shares left to the search as
        // NewtonRaphson.
        bool leftOut = false;
        std::optional<std::pair<double, double>> looser;
        // Whether a budget cut any solve of the searches at these
        // tolerances short, or left a search out: what it left untried is
        // not known to fail.
        bool anyBudgetCut() const {
            return own.cut || newton.cut || limited.cut || asNewtonRaphson.cut || leftOut;
        }
    };
    // Throws the refusal of an operating point not found; plain: the last
    // iterate of the plain solve, where the error left is measured.
    [[noreturn]] void refuseOperatingPoint(const Eigen::VectorXd& plain, const SearchReport& report);
    // Refuses nodes that float in the structure of the system the solver
    // solves (the equations, or those of the operating point).
    void refuseFloatingNodes(const Solver& solver, bool operatingPoint);
    // Sets the shunts of the operating point: those kept for nodes that only
    // capacitors hold, plus extra siemens from every node to ground, and
    // hands them to solver.
    void shuntEveryNode(Solver& solver, double extra);
    // One solve of the operating point by solver from the estimate, which
    // it overwrites. During the search each solve gets the iterations its
    // budget still pays for (none: the search stops), and pays for those it
    // ran; searchLimit is then solver's.
    // iterations: what the solve may run where the budget pays for them.
    enum class Solved { converged, beyondRange, missed };
    Solved solveOperatingPointFrom(Solver& solver, Eigen::VectorXd& estimate,
                                   int32_t iterations = stepping.iterations);
    // From the solution in solved, steps the conductance from every node
    // to ground from stepping.firstShunt down and away; on success x takes
    // the operating point.
    bool shuntAway(Solver& solver, Eigen::VectorXd& solved);
    Eigen::VectorXd keptShunts;
    // Whether init's search for the operating point has refused what
    // rounding hides already (on the same equations, run every sample).
    bool roundingJudged = false;
    // While the search runs: the iteration limit of the solver that
    // searches, the work left of its budget and what that budget did; the
    // work left of the whole search's budget, and what it charged.
    Solver::IterationLimit* searchLimit = nullptr;
    double searchWorkLeft = 0;
    BudgetUse* searchUse = nullptr;
    double wholeWorkLeft = 0;
    double searchWorkCharged = 0;
    double searchWorkDone = 0;
    // Why a sample was dropped; indexes droppedMessages.
    enum DropCause { solveFailed, notFinite, outOfRange, dropCauses };
    // One sample: returns whether x became the context's new solution.
    bool solveSample();
    // Counts a dropped sample; the first one is logged. Real-time safe.
    void dropSample(DropCause cause);
    // Counts an unconverged sample; the first one is logged. Real-time safe.
    void countUnconverged();
    // Throws the refusal of a Bypass switch when the numbers of inputs and
    // outputs differ.
    void checkBypassable() const;
    // Whether every unknown is finite and within ±solutionLimit.
    static bool isSane(const Eigen::VectorXd& solution);

    std::shared_ptr<MNAContext> context;
    std::unique_ptr<Analysis> analysis;
    std::shared_ptr<NameList> outputNames;
    std::shared_ptr<std::vector<scalar>> inputs;
    Eigen::VectorXd x;
    bool initialized = false;
    // The previous sample's solve failed: the listeners have already advanced
    // from the solution the context holds.
    bool lastSampleDropped = false;
    // Written by the thread that runs the circuit only.
    std::atomic<uint64_t> droppedSamples{0};
    // Made by init: logging a dropped sample on the audio thread builds no text.
    std::string droppedMessages[dropCauses];
    std::atomic<uint64_t> unconvergedSamples{0};
    std::string unconvergedMessage;
    std::vector<std::vector<scalar>> outputBuffers;
};

} // namespace qel
