// Every failure of the UI library as the user meets it: a real modal error
// box on the failing process, then exit code 1. Each case starts one
// scenario of cases.cpp in a process of its own and watches it from here:
// it finds the box by its caption, reads its text, owner and icon, has the
// process's probe check the library's state while the box is up, presses
// OK and reads the exit code. Timeouts everywhere; a process that overstays
// is killed and the case fails.
#define WINVER 0x0A00
#define _WIN32_WINNT 0x0A00
#define UNICODE
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum { probe_message = WM_APP + 1 };
enum program { real, injected };
enum owner { no_owner, main_window };

struct failure_case {
    const char* name;
    program where;
    const wchar_t* args;  // the scenario and its arguments
    const wchar_t* message;
    owner owned_by;
};

void PrintTo(const failure_case& c, std::ostream* out) { *out << c.name; }

// What the watcher saw.
struct box_report {
    std::wstring text;
    HWND owner = nullptr;
    std::wstring owner_class;
    bool owner_of_process = false;
    LRESULT probe = 0;
    DWORD exit_code = STILL_ACTIVE;
    // The make-up that the box's type decides: its buttons (ids of the
    // visible ones, in child order), the default button, the message's
    // alignment and reading order, and whether it stays on top.
    std::vector<int> buttons;
    int default_button = 0;
    DWORD text_style = 0;
    DWORD text_ex_style = 0;
    DWORD box_ex_style = 0;
};

std::wstring class_of(HWND hwnd) {
    wchar_t name[64] = L"";
    GetClassNameW(hwnd, name, 64);
    return name;
}

std::wstring text_of(HWND hwnd) {
    wchar_t text[512] = L"";
    GetWindowTextW(hwnd, text, 512);
    return text;
}

DWORD process_of(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid;
}

// The top-level window of this process with this class (and, if given, this
// caption and shown).
HWND find_top_level(DWORD pid, const wchar_t* cls, const wchar_t* caption) {
    struct search {
        DWORD pid;
        const wchar_t* cls;
        const wchar_t* caption;
        HWND found;
    } s = {pid, cls, caption, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM data) {
            search* s = reinterpret_cast<search*>(data);
            if (process_of(hwnd) != s->pid || class_of(hwnd) != s->cls) return TRUE;
            // The box is shown once its text is in place.
            if (s->caption && (text_of(hwnd) != s->caption || !IsWindowVisible(hwnd))) return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The box's two statics, the message and the icon (SS_ICON), and its
// buttons.
void read_box(HWND box, box_report* seen, HWND* icon) {
    struct parts {
        box_report* seen;
        HWND* icon;
    } p = {seen, icon};
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) {
            parts* p = reinterpret_cast<parts*>(data);
            DWORD style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
            if (lstrcmpiW(class_of(child).c_str(), L"Button") == 0) {
                if (!(style & WS_VISIBLE)) return TRUE;
                p->seen->buttons.push_back(GetDlgCtrlID(child));
                if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) p->seen->default_button = GetDlgCtrlID(child);
                return TRUE;
            }
            if (lstrcmpiW(class_of(child).c_str(), L"Static") != 0) return TRUE;
            if ((style & SS_TYPEMASK) == SS_ICON) {
                *p->icon = child;
            } else if (!text_of(child).empty()) {
                p->seen->text = text_of(child);
                p->seen->text_style = style;
                p->seen->text_ex_style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_EXSTYLE));
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&p));
}

std::wstring program_path(program where) {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    dir.erase(dir.find_last_of(L"\\/") + 1);
    return dir + (where == real ? L"ui_failure_real.exe" : L"ui_failure_injected.exe");
}

bool wait_until(DWORD ms, HANDLE process, HWND* found, DWORD pid, const wchar_t* cls,
                const wchar_t* caption) {
    ULONGLONG deadline = GetTickCount64() + ms;
    do {
        *found = find_top_level(pid, cls, caption);
        if (*found) return true;
        if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0) return false;
    } while (GetTickCount64() < deadline);
    return false;
}

