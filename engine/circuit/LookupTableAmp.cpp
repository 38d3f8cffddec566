/*
 * Implements a table-driven amplifier. Its output node's equation takes a value read from a Vout
 * table, indexed by the input voltage on a grid that starts at VinMin with step DeltaV; where
 * UseFeedback is set, the feedback node's voltage is first subtracted from the input. With
 * UseInputCurrent it also draws a tabulated current from the input node and becomes nonlinear, and
 * computeDerivatives keeps a slope table for the Jacobian. init reads the properties and sizes rhs
 * and the Jacobian before setTables fills the tables. position and interpolate serve getRhs and
 * getJacobian at each evaluation.
 */
#include "engine/circuit/LookupTableAmp.h"

#include <cmath>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"

namespace qel {

namespace {

// The most entries init reserves room for; a description may still list more.
constexpr double maxReserved = 1 << 22;

} // namespace

LookupTableAmp::LookupTableAmp() = default;

LookupTableAmp::~LookupTableAmp() = default;

double LookupTableAmp::readRequired(const PropertyMap& properties, const char* key) const {
    const std::string& text = RequiredProperty::read(properties, key, {.typeName = "LookupTableAmp", .name = name});
    return requireFinite(Util::floatConverter(text), key, "LookupTableAmp");
}

void LookupTableAmp::requireFiniteEntries(const Table& table, const char* key, bool changed) const {
    for (const scalar value : table) requireFinite(value, key, "LookupTableAmp", changed);
}

void LookupTableAmp::init(const std::string& componentName, const PropertyMap& properties,
                          const std::shared_ptr<NameList>& names, MNAContext* owner) {
    Component::init(componentName, properties, names, owner);
    auto found = properties.find("UseFeedback");
    // UseFeedback is read first because it decides whether two or three nodes are required.
    if (found != properties.end()) useFeedback = Util::boolConverter(found->second);
    const unsigned long nodes = useFeedback ? 3 : 2;
    if (!nodeNames || nodeNames->size() != nodes)
        throw InvalidArgumentException("LookupTableAmp, name=" + name + ", must have " + toString(nodes) +
                                       " nodes.");
    for (const std::string& node : *nodeNames)
        if (isGround(node))
            throw InvalidArgumentException("LookupTableAmp cannot have a grounded node. LookupTableAmp name=" + name);
    fixedNodeName = (*nodeNames)[output];

    vinMin = readRequired(properties, "VinMin");
    vinMax = readRequired(properties, "VinMax");
    deltaV = readRequired(properties, "DeltaV");
    // Zero or a negative step would make r infinite or reverse the grid.
    if (!(deltaV > 0))
        throw InvalidArgumentException("DeltaV must be greater than 0. LookupTableAmp name=" + name);
    // r, the reciprocal step, turns a voltage offset into a grid position: with VinMin 0 and
    // DeltaV 0.5, an input of 1.2 lands at t = 2.4.
    r = 1.0 / deltaV;

    found = properties.find("UseInputCurrent");
    if (found != properties.end()) useInputCurrent = Util::intConverter(found->second) == 1;

    // Room for the grid points from VinMin to VinMax plus five more: VinMin -1, VinMax 1 and
    // DeltaV 0.5 give trunc(4) + 5 = 9. A span that gives a capacity of zero or less, or one past
    // maxReserved, reserves nothing.
    const double capacity = std::trunc((vinMax - vinMin) * r) + 5.0;
    vout = std::make_shared<Table>();
    if (capacity > 0 && capacity <= maxReserved) vout->reserve(static_cast<size_t>(capacity));
    if (useInputCurrent) {
        iin = std::make_shared<Table>();
        if (capacity > 0 && capacity <= maxReserved) iin->reserve(static_cast<size_t>(capacity));
        iinSlope = std::make_shared<Table>();
    }
    // One entry per node: the feedback node has a right-hand side (0) and a
    // Jacobian row and column like the others.
    rhs.assign(nodes, 0.0);
    // nodes×nodes, so that the feedback column exists for the -slope entry.
    jacobian = std::make_unique<StampBlock>(static_cast<int32_t>(nodes), static_cast<int32_t>(nodes));
    setTables(properties);
}

void LookupTableAmp::checkTables(const Table& voutTable, const Table* iinTable) const {
    // A lookup needs an entry to return, and the two tables are read at the
    // same grid point.
    if (voutTable.empty()) throw InvalidArgumentException("LookupTableAmp: empty Vout table. LookupTableAmp name=" + name);
    requireFiniteEntries(voutTable, "Vout", false);
    if (iinTable) requireFiniteEntries(*iinTable, "Iin", false);
    if (iinTable && iinTable->size() != voutTable.size())
        throw InvalidArgumentException("LookupTableAmp: size of Iin (" + toString(iinTable->size()) +
                                       ") is not equal to the size of Vout (" + toString(voutTable.size()) +
                                       "). LookupTableAmp name=" + name);
}

void LookupTableAmp::setTables(const PropertyMap& properties) {
    // Parsed aside and checked first, so that a refused change leaves the
    // tables as they were; then refilled in place.
    auto voutText = properties.find("Vout");
    auto newVout = std::make_shared<Table>();
    // An absent Vout keeps the current table. At init that is the empty table made above, which
    // checkTables then refuses; an absent Iin at init likewise fails the length check.
    if (voutText != properties.end())
        Util::splitToFloats(voutText->second, "|", newVout);
    else
        *newVout = *vout;
    std::shared_ptr<Table> newIin;
    if (useInputCurrent) {
        newIin = std::make_shared<Table>();
        auto iinText = properties.find("Iin");
        if (iinText != properties.end())
            Util::splitToFloats(iinText->second, "|", newIin);
        else
            *newIin = *iin;
    }
    checkTables(*newVout, newIin.get());
    // assign refills the existing Table objects in place, reusing the storage init reserved.
    vout->assign(newVout->begin(), newVout->end());
    if (useInputCurrent) {
        iin->assign(newIin->begin(), newIin->end());
        computeDerivatives();
    }
}

void LookupTableAmp::propertiesChanged(const PropertyMap& properties) { setTables(properties); }

void LookupTableAmp::propertyChanged(const std::string& property, const std::shared_ptr<std::vector<scalar>>& values) {
    const bool isVout = property == "Vout";
    if (!isVout && !(property == "Iin" && useInputCurrent)) refuseProperty(property, "LookupTableAmp");
    // A reference to the member pointer, so the assignment below replaces the table itself.
    std::shared_ptr<Table>& table = isVout ? vout : iin;
    if (!values || values->empty())
        throw InvalidArgumentException("LookupTableAmp: empty " + property + " values array. ");
    // Requiring the table's own length keeps Vout and Iin the same length, as checkTables required
    // when they were set.
    if (!table->empty() && table->size() != values->size())
        throw InvalidArgumentException("LookupTableAmp: size of " + property + " (" + toString(table->size()) +
                                       ") is not equal to the size of values (" + toString(values->size()) + " )");
    requireFiniteEntries(*values, isVout ? "Vout" : "Iin", true);
    table = values;
    if (!isVout) computeDerivatives();
}

void LookupTableAmp::computeDerivatives() {
    const Table& current = *iin;
    const size_t n = current.size();
    // A fresh all-zero table on each call. With fewer than two currents it stays zero, so the
    // Jacobian entry is 0.
    iinSlope = std::make_shared<Table>(n, 0.0);
    Table& slope = *iinSlope;
    if (n < 2) return;
    // One-sided differences at the ends and central ones inside: currents 0, 1, 4 with DeltaV 1
    // give slopes 1, 2, 3.
    slope[0] = (current[1] - current[0]) * r;
    const double half = r * 0.5;
    for (size_t k = 1; k + 1 < n; ++k) slope[k] = half * (current[k + 1] - current[k - 1]);
    slope[n - 1] = (current[n - 1] - current[n - 2]) * r;
}

LookupTableAmp::Position LookupTableAmp::position(const Eigen::VectorXd& x) const {
    const IndexList& idx = *nodeIndices;
    Position at;
    // u is the offset from VinMin in volts and t the same offset in grid steps; both are kept for
    // interpolate.
    at.u = x[idx[input]] - vinMin;
    if (useFeedback) at.u = at.u - x[idx[feedback]];
    at.t = r * at.u;
    return at;
}

double LookupTableAmp::interpolate(const Table& table, const Position& at) const {
    const size_t last = table.size() - 1;
    // Written on the unrounded grid position so that no float outside the
    // int range (or a NaN) is ever converted: t < 1 is a truncated index of
    // at most 0.
    if (!(at.t >= 1.0)) return table[0];
    // At or past the last point the end value is held; a one-entry table always returns its entry
    // here.
    if (at.t >= static_cast<double>(last)) return table[last];
    const int32_t c = static_cast<int32_t>(at.t);
    const size_t k = static_cast<size_t>(c);
    // Linear between points k and k+1: with table 0, 10, 20, DeltaV 0.5, VinMin 0 and input 0.6, t
    // = 1.2, k = 1, and the result is 10·2·(0.6 - 0.5) + 10 = 12.
    return (table[k + 1] - table[k]) * r * (at.u - static_cast<double>(c) * deltaV) + table[k];
}

double* LookupTableAmp::getRhs(Eigen::VectorXd& x) {
    const Position at = position(x);
    // The output's entry is the tabulated Vout, read at the same grid position as the input
    // current.
    rhs[output] = interpolate(*vout, at);
    // Negative: the current leaves the input node into the amplifier.
    rhs[input] = useInputCurrent ? -interpolate(*iin, at) : 0.0;
    return rhs.data();
}

double** LookupTableAmp::getJacobian(Eigen::VectorXd& x) {
    // Without an input current the component has no Jacobian.
    if (!useInputCurrent) return nullptr;
    const double slope = interpolate(*iinSlope, position(x));
    // Only the input row is written. The feedback column takes the negated slope because position
    // subtracts the feedback voltage from the input.
    jacobian->at(input, input) = slope;
    if (useFeedback) jacobian->at(input, feedback) = -slope;
    return jacobian->rows();
}

double** LookupTableAmp::getConductances() { return nullptr; }
double** LookupTableAmp::getB() { return nullptr; }
double** LookupTableAmp::getC() { return nullptr; }
double** LookupTableAmp::getD() { return nullptr; }
int32_t LookupTableAmp::getNumberOfCurrents() { return 0; }
bool LookupTableAmp::isNonlinear() { return useInputCurrent; }
bool LookupTableAmp::hasRhs() { return true; }
bool LookupTableAmp::fixesNodeVoltage() { return true; }

void LookupTableAmp::checkControlledProperty(const std::string& property, bool vector) const {
    // A scalar control goes to refuseChange. Vector controls are limited to Vout, and to Iin only
    // where an input current is drawn.
    if (!vector) refuseChange(false);
    if (property != "Vout" && !(property == "Iin" && useInputCurrent)) refuseProperty(property, "LookupTableAmp");
}

} // namespace qel
