#pragma once

// Checks on the engine's exceptions, shared by the engine core and element tests.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <typeinfo>

#include "engine/core/QELException.h"

namespace enginetest {

// The message of the QELException the action throws, "<no exception>" when it
// throws none. Other exceptions pass through.
inline std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const qel::QELException& e) {
        return e.getMessage();
    }
    return "<no exception>";
}

template <typename Expected, typename Caught>
::testing::AssertionResult matches(const Caught& caught, const std::string& got, const std::string& want) {
    if (typeid(caught) != typeid(Expected))
        return ::testing::AssertionFailure() << "threw " << typeid(caught).name() << " (\"" << got
                                             << "\") instead of " << typeid(Expected).name();
    if (got != want) return ::testing::AssertionFailure() << "message \"" << got << "\", expected \"" << want << "\"";
    return ::testing::AssertionSuccess();
}

// Passes when body throws exactly Expected (not a subclass) with exactly message.
template <typename Expected, typename Body>
::testing::AssertionResult throwsExactly(Body&& body, const std::string& message) {
    try {
        body();
    } catch (const qel::QELException& caught) {
        return matches<Expected>(caught, caught.getMessage(), message);
    } catch (const std::exception& caught) {
        return matches<Expected>(caught, caught.what(), message);
    } catch (...) {
        return ::testing::AssertionFailure() << "threw something that is neither a QELException nor a std::exception";
    }
    return ::testing::AssertionFailure() << "nothing thrown, expected \"" << message << "\"";
}

} // namespace enginetest
