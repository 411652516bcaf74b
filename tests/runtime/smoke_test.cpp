#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include "vesk_runtime.h"
TEST(Smoke, Globals) { EXPECT_EQ(g_vesk_all_lists, nullptr); }
TEST(Smoke, Death) { EXPECT_EXIT({ fprintf(stderr, "x %lld %llu\n", -1LL, 5ULL); exit(1); }, testing::ExitedWithCode(1), "^x -1 5\n$"); }
