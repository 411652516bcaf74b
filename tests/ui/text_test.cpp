// Texts on their way to Win32: the longest texts that convert, everywhere a
// text enters, and placement comparing texts code unit by code unit, so that
// a change by an ignorable character still reaches the control. (Texts that
// do not convert end the process and are tested with the failure paths.)
#include "harness.h"

namespace {

struct limit_case {
    const char* name;
    std::string utf8;
    std::wstring utf16;
};

// 255 ASCII characters; 127 characters above U+FFFF, two UTF-16 units each;
// nothing. Each character differs from its neighbours, so that a shift or a
// cut shows.
limit_case ascii_255() {
    limit_case c = {"ascii_255", "", L""};
    for (int i = 0; i < 255; i++) {
        char ch = static_cast<char>('!' + i % 94);
        c.utf8 += ch;
        c.utf16 += static_cast<wchar_t>(ch);
    }
    return c;
}

limit_case astral_127() {
    limit_case c = {"astral_127", "", L""};
    for (int i = 0; i < 127; i++) {
        unsigned cp = 0x1F600 + i;
        c.utf8 += static_cast<char>(0xF0 | (cp >> 18));
        c.utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        c.utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        c.utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        c.utf16 += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        c.utf16 += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    return c;
}

// Opens the window with the text as its title and gives it to a label, a
// button and, by ui_set_text, another button.
void expect_converted_everywhere(const limit_case& c) {
    ui_open(c.utf8.c_str());
    ui_label(101, c.utf8.c_str(), 0, 0, 600, 40, 0);
    ui_button(1, c.utf8.c_str(), 0, 50, 600, 40);
    ui_button(2, "set", 0, 100, 600, 40);
    ui_set_text(2, c.utf8.c_str());
    end_pass();
    EXPECT_EQ(text_of(main_window()), c.utf16);
    EXPECT_EQ(text_of(control(101)), c.utf16);
    EXPECT_EQ(text_of(control(1)), c.utf16);
    EXPECT_EQ(text_of(control(2)), c.utf16);
}

TEST(Text, TwoHundredFiftyFiveAsciiCharactersConvert) { expect_converted_everywhere(ascii_255()); }

TEST(Text, OneHundredTwentySevenCharactersAboveFFFFConvert) {
    expect_converted_everywhere(astral_127());
}

TEST(Text, TheEmptyTextConverts) { expect_converted_everywhere(limit_case{"empty", "", L""}); }

// Characters that a linguistic comparison ignores: "ab" and "a<c>b" (or
// "ab<c>") would compare equal, and the control would keep the old text.
struct ignorable {
    const char* name;
    const char* with;  // "a<c>b" or "ab<c>" in UTF-8
    const wchar_t* with_utf16;
};

const ignorable ignorables[] = {
    {"soft hyphen U+00AD", "a\xC2\xAD" "b", L"a\u00ADb"},
    {"zero width joiner U+200D", "a\xE2\x80\x8D" "b", L"a\u200Db"},
    {"soft hyphen at the end", "ab\xC2\xAD", L"ab\u00AD"},
};

TEST(PlacedText, DifferingOnlyByAnIgnorableCharacterIsSet) {
    ui_open("Text");
    int id = 101;
    for (const ignorable& c : ignorables) {
        SCOPED_TRACE(c.name);
        ui_label(id, "ab", 0, 0, 100, 20, 0);
        HWND label = control(id);
        watch(label);
        clear_log();
        ui_label(id, c.with, 0, 0, 100, 20, 0);
        end_pass();
        EXPECT_EQ(text_of(label), c.with_utf16);
        EXPECT_EQ(changes(label), changes(1, 0, 0));
        clear_log();
        ui_label(id, "ab", 0, 0, 100, 20, 0);
        end_pass();
        EXPECT_EQ(text_of(label), L"ab");
        EXPECT_EQ(changes(label), changes(1, 0, 0));
        id++;
    }
}

}  // namespace
