#include "engine/circuit/NKPentodeParameters.h"

#include "engine/circuit/TubeParameters.h"

namespace qel {

void NKPentodeParameters::read(const PropertyMap& properties, const std::string& owner) {
    // Kp, mu, Kg1 and Kg2 divide in the formulas, and so does Kvb in the
    // anode current's plate derivative.
    const tubeparameters::Field fields[] = {{"Vct", &Vct, false}, {"Kp", &Kp, true},   {"Kvb", &Kvb, true},
                                            {"mu", &mu, true},    {"Ex", &Ex, false},  {"Kg1", &Kg1, true},
                                            {"Kg2", &Kg2, true}};
    tubeparameters::readAll(properties, fields, owner);
    tubeparameters::checkAll(owner, fields);
}

} // namespace qel
