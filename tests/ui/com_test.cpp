// Where COM comes from: the first announcement of a label loads ole32.dll,
// which must be the system's. This program runs from a directory of its own
// with a stand-in ole32.dll beside it (com/ole32.cpp), where a search that
// starts in the program's directory finds it.
#include "harness.h"

#include <imm.h>
#include <wchar.h>

namespace {

std::wstring module_path(HMODULE module) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    return std::wstring(path, n < MAX_PATH ? n : 0);
}

TEST(Com, OnlyTheSystemsOle32IsLoaded) {
    std::wstring beside = module_path(nullptr);
    beside = beside.substr(0, beside.find_last_of(L'\\') + 1) + L"ole32.dll";
    ASSERT_NE(GetFileAttributesW(beside.c_str()), INVALID_FILE_ATTRIBUTES) << "no stand-in beside the program";

    // Wine's IME support loads ole32 by a plain search, from this directory,
    // when the window is activated; with the IME off, the library's load is
    // the first.
    ImmDisableIME(static_cast<DWORD>(-1));
    ui_open("Com");
    ui_label(101, "before", 20, 20, 600, 24, 0);
    ASSERT_EQ(next_event(), -1);
    ASSERT_EQ(GetModuleHandleW(L"ole32.dll"), nullptr) << "COM was loaded before the first announcement";
    ui_set_text(101, "after");  // a change of a shown label: announced
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);

    EXPECT_EQ(GetModuleHandleW(beside.c_str()), nullptr) << "the ole32.dll beside the program was loaded";
    HMODULE ole = GetModuleHandleW(L"ole32.dll");
    ASSERT_NE(ole, nullptr) << "COM was not loaded";
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::wstring want = std::wstring(system, n) + L"\\ole32.dll";
    EXPECT_EQ(_wcsicmp(module_path(ole).c_str(), want.c_str()), 0)
        << "loaded from " << testing::PrintToString(module_path(ole));
}

}  // namespace
