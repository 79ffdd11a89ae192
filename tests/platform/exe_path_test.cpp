/*
 * Checks that GetExecutablePath matches the resolved /proc/self/exe. A path given to
 * SetExecutablePathForTest replaces it, and an empty string restores the real binary.
 */
#include "platform/exe_path.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

namespace {

TEST(ExecutablePath, IsTheRunningBinaryUnlessATestSetsOne) {
    char real[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", real), nullptr);
    EXPECT_EQ(platform::GetExecutablePath(), real);

    platform::SetExecutablePathForTest("/tmp/sdk/tools/bin/orvanta");
    EXPECT_EQ(platform::GetExecutablePath(), "/tmp/sdk/tools/bin/orvanta");
    platform::SetExecutablePathForTest("");
    EXPECT_EQ(platform::GetExecutablePath(), real);
}

}  // namespace
