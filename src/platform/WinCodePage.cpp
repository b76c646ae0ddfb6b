// Windows-1252 (the ANSI code page here, whatever the locale) and UTF-8, to and from UTF-16. The
// conversions run over whole documents, so they are table look-ups without allocation per character.
#include "platform/WinInternal.h"

#include <array>
#include <cstring>

namespace nolkrilm::platform {

namespace {

// 0x80..0x9F of Windows-1252; the five bytes it leaves unassigned stand for the control character
// of the same value, so every byte survives a round trip.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::array<char16_t, 256> MakeToWide() {
    std::array<char16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        table[byte] = byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : static_cast<char16_t>(byte);
    return table;
}

constexpr std::array<char16_t, 256> kToWide = MakeToWide();

// UTF-16 code unit to its byte; 0 where 1252 has no such character (U+0000 is handled by the caller).
const std::array<unsigned char, 65536> &FromWide() {
    // A static object, not a heap allocation: the module can be unloaded and loaded again.
    static const std::array<unsigned char, 65536> table = [] {
        std::array<unsigned char, 65536> result{};
        for (unsigned byte = 1; byte < 256; ++byte)
            result[kToWide[byte]] = static_cast<unsigned char>(byte);
        return result;
    }();
    return table;
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit < 0xE000;
}

// Windows-1252 from UTF-16. Without output (capacity 0) it only counts. Returns the bytes written,
// or -1 when the output is too small.
long EncodeCp1252(const char16_t *wide, size_t length, char *out, size_t capacity, char defaultChar,
                  bool &usedDefault) {
    const auto &table = FromWide();
    size_t count = 0;
    for (size_t i = 0; i < length; ++i) {
        char16_t unit = wide[i];
        unsigned char byte = table[unit];
        if (byte == 0 && unit != 0) {
            usedDefault = true;
            byte = static_cast<unsigned char>(defaultChar);
            if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(wide[i + 1]))
                ++i;
        }
        if (capacity) {
            if (count == capacity)
                return -1;
            out[count] = static_cast<char>(byte);
        }
        ++count;
    }
    return static_cast<long>(count);
}

// One UTF-8 sequence at text (at least one byte): its length and code point, or 0 when the bytes do
// not start a well-formed sequence (overlong forms, surrogates and values above U+10FFFF included).
size_t DecodeUtf8(const unsigned char *text, size_t available, char32_t &codePoint) {
    unsigned char lead = text[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length;
    char32_t minimum;
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (available < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (text[i] & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000))
        return 0;
    return length;
}

// UTF-16 from UTF-8; a byte that starts no valid sequence becomes invalidAs, or with invalidAs 0 the
// Windows-1252 character of that byte. Counts without output; -1 when the output is too small, -2 on an
// invalid byte when failOnInvalid.
long DecodeUtf8Text(const unsigned char *text, size_t length, char16_t *out, size_t capacity,
                    char16_t invalidAs, bool failOnInvalid) {
    size_t count = 0;
    auto put = [&](char16_t unit) {
        if (capacity) {
            if (count == capacity)
                return false;
            out[count] = unit;
        }
        ++count;
        return true;
    };
    for (size_t i = 0; i < length;) {
        char32_t codePoint;
        size_t used = DecodeUtf8(text + i, length - i, codePoint);
        if (used == 0) {
            if (failOnInvalid)
                return -2;
            if (!put(invalidAs ? invalidAs : kToWide[text[i]]))
                return -1;
            ++i;
            continue;
        }
        i += used;
        if (codePoint < 0x10000) {
            if (!put(static_cast<char16_t>(codePoint)))
                return -1;
        } else {
            codePoint -= 0x10000;
            if (!put(static_cast<char16_t>(0xD800 + (codePoint >> 10))) ||
                !put(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF))))
                return -1;
        }
    }
    return static_cast<long>(count);
}

