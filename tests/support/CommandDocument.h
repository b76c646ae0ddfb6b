// Command documents for tests, in the engine's narrow text or as UTF-16 for the COM module, and one
// command run through a fresh handler.
#pragma once

#include "CommandHandler.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace nolkrilm::test {

namespace detail {

// An ASCII literal in either text type.
template <class Char> std::basic_string<Char> Ascii(const char *text) {
    return std::basic_string<Char>(text, text + std::strlen(text));
}

} // namespace detail

// A text as CDATA sections, the way a client writes one that holds "]]>": split inside each marker,
// so that one section ends with "]]" and the next begins with ">".
template <class Char> std::basic_string<Char> CdataSections(const std::basic_string<Char> &text) {
    const std::basic_string<Char> open = detail::Ascii<Char>("<![CDATA["), close = detail::Ascii<Char>("]]>");
    std::basic_string<Char> written = open;
    size_t start = 0;
    for (size_t at = text.find(close); at != std::basic_string<Char>::npos; at = text.find(close, at + 2)) {
        written += text.substr(start, at + 2 - start) + close + open;
        start = at + 2;
    }
    return written + text.substr(start) + close;
}

template <class Char>
using DocumentParameters = std::vector<std::pair<std::basic_string<Char>, std::basic_string<Char>>>;

// A command document declared ISO-8859-1 with the given "Kommando" parameters and "Data" parameters
// (each value written as CDATA sections).
template <class Char>
std::basic_string<Char> BasicCommandDocument(const DocumentParameters<Char> &parameters,
                                             const DocumentParameters<Char> &data = {}) {
    auto field = [](const char *type, const DocumentParameters<Char> &values) {
        std::basic_string<Char> text =
            detail::Ascii<Char>("<field type=\"") + detail::Ascii<Char>(type) + detail::Ascii<Char>("\">\n");
        for (const auto &[name, value] : values)
            text += detail::Ascii<Char>("<parameter name=\"") + name + detail::Ascii<Char>("\">") +
                    CdataSections<Char>(value) + detail::Ascii<Char>("</parameter>\n");
        return text + detail::Ascii<Char>("</field>\n");
    };
    std::basic_string<Char> text =
        detail::Ascii<Char>("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<document version=\"1\">\n");
    text += field("Kommando", parameters);
    if (!data.empty())
        text += field("Data", data);
    return text + detail::Ascii<Char>("</document>\n");
}

// In the engine's narrow text, as Execute takes it.
inline std::string CommandDocument(const DocumentParameters<char> &parameters,
                                   const DocumentParameters<char> &data = {}) {
    return BasicCommandDocument<char>(parameters, data);
}

// As UTF-16, as a host hands it to the COM module, naming the command only.
inline std::u16string CommandDocument(const std::u16string &name) {
    return BasicCommandDocument<char16_t>({{u"Namn", name}});
}

// The commands that load and save a mapping table.
inline std::string LoadCommand(const std::string &path) {
    return CommandDocument({{"Namn", "LaddaKopplingstabell"}, {"Filnamn", path}});
}

inline std::string SaveCommand(const std::string &path, const std::string &table) {
    return CommandDocument({{"Namn", "SparaKopplingstabell"}, {"Filnamn", path}},
                           {{"Kopplingstabell", table}});
}

// Runs one command through a fresh handler.
inline std::string Execute(const char *command, bool *result = nullptr) {
    CCommandHandler handler;
    std::string reply;
    const bool ok = handler.Execute(command, reply);
    if (result)
        *result = ok;
    return reply;
}

} // namespace nolkrilm::test
