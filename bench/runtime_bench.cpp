// The runtime's texts and arena against the usual alternatives, natively:
// the review's count line ("1 / 3 approved") as the application builds it
// (two vesk_int_to_str, three vesk_str_concat), as one snprintf into a
// malloc'd block, and as std::string; then a 24-byte block from the arena
// against malloc/free, with the two text operations on their own to show
// where the count line's time goes.
//
// The arena never gives memory back during a run, so a benchmark loop would
// grow it by gigabytes. Every 4096 iterations the loop restores the arena to
// the mark taken after its first block: the blocks stay fresh memory within
// a window of some hundreds of KiB, as in a long run, and the slabs are made
// once instead of once per 4 MiB. The restore is timed with the rest; it
// clears at most one later slab's `used`.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "vesk_runtime.h"

namespace {

const int64_t items_len = 3;
const uint64_t restore_every = 4096;

// Values that change with the iteration, so that nothing is computed once.
int64_t approved_for(uint64_t i) { return (int64_t)(i & 3); }

void count_line_runtime(benchmark::State& state) {
    vesk_int_to_str(0);
    vesk_arena_mark mark = vesk_arena_save(&g_vesk_sys_arena);
    uint64_t i = 0;
    for (auto _ : state) {
        const char* count = vesk_int_to_str(approved_for(i));
        const char* line = vesk_str_concat(count, " / ");
        const char* total = vesk_int_to_str(items_len);
        line = vesk_str_concat(line, total);
        line = vesk_str_concat(line, " approved");
        benchmark::DoNotOptimize(line);
        if (++i % restore_every == 0) vesk_arena_restore(&g_vesk_sys_arena, mark);
    }
    vesk_arena_free(&g_vesk_sys_arena);
}

void count_line_snprintf_malloc(benchmark::State& state) {
    uint64_t i = 0;
    for (auto _ : state) {
        char* line = static_cast<char*>(malloc(32));
        snprintf(line, 32, "%lld / %lld approved", (long long)approved_for(i++), (long long)items_len);
        benchmark::DoNotOptimize(line);
        benchmark::ClobberMemory();
        free(line);
    }
}

void count_line_std_string(benchmark::State& state) {
    uint64_t i = 0;
    for (auto _ : state) {
        std::string line = std::to_string(approved_for(i++)) + " / " + std::to_string(items_len) + " approved";
        benchmark::DoNotOptimize(line.data());
        benchmark::ClobberMemory();
    }
}

void int_to_str(benchmark::State& state) {
    vesk_int_to_str(0);
    vesk_arena_mark mark = vesk_arena_save(&g_vesk_sys_arena);
    uint64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vesk_int_to_str(approved_for(i)));
        if (++i % restore_every == 0) vesk_arena_restore(&g_vesk_sys_arena, mark);
    }
    vesk_arena_free(&g_vesk_sys_arena);
}

void str_concat(benchmark::State& state) {
    vesk_int_to_str(0);
    vesk_arena_mark mark = vesk_arena_save(&g_vesk_sys_arena);
    const char* left = "1 / 3";
    benchmark::DoNotOptimize(left);
    uint64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vesk_str_concat(left, " approved"));
        if (++i % restore_every == 0) vesk_arena_restore(&g_vesk_sys_arena, mark);
    }
    vesk_arena_free(&g_vesk_sys_arena);
}

void arena_alloc_24(benchmark::State& state) {
    vesk_arena arena{};
    vesk_arena_alloc(&arena, 24);
    vesk_arena_mark mark = vesk_arena_save(&arena);
    uint64_t i = 0;
    for (auto _ : state) {
        void* block = vesk_arena_alloc(&arena, 24);
        benchmark::DoNotOptimize(block);
        if (++i % restore_every == 0) vesk_arena_restore(&arena, mark);
    }
    vesk_arena_free(&arena);
}

void malloc_free_24(benchmark::State& state) {
    for (auto _ : state) {
        void* block = malloc(24);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        free(block);
    }
}

}  // namespace

BENCHMARK(count_line_runtime);
BENCHMARK(count_line_snprintf_malloc);
BENCHMARK(count_line_std_string);
BENCHMARK(int_to_str);
BENCHMARK(str_concat);
BENCHMARK(arena_alloc_24);
BENCHMARK(malloc_free_24);
