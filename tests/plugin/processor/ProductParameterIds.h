#pragma once

#include "platform/vst3/FTypes.h"

// Parameter ids of the product's UI description, as the tests address them.
enum ProductParameterId : Steinberg::int32 {
    InputGainL = 0, InputGainR = 1, BassLiftL = 2, BassLiftR = 3, ClassicPopL = 4, ClassicPopR = 5,
    BassL = 6, BassR = 7, PeakL = 8, PeakR = 9, HighL = 10, HighR = 11, Mix = 12, Mode = 13,
    OutR = 14, OutL = 15, VUL = 16, VUR = 17, Donate = 18, Bypass = 19,
};
