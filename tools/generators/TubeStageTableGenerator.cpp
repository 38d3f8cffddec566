// Writes plugin/processor/TubeStageVoutTable.cpp: the tube stage's 401-entry
// transfer table (input -1 to +1 in steps of 0.005, output in volts).
//
// The curve is fixed at a set of reference rows; the flat ends (entries
// 0-97 and 320-400) and those rows are stored exactly as given, and every
// other entry between 97 and 320 comes from a monotone piecewise cubic
// (Fritsch-Carlson) through the reference rows, so the table rises strictly
// between the flat ends and never overshoots a reference row.
//
// Tangent choice: where two reference rows sit one entry apart, the step
// between them is known exactly and says nothing about the slope of the
// neighbouring span (the curve has sharp bends at 136/137 and 279/280). A
// knot next to such a single step therefore takes a one-sided three-point
// estimate from its long side; every other knot takes the usual three-point
// (parabola) estimate. Fritsch-Carlson's limiter then keeps each span
// monotone.
//
// Usage:
//   tube_stage_table_generator <output.cpp>     write the source file
//   tube_stage_table_generator --check <file>   exit 1 unless <file> matches

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    int index;
    float vout; // nearest single-precision value to the reference
};

// Reference rows from the flat low end to the flat high end.
const std::vector<Row> referenceRows = {
    {97, 34.4969788f},  {98, 34.5473671f},  {99, 34.6621399f},  {100, 34.7778511f}, {110, 36.006073f},
    {120, 37.4097519f}, {130, 39.1560287f}, {135, 40.4114914f}, {136, 40.8166122f}, {137, 42.1608315f},
    {140, 47.0124207f}, {150, 63.2064171f}, {160, 79.4075165f}, {170, 95.5811081f}, {180, 111.689255f},
    {190, 127.688217f}, {199, 141.952942f}, {200, 143.528641f}, {201, 145.101303f}, {210, 159.151505f},
    {220, 174.489838f}, {230, 189.463669f}, {240, 203.979828f}, {250, 217.930603f}, {260, 231.189941f},
    {270, 243.619797f}, {278, 252.866638f}, {279, 253.970963f}, {280, 255.524643f}, {290, 265.394714f},
    {300, 274.447052f}, {310, 282.086548f}, {318, 287.032074f}, {319, 287.558746f}, {320, 290.0f},
};

constexpr int tableSize = 401;
constexpr int lastLowIndex = 97;
constexpr int firstHighIndex = 320;

std::array<float, tableSize> computeTable() {
    const std::size_t knots = referenceRows.size();
    std::vector<double> x(knots), y(knots);
    for (std::size_t k = 0; k < knots; ++k) {
        x[k] = referenceRows[k].index;
        y[k] = referenceRows[k].vout;
    }
    std::vector<double> h(knots - 1), d(knots - 1);
    for (std::size_t k = 0; k + 1 < knots; ++k) {
        h[k] = x[k + 1] - x[k];
        d[k] = (y[k + 1] - y[k]) / h[k];
    }

    std::vector<double> m(knots);
    m[0] = d[0];
    m[knots - 1] = d[knots - 2];
    for (std::size_t k = 1; k + 1 < knots; ++k) {
        const double left = h[k - 1];
        const double right = h[k];
        if (left == 1.0 && right > 1.0 && k + 1 < knots - 1) {
            m[k] = ((2.0 * right + h[k + 1]) * d[k] - right * d[k + 1]) / (right + h[k + 1]);
        } else if (right == 1.0 && left > 1.0 && k >= 2) {
            m[k] = ((2.0 * left + h[k - 2]) * d[k - 1] - left * d[k - 2]) / (left + h[k - 2]);
        } else {
            m[k] = (right * d[k - 1] + left * d[k]) / (left + right);
        }
    }

    // Fritsch-Carlson: a tangent against the span's direction is flattened,
    // and a pair of tangents outside the circle of radius 3 is scaled onto it.
    for (std::size_t k = 0; k + 1 < knots; ++k) {
        if (d[k] == 0.0) {
            m[k] = 0.0;
            m[k + 1] = 0.0;
            continue;
        }
        double alpha = m[k] / d[k];
        double beta = m[k + 1] / d[k];
        if (alpha < 0.0) {
            m[k] = 0.0;
            alpha = 0.0;
        }
        if (beta < 0.0) {
            m[k + 1] = 0.0;
            beta = 0.0;
        }
        const double radius2 = alpha * alpha + beta * beta;
        if (radius2 > 9.0) {
            const double tau = 3.0 / std::sqrt(radius2);
            m[k] = tau * alpha * d[k];
            m[k + 1] = tau * beta * d[k];
        }
    }

    std::array<float, tableSize> table{};
    for (int i = 0; i <= lastLowIndex; ++i) table[i] = referenceRows.front().vout;
    for (int i = firstHighIndex; i < tableSize; ++i) table[i] = referenceRows.back().vout;
    for (std::size_t k = 0; k + 1 < knots; ++k) {
        table[referenceRows[k].index] = referenceRows[k].vout;
        for (int i = referenceRows[k].index + 1; i < referenceRows[k + 1].index; ++i) {
            const double t = (i - x[k]) / h[k];
            const double t2 = t * t;
            const double t3 = t2 * t;
            const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
            const double h10 = t3 - 2.0 * t2 + t;
            const double h01 = -2.0 * t3 + 3.0 * t2;
            const double h11 = t3 - t2;
            const double value = h00 * y[k] + h10 * h[k] * m[k] + h01 * y[k + 1] + h11 * h[k] * m[k + 1];
            table[i] = static_cast<float>(value);
        }
    }
    return table;
}

// Shortest text that reads back as the same float, written as a float literal.
std::string literal(float value) {
    char text[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    std::string result(text);
    if (result.find_first_of(".e") == std::string::npos) result += ".0";
    return result + "f";
}

std::string sourceText(const std::array<float, tableSize>& table) {
    std::ostringstream out;
    out << "// Generated by tools/generators/TubeStageTableGenerator.cpp; edit the generator, not this file.\n"
           "#include \"plugin/processor/TubeStageVoutTable.h\"\n"
           "\n"
           "namespace {\n"
           "\n"
           "// Entry i is the output voltage for the input -1 + 0.005 * i.\n"
           "constexpr std::array<float, TubeStageVoutTable::size> table = {\n";
    for (int i = 0; i < tableSize; i += 8) {
        out << "   ";
        for (int j = i; j < i + 8 && j < tableSize; ++j) out << ' ' << literal(table[j]) << ',';
        out << " // " << i << "\n";
    }
    out << "};\n"
           "\n"
           "} // namespace\n"
           "\n"
           "const std::array<float, TubeStageVoutTable::size>& TubeStageVoutTable::values() { return table; }\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    const std::string text = sourceText(computeTable());
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        const std::string existing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (existing != text) {
            std::cerr << argv[2] << " differs from what the generator writes; regenerate it.\n";
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <output.cpp> | --check <file>\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    return out ? 0 : 1;
}
