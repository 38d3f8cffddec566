#pragma once

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/DSPContext.h"
#include "engine/core/Filter.h"
#include "engine/core/Graph.h"

namespace elemtest {

// A recursive section's coefficients: b0.., and a1.. (subtracted).
struct Section {
    std::vector<float> b, a;
};

// y = b0 x + b1 x1 + ... - a1 y1 - ... - aN yN, one operation at a time, from silence.
inline std::vector<float> directForm(const Section& s, const std::vector<float>& x) {
    const size_t order = s.a.size();
    std::vector<float> xh(order, 0.0f), yh(order, 0.0f), y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        float t = s.b[0] * x[n];
        for (size_t k = 1; k <= order; ++k) t = t + s.b[k] * xh[k - 1];
        for (size_t k = 1; k < order; ++k) t = t - s.a[k - 1] * yh[k - 1];
        y[n] = t - s.a[order - 1] * yh[order - 1];
        for (size_t k = order - 1; k > 0; --k) {
            xh[k] = xh[k - 1];
            yh[k] = yh[k - 1];
        }
        xh[0] = x[n];
        yh[0] = y[n];
    }
    return y;
}

// Values as a description writes them: "0.5|-1|2".
inline std::string joined(const std::vector<float>& v) {
    std::ostringstream out;
    for (size_t k = 0; k < v.size(); ++k) out << (k ? "|" : "") << v[k];
    return out.str();
}

// A section element of kind `type` fed as `from` says (the attributes of an Input).
inline std::string sectionElement(const char* type, const char* name, const Section& s, const std::string& from) {
    return std::string("<Element Type=\"") + type + "\" Name=\"" + name + "\"><Properties A=\"" + joined(s.a) +
           "\" B=\"" + joined(s.b) + "\"/><Inputs><Input Port=\"in\" " + from + "/></Inputs></Element>";
}

// Gives element `element` of `graph` the section's coefficients, B first.
inline void changeSection(qel::Graph& graph, const std::string& element, const Section& s) {
    auto* section = dynamic_cast<qel::Filter*>(graph.getContext()->getElement(element));
    section->propertyChanged("B", std::make_shared<std::vector<float>>(s.b));
    section->propertyChanged("A", std::make_shared<std::vector<float>>(s.a));
}

} // namespace elemtest