// Runs one scenario and watches its error box.
box_report watch(const failure_case& c) {
    box_report seen;
    std::wstring command = L"\"" + program_path(c.where) + L"\" " + c.args;

    // The child's stderr goes to a pipe of ours, passed on below; the job
    // ends the child with us, but not what it starts (Wine's own processes).
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE from_child = nullptr, to_parent = nullptr;
    CreatePipe(&from_child, &to_parent, &inherited, 1 << 16);
    SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = start.hStdError = to_parent;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit = {};
    limit.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit);

    // Wine now and then refuses to start a process (ERROR_INTERNAL_ERROR)
    // while others start and end around it; a second try starts it.
    PROCESS_INFORMATION child = {};
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; attempt++) {
        if (attempt) Sleep(500);
        started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                 nullptr, nullptr, &start, &child);
    }
    CloseHandle(to_parent);
    if (!started) {
        ADD_FAILURE() << "cannot start the scenario, error " << GetLastError();
        CloseHandle(from_child);
        CloseHandle(job);
        return seen;
    }
    AssignProcessToJobObject(job, child.hProcess);
    ResumeThread(child.hThread);
    DWORD pid = child.dwProcessId;

    HWND box = nullptr, probe = nullptr;
    bool up = wait_until(30000, child.hProcess, &box, pid, L"#32770", L"Vesk UI");
    if (!up) {
        ADD_FAILURE() << "no error box appeared";
    } else {
        HWND icon = nullptr;
        read_box(box, &seen, &icon);
        seen.box_ex_style = static_cast<DWORD>(GetWindowLongPtrW(box, GWL_EXSTYLE));
        seen.owner = GetWindow(box, GW_OWNER);
        if (seen.owner) {
            seen.owner_class = class_of(seen.owner);
            seen.owner_of_process = process_of(seen.owner) == pid;
        }
        DWORD_PTR answer = 0;
        LRESULT shown_icon = 0;
        if (icon) SendMessageTimeoutW(icon, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000,
                                      reinterpret_cast<DWORD_PTR*>(&shown_icon));
        if (wait_until(5000, child.hProcess, &probe, pid, L"VeskFailureProbe", nullptr) &&
            SendMessageTimeoutW(probe, probe_message, static_cast<WPARAM>(shown_icon), 0,
                                SMTO_ABORTIFHUNG, 10000, &answer))
            seen.probe = static_cast<LRESULT>(answer);

        HWND ok = GetDlgItem(box, IDOK);
        EXPECT_NE(ok, nullptr) << "the box has no OK button";
        DWORD_PTR ignored;
        SendMessageTimeoutW(ok, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    }
    if (WaitForSingleObject(child.hProcess, up ? 20000 : 0) == WAIT_TIMEOUT) {
        ADD_FAILURE() << "the process did not end; killed";
        TerminateProcess(child.hProcess, 99);
        WaitForSingleObject(child.hProcess, 5000);
    } else {
        GetExitCodeProcess(child.hProcess, &seen.exit_code);
    }
    // What the child said; read without waiting for the pipe to close.
    char said[4096];
    DWORD n = 0;
    while (PeekNamedPipe(from_child, nullptr, 0, nullptr, &n, nullptr) && n > 0 &&
           ReadFile(from_child, said, sizeof said, &n, nullptr) && n > 0)
        fwrite(said, 1, n, stderr);
    CloseHandle(from_child);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(job);
    return seen;
}

class ui_fail : public testing::TestWithParam<failure_case> {};

