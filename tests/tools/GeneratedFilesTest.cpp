// Every generated file is what its generator writes today: tools/regenerate.py regenerates each
// entry into a temporary directory and compares (entries whose tools are missing are skipped).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(GeneratedFiles, RegeneratingGivesTheCommittedBytes) {
    if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const std::string cmd = std::string("python3 ") + QX_SOURCE_DIR + "/tools/regenerate.py --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "stale generated files: run tools/regenerate.py";
}
