// What the two runtime test programs share: the fixture that leaves the
// runtime empty after every test, so that a test starts on fresh globals
// (and the leak checker sees nothing left at exit), and two small helpers.
#ifndef VESK_RUNTIME_FIXTURE_H
#define VESK_RUNTIME_FIXTURE_H

#include <gtest/gtest.h>
#include <stdint.h>

#include "vesk_runtime.h"

const uint64_t mib4 = 0x400000;

inline uintptr_t addr(const void* p) { return (uintptr_t)p; }

// Every test leaves the runtime's globals and its own arena empty.
struct runtime : testing::Test {
    vesk_arena arena{};
    void TearDown() override {
        vesk_arena_free(&arena);
        vesk_free_all_lists();
        vesk_free_all_maps();
        vesk_arena_free(&g_vesk_sys_arena);
    }
};

#endif
