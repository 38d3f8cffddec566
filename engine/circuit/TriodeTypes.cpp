/*
 * Holds the parameter texts of the built-in triode types, keyed by type name, to be merged beneath
 * a triode's explicit properties.
 */
#include "engine/circuit/TriodeTypes.h"

namespace qel {

namespace triode {

const std::unordered_map<std::string, PropertyMap>& builtInTypes() {
    // A function-local static, built once on the first call (initialisation is thread-safe in
    // C++11) and never changed; only the 12AX7 entry sets DeltaVpk and DeltaVgk.
    static const std::unordered_map<std::string, PropertyMap> types = {
        {"12AX7",
         {{"Vct", "0.0"},
          {"Kp", "600.0"},
          {"Kvb", "300.0"},
          {"mu", "100.0"},
          {"Ex", "1.4"},
          {"Kg", "1060.0"},
          {"Vc", "0.53"},
          {"VgkMax", "4.0"},
          {"VgkMin", "-8.0"},
          {"VpMax", "400.0"},
          {"Igc", "3.14e-4"},
          {"DeltaVpk", "2"},
          {"DeltaVgk", "0.01"},
          {"N", "3.0"}}},
        {"12AY7",
         {{"Vct", "0.0"},
          {"Kp", "409.96"},
          {"Kvb", "300.0"},
          {"mu", "44.16"},
          {"Ex", "1.113"},
          {"Kg", "1192.4"},
          {"Vc", "0.53"},
          {"VgkMax", "8.0"},
          {"VgkMin", "-11.0"},
          {"VpMax", "400.0"},
          {"Igc", "3.14e-4"},
          {"N", "3.0"}}},
    };
    // The reference stays valid for the rest of the program.
    return types;
}

} // namespace triode

} // namespace qel