// UTF-8 from UTF-16; a lone surrogate becomes U+FFFD, or fails the call when failOnInvalid.
long EncodeUtf8(const char16_t *wide, size_t length, char *out, size_t capacity, bool failOnInvalid) {
    size_t count = 0;
    for (size_t i = 0; i < length; ++i) {
        char32_t codePoint = wide[i];
        if (IsHighSurrogate(wide[i]) && i + 1 < length && IsLowSurrogate(wide[i + 1])) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(wide[i]) || IsLowSurrogate(wide[i])) {
            if (failOnInvalid)
                return -2;
            codePoint = 0xFFFD;
        }
        unsigned char bytes[4];
        size_t used;
        if (codePoint < 0x80) {
            bytes[0] = static_cast<unsigned char>(codePoint);
            used = 1;
        } else if (codePoint < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
            used = 2;
        } else if (codePoint < 0x10000) {
            bytes[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
            used = 3;
        } else {
            bytes[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
            used = 4;
        }
        if (capacity) {
            if (capacity - count < used)
                return -1;
            std::memcpy(out + count, bytes, used);
        }
        count += used;
    }
    return static_cast<long>(count);
}

bool IsAnsiCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == 1252;
}

} // namespace

std::u16string Cp1252ToUtf16(std::string_view text) {
    std::u16string wide(text.size(), u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        wide[i] = kToWide[static_cast<unsigned char>(text[i])];
    return wide;
}

std::string Utf16ToCp1252(std::u16string_view text) {
    std::string narrow(text.size(), '\0');
    bool usedDefault = false;
    long count = EncodeCp1252(text.data(), text.size(), narrow.data(), narrow.size(), '?', usedDefault);
    narrow.resize(static_cast<size_t>(count));
    return narrow;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string wide(text.size(), u'\0');
    long count = DecodeUtf8Text(reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                                wide.data(), wide.size(), 0, false);
    wide.resize(static_cast<size_t>(count));
    return wide;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string narrow(text.size() * 3, '\0');
    long count = EncodeUtf8(text.data(), text.size(), narrow.data(), narrow.size(), false);
    narrow.resize(static_cast<size_t>(count));
    return narrow;
}

} // namespace nolkrilm::platform

using namespace nolkrilm::platform;

namespace {

// The result of a conversion as the Windows calls report it: the count, or 0 with the last error.
int ConversionResult(long count) {
    if (count >= 0 && count <= INT32_MAX)
        return static_cast<int>(count);
    SetLastError(count == -1   ? ERROR_INSUFFICIENT_BUFFER
                 : count == -2 ? ERROR_NO_UNICODE_TRANSLATION
                               : ERROR_INVALID_PARAMETER);
    return 0;
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength) {
    if (!multiByte || multiByteLength == 0 || multiByteLength < -1 || wideLength < 0 ||
        (wideLength > 0 && !wide) || (!IsAnsiCodePage(codePage) && codePage != CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = multiByteLength == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteLength);
    size_t capacity = static_cast<size_t>(wideLength);
    if (codePage == CP_UTF8)
        return ConversionResult(DecodeUtf8Text(reinterpret_cast<const unsigned char *>(multiByte), length,
                                               wide, capacity, 0xFFFD, flags & MB_ERR_INVALID_CHARS));
    if (capacity && capacity < length)
        return ConversionResult(-1);
    if (capacity)
        for (size_t i = 0; i < length; ++i)
            wide[i] = kToWide[static_cast<unsigned char>(multiByte[i])];
    return ConversionResult(static_cast<long>(length));
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    bool utf8 = codePage == CP_UTF8;
    if (!wide || wideLength == 0 || wideLength < -1 || multiByteLength < 0 ||
        (multiByteLength > 0 && !multiByte) || (!IsAnsiCodePage(codePage) && !utf8) ||
        (utf8 && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = static_cast<size_t>(wideLength);
    if (wideLength == -1)
        length = std::char_traits<char16_t>::length(wide) + 1;
    size_t capacity = static_cast<size_t>(multiByteLength);
    if (utf8)
        return ConversionResult(EncodeUtf8(wide, length, multiByte, capacity, flags & WC_ERR_INVALID_CHARS));
    bool usedDefault = false;
    long count =
        EncodeCp1252(wide, length, multiByte, capacity, defaultChar ? *defaultChar : '?', usedDefault);
    if (usedDefaultChar)
        *usedDefaultChar = usedDefault ? TRUE : FALSE;
    return ConversionResult(count);
}
