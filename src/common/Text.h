// Small text helpers shared by the whole engine: printf-style formatting into a narrow string, the
// source place that detail texts name, and the one pair of conversions between narrow text
// (Windows-1252, the ANSI code page) and the XML library's UTF-16, with the scoped holder of the
// library's strings.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstdint>
#include <string>

// The arguments that fill "on '%s:%d'" in a detail text: the reporting file (repo-relative, thanks to
// -ffile-prefix-map) and the line of the reporting statement.
#define SOURCE_PLACE __FILE__, __LINE__

#if defined(__GNUC__)
#define NR_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define NR_PRINTF_FORMAT(fmt, args)
#endif

std::string FormatText(const char *format, ...) NR_PRINTF_FORMAT(1, 2);

// The detail text of a library exception caught at the reporting statement, which it names.
#define XERCES_EXCEPTION_TEXT() XercesExceptionText(SOURCE_PLACE)
std::string XercesExceptionText(const char *file, int line);

// Narrow text to a library string, allocated by the library's memory manager: release it with
// XMLString::release (or hold it in a CTranscodedString). Never returns null for a non-null text.
XMLCh *NarrowToXml(const char *text);
XMLCh *NarrowToXml(const char *text, size_t length);
// A library string to narrow text; a character the code page lacks becomes '?'. Null gives "".
std::string XmlToNarrow(const XMLCh *text);

// A decimal number as the library's XMLString::parseInt reads it (white space around it, one sign),
// held to the signed 32 bits every build stores: a value outside them throws the library's
// NumberFormatException, as a text that is no number does. The library's own parse narrows a wider
// long without a word where long has 64 bits.
int32_t ParseInt32(const XMLCh *text);

// A library string made from narrow text, released when the holder goes out of scope. It takes the
// library's memory manager, so it lives only while the library is started: inside a CXMLSession
// (DOMHelpers.h), which every builder holds and Execute holds for the whole command.
class CTranscodedString {
public:
    explicit CTranscodedString(const char *text);
    explicit CTranscodedString(const std::string &text);
    ~CTranscodedString();
    CTranscodedString(const CTranscodedString &) = delete;
    CTranscodedString &operator=(const CTranscodedString &) = delete;

    const XMLCh *get() const { return m_text; }
    operator const XMLCh *() const { return m_text; }

private:
    XMLCh *m_text;
};
