#pragma once

namespace quorvex::tools::palette {

// The console's colours (0xRRGGBB), shared by the panel and the controls.
constexpr unsigned panelTop = 0x2e3236;
constexpr unsigned panelBottom = 0x1d1f22;
constexpr unsigned engravingDark = 0x0c0d0e;
constexpr unsigned engravingLight = 0x4a5056;
constexpr unsigned lettering = 0xeadfc4;   // cream silk-screen
constexpr unsigned letteringDim = 0x9a917e;
constexpr unsigned amber = 0xffb23a;
constexpr unsigned amberDeep = 0xc25a00;
constexpr unsigned amberOff = 0x4a3214;
constexpr unsigned meterFace = 0xf4e3b4;   // backlit VU card
constexpr unsigned meterInk = 0x1b1a17;
constexpr unsigned meterRed = 0xc0261b;
constexpr unsigned bakelite = 0x141414;
constexpr unsigned chrome = 0xd6d9dc;
constexpr unsigned brass = 0xc9a24c;

} // namespace quorvex::tools::palette
