#pragma once

#include <string>

#ifndef QUORVEX_FAKE_BUNDLES
#error "the build passes the folder of the test-only plug-in bundles"
#endif

namespace quorvex::tools::test {

// The test-only plug-in bundle of that name (FakeGain, FakeDelay, ...), built
// beside the tests so that the render host is tried before the product exists.
inline std::string fakeBundle(const std::string& name) {
    return std::string(QUORVEX_FAKE_BUNDLES) + "/" + name + ".vst3";
}

} // namespace quorvex::tools::test
