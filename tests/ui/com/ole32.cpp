// A stand-in ole32.dll placed beside com_test's program: a search for COM
// that starts in the program's directory finds this file, and the test sees
// a module loaded from its path. (Wine then runs its own ole32 under this
// path.) Were this code run, its two entry points fail, and the library goes
// on without annotations.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" HRESULT WINAPI stand_in_initialize(void*, DWORD) { return E_FAIL; }

extern "C" HRESULT WINAPI stand_in_create(const GUID*, void*, DWORD, const GUID*, void** out) {
    *out = nullptr;
    return E_FAIL;
}
