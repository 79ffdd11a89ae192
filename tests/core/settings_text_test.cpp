/*
 * Checks NotTextReason over a table of byte strings. Each row gives the bytes, whether a UTF-16LE
 * byte-order mark is allowed, and the expected reason, where empty means the bytes count as text.
 */
#include "core/settings_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Which bytes count as text: GBK and UTF-8 files, and for the ini UTF-16LE with its byte-order mark.
TEST(SettingsTextTest, WhatCountsAsText) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        // Rows whose bytes hold NULs use s literals, so the string keeps its full length instead
        // of stopping at the first zero.
        std::string bytes;
        bool bUtf16LeAllowed;
        // The offsets in these reasons count bytes from the very start, mark included. For
        // example, the NUL character of "\xFF\xFEK\0\0\0" begins at byte 4.
        std::wstring why;  // empty: text
    } cases[] = {
        {"GBK", "KEY := \xC4\xE3\xBA\xC3\r\n", false, L""},
        {"UTF-8 with its mark", "\xEF\xBB\xBFKEY := x\n", false, L""},
        {"empty", "", false, L""},
        {"UTF-16LE", "\xFF\xFEK\0=\0x\0"s, false, L"a UTF-16 byte-order mark"},
        {"UTF-16LE ini", "\xFF\xFEK\0=\0x\0"s, true, L""},
        {"UTF-16LE ini holding a NUL", "\xFF\xFEK\0\0\0x\0"s, true, L"a NUL character at offset 4"},
        {"UTF-16BE ini", "\xFE\xFF\0K\0="s, true, L"a UTF-16 byte-order mark"},
        {"UTF-32LE ini (its mark begins as UTF-16LE's)", "\xFF\xFE\0\0K\0\0\0"s, true,
         L"a UTF-32 byte-order mark"},
        {"UTF-32BE", "\0\0\xFE\xFF"s, false, L"a UTF-32 byte-order mark"},
        {"UTF-16LE without a mark", "K\0=\0"s, false, L"a NUL byte at offset 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NotTextReason(c.bytes, c.bUtf16LeAllowed), c.why) << c.name;
    }
}

}  // namespace
