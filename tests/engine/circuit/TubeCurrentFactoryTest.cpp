// Tube current models by name.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/circuit/NKTriodeAnodeCurrent.h"
#include "engine/circuit/RydelTriodeAnodeCurrent.h"
#include "engine/circuit/TriodeTypes.h"
#include "engine/circuit/TubeCurrentFactory.h"
#include "engine/core/QELException.h"
#include "tests/engine/ExceptionTestSupport.h"

using enginetest::throwsExactly;

// Each known name yields a model of its own class; dynamic_cast returns null for any other
// concrete type, so a wrong class fails the check.
TEST(TubeCurrentFactory, KnownNamesMakeNewModelsOfTheirClass) {
    auto koren = qel::TubeCurrentFactory::createTriodeAnodeCurrent("NormanKoren");
    auto rydel = qel::TubeCurrentFactory::createTriodeAnodeCurrent("Rydel");
    EXPECT_NE(dynamic_cast<qel::NKTriodeAnodeCurrent*>(koren.get()), nullptr);
    EXPECT_NE(dynamic_cast<qel::RydelTriodeAnodeCurrent*>(rydel.get()), nullptr);

    // Two calls, two independent models: configuring one leaves the other as it was.
    auto other = qel::TubeCurrentFactory::createTriodeAnodeCurrent("NormanKoren");
    // ASSERT stops the test here if both calls returned one object, since the comparison below
    // would then read a single model twice.
    ASSERT_NE(other.get(), koren.get());
    koren->setProperties(qel::triode::builtInTypes().at("12AX7"));
    qel::PropertyMap ay7 = qel::triode::builtInTypes().at("12AY7");
    other->setProperties(ay7);
    // The two types differ in mu (100.0 against 44.16, checked below), so equal currents at Vgk -1
    // V and Vpk 200 V would mean configuring one model also changed the other.
    EXPECT_NE(koren->current(-1.0f, 200.0f), other->current(-1.0f, 200.0f));
}

TEST(TubeCurrentFactory, OtherNamesAreRefusedUnchanged) {
    // Matching is exact: a different case, a trailing space, the empty name and another tube kind
    // are all refused, and the message repeats the name as given.
    for (std::string name : {"normankoren", "rydel", "Rydel ", "", "Pentode"}) {
        EXPECT_TRUE(throwsExactly<qel::QELException>(
            [&] { qel::TubeCurrentFactory::createTriodeAnodeCurrent(name); },
            "TubeCurrentFactory: Unknown triode anode current model: " + name));
    }
}

TEST(TriodeTypes, BuiltInTypesConfigureBothModels) {
    const auto& types = qel::triode::builtInTypes();
    // There are exactly two built-in types, and mu is compared as stored text, so "100.0" would
    // not match "100".
    EXPECT_EQ(types.size(), 2u);
    EXPECT_EQ(types.at("12AX7").at("mu"), "100.0");
    EXPECT_EQ(types.at("12AY7").at("mu"), "44.16");
    // Neither type carries "G", so Koren's model accepts its parameters while Rydel's model
    // rejects them with the missing-G message.
    for (const auto& [name, parameters] : types) {
        // Koren's model and the power-law grid model: no Rydel parameters.
        EXPECT_EQ(parameters.count("G"), 0u) << name;
        auto anode = qel::TubeCurrentFactory::createTriodeAnodeCurrent("NormanKoren");
        EXPECT_NO_THROW(anode->setProperties(parameters)) << name;
        auto rydel = qel::TubeCurrentFactory::createTriodeAnodeCurrent("Rydel");
        EXPECT_TRUE(throwsExactly<qel::QELException>([&] { rydel->setProperties(parameters); },
                                                     "RydelTriodeAnodeCurrent: G is not defined."));
    }
}