TEST_P(ui_fail, box) {
    const failure_case& c = GetParam();
    box_report seen = watch(c);
    EXPECT_EQ(seen.text, c.message);
    if (c.owned_by == main_window) {
        EXPECT_EQ(seen.owner_class, L"VeskUiWindow");
        EXPECT_TRUE(seen.owner_of_process) << "owned by a window of another process";
    } else {
        EXPECT_EQ(seen.owner, nullptr) << "owned by a " << testing::PrintToString(seen.owner_class);
    }
    EXPECT_EQ(seen.probe, 1) << "the probe's check failed (its stderr says why) or it did not answer";
    EXPECT_EQ(seen.exit_code, 1u);
    // MB_OK | MB_ICONERROR and nothing else: one button, OK, the default; the
    // message left-aligned, read left to right; application-modal, not on top.
    // (The icon is checked by the probe.)
    EXPECT_EQ(seen.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(seen.default_button, IDOK);
    EXPECT_EQ(seen.text_style & (SS_TYPEMASK), static_cast<DWORD>(SS_LEFT));
    EXPECT_EQ(seen.text_ex_style & (WS_EX_RTLREADING | WS_EX_RIGHT | WS_EX_LAYOUTRTL), 0u);
    EXPECT_EQ(seen.box_ex_style & (WS_EX_TOPMOST | WS_EX_LAYOUTRTL | WS_EX_RTLREADING), 0u);
}

std::string name_of(const testing::TestParamInfo<failure_case>& info) { return info.param.name; }

#define FAILURE_CASES(group, ...)                                               \
    const failure_case group##_cases[] = {__VA_ARGS__};                         \
    INSTANTIATE_TEST_SUITE_P(group, ui_fail, testing::ValuesIn(group##_cases), name_of)

const wchar_t* const theme = L"Invalid startup theme.";
FAILURE_CASES(theme,
              {"after_open_valid_args", real, L"style_after_open", theme, main_window},
              {"background_0x1000000", real, L"style 0x1000000 0 16 26 52", theme, no_owner},
              {"background_minus_1", real, L"style -1 0 16 26 52", theme, no_owner},
              {"foreground_0x1000000", real, L"style 0 0x1000000 16 26 52", theme, no_owner},
              {"foreground_minus_1", real, L"style 0 -1 16 26 52", theme, no_owner},
              {"size0_0", real, L"style 0 0 0 26 52", theme, no_owner},
              {"size0_257", real, L"style 0 0 257 26 52", theme, no_owner},
              {"size1_0", real, L"style 0 0 16 0 52", theme, no_owner},
              {"size1_257", real, L"style 0 0 16 257 52", theme, no_owner},
              {"size2_0", real, L"style 0 0 16 26 0", theme, no_owner},
              {"size2_257", real, L"style 0 0 16 26 257", theme, no_owner},
              {"size2_minus_1", real, L"style 0 0 16 26 -1", theme, no_owner});

FAILURE_CASES(brush, {"create_solid_brush_null", injected, L"brush", L"Cannot create theme brush.",
                      no_owner});

FAILURE_CASES(window_class, {"second_open", real, L"open_twice",
                             L"Window class tidak bisa didaftarkan.", main_window});

const wchar_t* const text = L"Teks tidak valid atau terlalu panjang.";
FAILURE_CASES(text,
              {"open_ascii256", real, L"text open ascii256", text, no_owner},
              {"open_astral128", real, L"text open astral128", text, no_owner},
              {"open_invalid_utf8", real, L"text open invalid", text, no_owner},
              {"open_null", real, L"text open null", text, no_owner},
              {"label_ascii256", real, L"text label ascii256", text, main_window},
              {"label_astral128", real, L"text label astral128", text, main_window},
              {"label_invalid_utf8", real, L"text label invalid", text, main_window},
              {"label_null", real, L"text label null", text, main_window},
              {"button_ascii256", real, L"text button ascii256", text, main_window},
              {"button_astral128", real, L"text button astral128", text, main_window},
              {"button_invalid_utf8", real, L"text button invalid", text, main_window},
              {"button_null", real, L"text button null", text, main_window},
              {"set_text_ascii256", real, L"text set_text ascii256", text, main_window},
              {"set_text_astral128", real, L"text set_text astral128", text, main_window},
              {"set_text_invalid_utf8", real, L"text set_text invalid", text, main_window},
              {"set_text_null", real, L"text set_text null", text, main_window});

FAILURE_CASES(open, {"create_window_null", injected, L"main_window", L"Window tidak bisa dibuka.",
                     no_owner});

const wchar_t* const system_font = L"Font sistem tidak bisa dibaca.";
FAILURE_CASES(system_font,
              {"at_open", injected, L"metrics_open", system_font, main_window},
              {"at_dpi_change_nothing_changes", injected, L"metrics_dpi", system_font, main_window});

const wchar_t* const font = L"Font tidak bisa dibuat.";
FAILURE_CASES(font,
              {"at_open_first", injected, L"font_open 1", font, main_window},
              {"at_open_second", injected, L"font_open 2", font, main_window},
              {"at_open_third", injected, L"font_open 3", font, main_window},
              {"at_dpi_change_first_controls_keep_fonts", injected, L"font_dpi 1", font, main_window},
              {"at_dpi_change_second_controls_keep_fonts", injected, L"font_dpi 2", font, main_window},
              {"at_dpi_change_third_controls_keep_fonts", injected, L"font_dpi 3", font, main_window});

// Inside a message that another thread sent: that thread is answered before
// the box comes up.
FAILURE_CASES(dpi_change_sent_by_another_thread,
              {"sender_answered_before_the_box", injected, L"font_dpi_sent", font, main_window});

const wchar_t* const width = L"Ukuran window tidak bisa dibaca.";
FAILURE_CASES(width,
              {"before_open", real, L"width_before_open", width, no_owner},
              {"after_close", real, L"width_after_close", width, no_owner});

const wchar_t* const bounds = L"ID, jenis font, atau jumlah kontrol di luar batas.";
FAILURE_CASES(bounds,
              {"label_id_0", real, L"label 0 0", bounds, main_window},
              {"label_id_65536", real, L"label 65536 0", bounds, main_window},
              {"label_id_minus_1", real, L"label -1 0", bounds, main_window},
              {"button_id_0", real, L"button 0", bounds, main_window},
              {"button_id_65536", real, L"button 65536", bounds, main_window},
              {"font_kind_3", real, L"label 101 3", bounds, main_window},
              {"font_kind_minus_1", real, L"label 101 -1", bounds, main_window},
              {"id_33_after_32_placed_twice", real, L"thirty_three", bounds, main_window});

const wchar_t* const control = L"Kontrol tidak bisa dibuat.";
FAILURE_CASES(create_control,
              {"label", injected, L"control label", control, main_window},
              {"button", injected, L"control button", control, main_window});

const wchar_t* const move = L"Posisi kontrol tidak bisa diperbarui.";
FAILURE_CASES(move_control,
              {"text_and_font_applied_rect_kept", injected, L"move one", move, main_window},
              {"batch_fails_text_and_font_applied_rect_kept", injected, L"move batch", move, main_window},
              {"inside_a_size_drag", injected, L"move_in_drag", move, main_window});

const wchar_t* const set_text = L"Cannot update control text.";
FAILURE_CASES(set_text,
              {"id_without_control", real, L"set_text 102 1", set_text, main_window},
              {"id_0", real, L"set_text 0 1", set_text, main_window},
              {"id_65536", real, L"set_text 65536 1", set_text, main_window},
              // Cut to 32 bits it would be 101, the label that exists.
              {"id_above_32_bits", real, L"set_text 0x100000065 1", set_text, main_window},
              {"before_open", real, L"set_text 101 0", set_text, no_owner});

// The probe clicks the window's button inside the box: no event reaches the
// caller.
FAILURE_CASES(input, {"wait_for_input_fails", injected, L"input", L"Input window tidak bisa dibaca.",
                      main_window});

// Where one call could fail two ways, the order of the tests decides.
FAILURE_CASES(order,
              {"label_bad_id_before_bad_text", real, L"label_bad_id_and_text", bounds, main_window},
              {"set_text_bad_text_before_bad_id", real, L"set_text_bad_text_and_id", text,
               main_window});

}  // namespace
