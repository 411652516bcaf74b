// Checks a fatal line byte for byte: the statement runs in a death-test child
// whose standard error goes to a file, opened as a text stream like the
// real one; the child must exit with status 1, and the parent then reads the
// file back unconverted and compares every byte.
#ifndef VESK_FATAL_LINE_H
#define VESK_FATAL_LINE_H

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define VESK_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_TEST_LSAN 1
#endif
#endif
#ifdef VESK_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

// One file per test, so that tests running side by side do not mix.
inline std::string vesk_capture_path() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return testing::TempDir() + name + ".stderr";
}

// In the child: standard error into the file. A failure ends the process
// with whatever it had allocated, which the leak checker must not count.
inline void vesk_capture_stderr(const std::string& path) {
#ifdef VESK_TEST_LSAN
    __lsan_disable();
#endif
    if (!freopen(path.c_str(), "w", stderr)) abort();
}

inline std::string vesk_read_bytes(const std::string& path) {
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return "(no file)";
    int c;
    while ((c = fgetc(file)) != EOF) bytes += (char)c;
    fclose(file);
    remove(path.c_str());
    return bytes;
}

#define EXPECT_FATAL_LINE(statement, line)                                                      \
    do {                                                                                        \
        std::string vesk_path = vesk_capture_path();                                            \
        remove(vesk_path.c_str());                                                              \
        EXPECT_EXIT(                                                                            \
            {                                                                                   \
                vesk_capture_stderr(vesk_path);                                                 \
                statement;                                                                      \
            },                                                                                  \
            testing::ExitedWithCode(1), "");                                                    \
        EXPECT_EQ(vesk_read_bytes(vesk_path), std::string(line));                               \
    } while (0)

#endif
