// Typed-test helpers: one table of expected values, checked in both
// precisions with a tolerance that fits each.
#pragma once

#include <cmath>
#include <gtest/gtest.h>

using Precisions = ::testing::Types<float, double>;

// Relative tolerance of a value computed by a short formula: a few ulps.
template <typename T>
constexpr double relTol()
{
    return sizeof(T) == 4 ? 4e-7 : 4e-15;
}

template <typename T>
::testing::AssertionResult closeRel(double actual, double expected, double ulps = 1.0)
{
    const double tol = relTol<T>() * ulps * std::max(1.0, std::abs(expected));
    if (std::abs(actual - expected) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "actual " << actual << " expected " << expected << " (tol " << tol << ")";
}

#define EXPECT_CLOSE(T, actual, expected) EXPECT_TRUE(closeRel<T>(static_cast<double>(actual), (expected)))
#define EXPECT_CLOSE_N(T, actual, expected, n) EXPECT_TRUE(closeRel<T>(static_cast<double>(actual), (expected), (n)))
