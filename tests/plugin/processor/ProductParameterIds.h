#pragma once

#include "platform/vst3/FTypes.h"

// The product's host parameters as the tests address them, in id order: the
// UI description's controls in their order, then the bypass, whose id is the
// number of UI controls. Every test takes parameter ids, the bypass id and
// the parameter count from here; a new UI control is one entry here, in its
// place: its id as the tests name it and its title (ProductNames checks both
// against the UI description).
#define QUORVEX_PRODUCT_PARAMETERS(X)                                                                              \
    X(InputGainL, "InputGainL") X(InputGainR, "InputGainR") X(BassLiftL, "BassLiftL") X(BassLiftR, "BassLiftR")    \
    X(ClassicPopL, "ClassicPopL") X(ClassicPopR, "ClassicPopR") X(BassL, "BassL") X(BassR, "BassR")                \
    X(PeakL, "PeakL") X(PeakR, "PeakR") X(HighL, "HighL") X(HighR, "HighR") X(Mix, "Mix") X(Mode, "Mode")          \
    X(OutR, "OutR") X(OutL, "OutL") X(VUL, "VUL") X(VUR, "VUR") X(Donate, "DonateButton") X(Bypass, "Bypass")

#define QUORVEX_PRODUCT_PARAMETER_ID(id, title) id,
enum ProductParameterId : Steinberg::int32 { QUORVEX_PRODUCT_PARAMETERS(QUORVEX_PRODUCT_PARAMETER_ID) };
#undef QUORVEX_PRODUCT_PARAMETER_ID

// Every host parameter, the bypass included.
constexpr Steinberg::int32 ProductParameterCount = Bypass + 1;

// The parameters' titles (the UI controls' Name, "Bypass"), by id.
#define QUORVEX_PRODUCT_PARAMETER_TITLE(id, title) title,
inline constexpr const char* ProductParameterNames[] = {QUORVEX_PRODUCT_PARAMETERS(QUORVEX_PRODUCT_PARAMETER_TITLE)};
#undef QUORVEX_PRODUCT_PARAMETER_TITLE
