#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>

#include "plugin/processor/QelFlushToZeroGuard.h"

namespace {

constexpr uint32_t FlushBits = QelFlushToZeroGuard::FlushToZeroBit | QelFlushToZeroGuard::DenormalsAreZeroBit;

// The mode without the sticky exception flags (bits 0 to 5), which every
// floating-point operation may raise.
uint32_t controlBits(uint32_t mode) { return mode & ~0x3Fu; }
uint32_t currentControl() { return controlBits(QelFlushToZeroGuard::currentMode()); }

// Restores whatever mode the test runner had, whatever a test does.
class FlushToZeroGuardTest : public ::testing::Test {
protected:
    void SetUp() override { runnerMode = QelFlushToZeroGuard::currentMode(); }
    void TearDown() override { QelFlushToZeroGuard::setMode(runnerMode); }
    uint32_t runnerMode = 0;
};

float halve(float x) {
    volatile float v = x;
    return v * 0.5f;
}

void throwInsideGuard() {
    QelFlushToZeroGuard guard;
    throw std::runtime_error("engine failure");
}

TEST_F(FlushToZeroGuardTest, FlushesDenormalsOnlyWhileAlive) {
    // The host's own mode: no flushing, and a rounding mode of its choice
    // (toward zero) that the guard must leave alone and give back.
    const uint32_t hostMode = controlBits((runnerMode & ~FlushBits) | 0x6000u);
    QelFlushToZeroGuard::setMode(hostMode);
    volatile float smallest = FLT_MIN;
    EXPECT_GT(halve(smallest), 0.0f) << "denormal results exist without the guard";
    {
        QelFlushToZeroGuard guard;
        EXPECT_EQ(controlBits(guard.getSavedMode()), hostMode);
        EXPECT_EQ(QelFlushToZeroGuard::currentMode() & FlushBits, FlushBits);
        EXPECT_EQ(QelFlushToZeroGuard::currentMode() & 0x6000u, 0x6000u);
        EXPECT_EQ(halve(smallest), 0.0f);
        volatile float denormal = 1e-40f; // read as zero
        EXPECT_EQ(denormal * 1.0f, 0.0f);
    }
    EXPECT_EQ(currentControl(), hostMode);
    EXPECT_GT(halve(smallest), 0.0f);
}

TEST_F(FlushToZeroGuardTest, RestoresTheHostModeWhenAnExceptionLeaves) {
    for (const uint32_t hostMode : {controlBits(runnerMode & ~FlushBits), controlBits(runnerMode | FlushBits),
                                    controlBits((runnerMode & ~FlushBits) | QelFlushToZeroGuard::FlushToZeroBit)}) {
        QelFlushToZeroGuard::setMode(hostMode);
        EXPECT_THROW(throwInsideGuard(), std::runtime_error);
        EXPECT_EQ(currentControl(), hostMode);
    }
}

TEST_F(FlushToZeroGuardTest, NestedGuardsUnwindToTheOuterMode) {
    const uint32_t hostMode = controlBits(runnerMode & ~FlushBits);
    QelFlushToZeroGuard::setMode(hostMode);
    {
        QelFlushToZeroGuard outer;
        {
            QelFlushToZeroGuard inner;
            EXPECT_EQ(inner.getSavedMode() & FlushBits, FlushBits);
        }
        EXPECT_EQ(QelFlushToZeroGuard::currentMode() & FlushBits, FlushBits);
    }
    EXPECT_EQ(currentControl(), hostMode);
}

} // namespace
