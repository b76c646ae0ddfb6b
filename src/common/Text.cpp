#include "Text.h"

#include "platform/Win32.h"

#include <xercesc/util/NumberFormatException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstdarg>
#include <cstdio>
#include <new>

std::string FormatText(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    va_end(arguments);
    return text;
}

std::string XercesExceptionText(const char *file, int line) {
    return FormatText("Xerces exception on '%s:%d'.", file, line);
}

XMLCh *NarrowToXml(const char *text, size_t length) {
    // Windows-1252 maps every byte to exactly one UTF-16 code unit, so the length is known up front.
    XMLCh *result = static_cast<XMLCh *>(
        xercesc::XMLPlatformUtils::fgMemoryManager->allocate((length + 1) * sizeof(XMLCh)));
    if (length > 0) {
        const int written = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length),
                                                reinterpret_cast<WCHAR *>(result), static_cast<int>(length));
        length = written > 0 ? static_cast<size_t>(written) : 0;
    }
    result[length] = 0;
    return result;
}

XMLCh *NarrowToXml(const char *text) {
    if (!text)
        text = "";
    return NarrowToXml(text, std::char_traits<char>::length(text));
}

std::string XmlToNarrow(const XMLCh *text) {
    std::string result;
    if (!text)
        return result;
    const size_t length = xercesc::XMLString::stringLen(text);
    if (length == 0)
        return result;
    // Never more bytes than code units: each unit gives one byte at most, a surrogate pair a single '?'.
    result.resize(length);
    const int written =
        WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR *>(text), static_cast<int>(length),
                            result.data(), static_cast<int>(length), nullptr, nullptr);
    result.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return result;
}

int32_t ParseInt32(const XMLCh *text) {
    // The library decides what is a number at all, so everything it accepts within range is still
    // accepted alike; what remains is to see whether the digits fit.
    const int parsed = xercesc::XMLString::parseInt(text);
    const XMLCh *at = text;
    while (*at != u'+' && *at != u'-' && !(*at >= u'0' && *at <= u'9'))
        ++at;
    const bool negative = *at == u'-';
    if (*at == u'+' || *at == u'-')
        ++at;
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    uint64_t magnitude = 0;
    for (; *at >= u'0' && *at <= u'9'; ++at) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(*at - u'0');
        if (magnitude > limit)
            throw xercesc::NumberFormatException(__FILE__, __LINE__,
                                                 xercesc::XMLExcepts::Str_ConvertOverflow);
    }
    return static_cast<int32_t>(parsed);
}

CTranscodedString::CTranscodedString(const char *text) : m_text(NarrowToXml(text)) {}

CTranscodedString::CTranscodedString(const std::string &text)
    : m_text(NarrowToXml(text.data(), text.size())) {}

CTranscodedString::~CTranscodedString() {
    xercesc::XMLString::release(&m_text);
}
