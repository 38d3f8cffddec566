/*
 * Checks the engine's exception types as plain values. Each type keeps the message it was built
 * with. A handler for the root QELException catches the derived types but never a standard
 * exception, and a QELException handler lets std::exception pass through. The last test copies a
 * caught derived exception into a root-typed value and rethrows it: the text survives, but the
 * thrown object is only the root class.
 */
#include <gtest/gtest.h>

#include <exception>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"

namespace {

TEST(EngineExceptions, CarryTheirMessage) {
    EXPECT_EQ(qel::QELException().getMessage(), "");
    EXPECT_EQ(qel::InvalidArgumentException("a").getMessage(), "a");
    EXPECT_EQ(qel::OperationNotSupportedException(std::string("b")).getMessage(), "b");
}

// The std::exception handler comes first, so if Thrown were also a standard exception it would
// land there and the test would fail.
template <typename Thrown>
void expectCaughtAsRoot(const std::string& message) {
    try {
        throw Thrown(message);
    } catch (const std::exception&) {
        FAIL() << "engine exceptions are not standard exceptions";
    } catch (const qel::QELException& caught) {
        EXPECT_EQ(caught.getMessage(), message);
        // The dynamic_cast shows that the caught reference still refers to the thrown derived
        // object.
        EXPECT_NE(dynamic_cast<const Thrown*>(&caught), nullptr);
    }
}

TEST(EngineExceptions, RootCatchesDerivedButNotStandard) {
    expectCaughtAsRoot<qel::InvalidArgumentException>("bad name");
    expectCaughtAsRoot<qel::OperationNotSupportedException>("");
    bool standardCaught = false;
    try {
        try {
            throw std::out_of_range("x");
        } catch (const qel::QELException&) {
            FAIL() << "a QELException handler must not catch standard exceptions";
        }
    } catch (const std::exception&) {
        standardCaught = true;
    }
    EXPECT_TRUE(standardCaught);
}

TEST(EngineExceptions, CopyThrownAsRootKeepsTextLosesClass) {
    try {
        try {
            throw qel::InvalidArgumentException("kept");
        } catch (const qel::QELException& caught) {
            // Copying through the root type slices the object, so throw copy throws a plain
            // QELException, and the outer InvalidArgumentException handler must not match it.
            qel::QELException copy(caught);
            throw copy;
        }
    } catch (const qel::InvalidArgumentException&) {
        FAIL() << "sliced copy must not keep the derived class";
    } catch (const qel::QELException& rethrown) {
        EXPECT_EQ(rethrown.getMessage(), "kept");
    }
}

} // namespace
