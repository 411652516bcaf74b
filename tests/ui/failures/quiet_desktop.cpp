// Linked into the test programs that make windows. Under Wine, a window call
// that finds no desktop process starts one and hands it the caller's
// standard error handle; that process lives on while any program uses the
// desktop, so with tests running side by side CTest would wait on the
// inherited pipe until its timeout. The C runtime holds its own copy of the
// handle by the time this runs, so the test's output still reaches CTest
// after the process's standard error is pointed at NUL.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static bool keep_stderr_from_desktop() {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    SetHandleInformation(err, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(GetStdHandle(STD_OUTPUT_HANDLE), HANDLE_FLAG_INHERIT, 0);
    SetStdHandle(STD_ERROR_HANDLE, CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
    return true;
}

[[maybe_unused]] static const bool stderr_kept = keep_stderr_from_desktop();
