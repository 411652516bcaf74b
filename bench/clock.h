// The benchmarks' clock: the performance counter in microseconds.
#ifndef VESK_BENCH_CLOCK_H
#define VESK_BENCH_CLOCK_H

#include <windows.h>

inline double now_us() {
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1e6 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

#endif
