/*
 * Runs all tests inside one runtime, with death tests re-executing the test binary.
 */
#include <gtest/gtest.h>

#include "runtime/runtime.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    velmor::runtime::Runtime runtime;
    return RUN_ALL_TESTS();
}
