/*
 * Checks the conversions between narrow and UTF-16 text, for Windows-1252 and for UTF-8. ToWide
 * and ToNarrow do a whole conversion and check that the size asked for first matches the size
 * written, so most tests only compare texts. Direct calls cover what the helpers hide: terminated
 * input, short buffers, a chosen default character and refused arguments.
 */
#include "platform/Win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Asks for the size with a null buffer, then converts into a string of just that size. The
// explicit length means that no terminator is counted or stored.
std::u16string ToWide(const std::string &narrow, UINT codePage = CP_THREAD_ACP) {
    int size = MultiByteToWideChar(codePage, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
    std::u16string wide(static_cast<size_t>(size), u'\0');
    EXPECT_EQ(
        MultiByteToWideChar(codePage, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(), size),
        size);
    return wide;
}

// Works as ToWide does. Only the converting call gets usedDefault, and it must stay null for
// UTF-8, which refuses such a pointer.
std::string ToNarrow(const std::u16string &wide, BOOL *usedDefault = nullptr, UINT codePage = CP_THREAD_ACP) {
    int size = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    EXPECT_EQ(WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                                  size, nullptr, usedDefault),
              size);
    return narrow;
}

TEST(CodePageTest, EveryByteSurvivesARoundTripThroughWindows1252) {
    std::string all;
    // Zero is left out, so byte b lands at index b - 1: 0xE4 is found at 227, and there are 255
    // characters in all.
    for (int byte = 1; byte < 256; ++byte)
        all += static_cast<char>(byte);
    std::u16string wide = ToWide(all);
    ASSERT_EQ(wide.size(), all.size());
    EXPECT_EQ(wide[0xE4 - 1], u'\u00E4');
    EXPECT_EQ(wide[0x80 - 1], u'\u20AC');
    EXPECT_EQ(wide[0x9F - 1], u'\u0178');
    // Windows-1252 assigns no character to these five bytes. They become the control characters of
    // the same value, without which the round trip would lose them.
    for (unsigned char unassigned : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(wide[unassigned - 1], static_cast<char16_t>(unassigned));
    // Starts as TRUE so that the check below proves the call cleared it.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(ToNarrow(wide, &usedDefault), all);
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(ToWide(all, CP_ACP), wide);
}

TEST(CodePageTest, CharactersThatWindows1252LacksBecomeTheDefaultCharacter) {
    struct Case {
        std::u16string wide;
        std::string narrow;
    };
    const Case cases[] = {
        {u"a\u0101b", "a?b"},     // a Latin letter outside the code page: no best fit to "a"
        {u"\u0080", "?"},         // the control character where 1252 has the euro sign
        {u"x\U0001F600y", "x?y"}, // a surrogate pair is one character
        {std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"}, // a lone high surrogate
        {std::u16string(1, char16_t(0xDC00)), "?"},              // a lone low surrogate
        {u"\u20AC\u00E5\u00E4\u00F6", "\x80\xE5\xE4\xF6"},
    };
    for (const Case &c : cases) {
        BOOL usedDefault = FALSE;
        EXPECT_EQ(ToNarrow(c.wide, &usedDefault), c.narrow);
        // The expected flag is derived from the expected text. This works because no input holds a
        // question mark of its own, and the last row, which converts fully, must leave the flag
        // FALSE.
        EXPECT_EQ(usedDefault, c.narrow.find('?') != std::string::npos ? TRUE : FALSE) << c.narrow;
    }
    char out[4];
    BOOL usedDefault = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u0101", 1, out, sizeof out, "#", &usedDefault), 1);
    EXPECT_EQ(out[0], '#');
    EXPECT_TRUE(usedDefault);
}

TEST(CodePageTest, TerminatedTextsAndBufferSizes) {
    // A length of -1 means the text is terminated, and the terminator counts: 3 letters + 1 = 4.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    char16_t wide[4];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 4), 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
    // Three places would hold the letters but not the terminator, so the call fails instead of
    // cutting the text short.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, u"\u00E4bc", -1, nullptr, 0, nullptr, nullptr), 4);
    char narrow[4];
    EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, u"\u00E4bc", -1, narrow, 4, nullptr, nullptr), 4);
    // The literal is split because b and c are hexadecimal digits and would otherwise be read as
    // part of the escape.
    EXPECT_STREQ(narrow, "\xE4"
                         "bc");
    EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, u"\u00E4bc", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // A length of 0 is an error, not an empty conversion.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(437, 0, "abc", 3, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePageTest, Utf8ConvertsBothWays) {
    std::u16string wide = u"\u00E4\u20AC\U0001F600";
    std::string utf8 = ToNarrow(wide, nullptr, CP_UTF8);
    // The three characters take 2, 3 and 4 bytes, the last one from a surrogate pair.
    EXPECT_EQ(utf8, "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(ToWide(utf8, CP_UTF8), wide);
    // Ill-formed input: the replacement character, or a failure when asked for one.
    EXPECT_EQ(ToWide("a\xFF"
                     "b",
                     CP_UTF8),
              u"a\uFFFDb");
    char16_t out[8];
    // The lead byte 0xC3 lacks its second byte. With this flag the whole call fails, although the
    // "a" before it is good.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3", 2, out, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // The default character belongs to the code pages that have one.
    BOOL usedDefault;
    char narrow[8];
    // The letter itself would convert; the pointer to usedDefault alone makes the call fail.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 8, nullptr, &usedDefault), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
