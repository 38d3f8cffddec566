#include "engine/circuit/NKPentodeParameters.h"

#include "engine/circuit/TubeParameters.h"
#include "engine/core/Util.h"

namespace qel {

void NKPentodeParameters::read(const PropertyMap& properties, const std::string& owner) {
    struct Field {
        const char* name;
        double* value;
        bool dividesBy;
    };
    // Kp, mu, Kg1 and Kg2 divide in the formulas, and so does Kvb in the
    // anode current's plate derivative.
    const Field fields[] = {{"Vct", &Vct, false}, {"Kp", &Kp, true},   {"Kvb", &Kvb, true}, {"mu", &mu, true},
                            {"Ex", &Ex, false},   {"Kg1", &Kg1, true}, {"Kg2", &Kg2, true}};
    for (const Field& field : fields)
        *field.value = Util::stringToDouble(tubeparameters::require(properties, field.name, owner));
    for (const Field& field : fields) tubeparameters::check(owner, field.name, *field.value, field.dividesBy);
}

} // namespace qel
