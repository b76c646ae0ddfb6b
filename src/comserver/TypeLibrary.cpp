#include "TypeLibrary.h"

#include "Registrar.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool IsIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string Trim(std::string_view text) {
    size_t start = 0;
    size_t end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(start, end - start));
}

// The text of the attribute list that stands before the keyword "library", outside comments and strings.
bool FindLibraryAttributes(std::string_view idl, std::string_view &attributes) {
    size_t listStart = std::string_view::npos;
    size_t listEnd = std::string_view::npos; // the position after the list's ']'
    int depth = 0;
    for (size_t pos = 0; pos < idl.size(); ++pos) {
        char c = idl[pos];
        if (idl.compare(pos, 2, "//") == 0) {
            pos = idl.find('\n', pos);
            if (pos == std::string_view::npos)
                return false;
        } else if (idl.compare(pos, 2, "/*") == 0) {
            pos = idl.find("*/", pos + 2);
            if (pos == std::string_view::npos)
                return false;
            ++pos;
        } else if (c == '"') {
            for (++pos; pos < idl.size() && idl[pos] != '"'; ++pos)
                if (idl[pos] == '\\')
                    ++pos;
        } else if (c == '[') {
            if (depth++ == 0)
                listStart = pos + 1;
        } else if (c == ']') {
            if (--depth == 0)
                listEnd = pos + 1;
        } else if (depth == 0 && IsIdentifierChar(c)) {
            size_t end = pos;
            while (end < idl.size() && IsIdentifierChar(idl[end]))
                ++end;
            if (idl.substr(pos, end - pos) == "library" && listEnd != std::string_view::npos &&
                Trim(idl.substr(listEnd, pos - listEnd)).empty()) {
                attributes = idl.substr(listStart, listEnd - 1 - listStart);
                return true;
            }
            pos = end - 1;
        }
    }
    return false;
}

// Splits "a, b(x, y), c(\"1,2\")" at the commas that stand outside parentheses and strings.
std::vector<std::string> SplitAttributes(std::string_view list) {
    std::vector<std::string> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t pos = 0; pos <= list.size(); ++pos) {
        if (pos == list.size() || (list[pos] == ',' && depth == 0)) {
            parts.push_back(Trim(list.substr(start, pos - start)));
            start = pos + 1;
        } else if (list[pos] == '"') {
            for (++pos; pos < list.size() && list[pos] != '"'; ++pos)
                if (list[pos] == '\\')
                    ++pos;
        } else if (list[pos] == '(') {
            ++depth;
        } else if (list[pos] == ')') {
            --depth;
        }
    }
    return parts;
}

bool Unquote(const std::string &text, std::string &result) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return false;
    result.clear();
    for (size_t pos = 1; pos + 1 < text.size(); ++pos) {
        if (text[pos] == '\\' && pos + 2 < text.size())
            ++pos;
        result += text[pos];
    }
    return true;
}

bool ReadVersion(const std::string &text, WORD &major, WORD &minor) {
    unsigned long first = 0, second = 0;
    char rest = 0;
    int read = std::sscanf(text.c_str(), "%lu.%lu%c", &first, &second, &rest);
    if (read < 1 || read > 2 || first > 0xFFFF || second > 0xFFFF)
        return false;
    major = static_cast<WORD>(first);
    minor = static_cast<WORD>(second);
    return true;
}

// The keys that registering a type library writes, in the registrar's grammar. Unregistering removes
// the version, and the library's key with it once no other version is left.
const char kTypeLibraryScript[] = R"(
HKCR
{
    NoRemove TypeLib
    {
        '%LIBID%'
        {
            '%VERSION%' = s '%HELPSTRING%'
            {
                '%LCID%'
                {
                    win32 = s '%MODULE%'
                }
                FLAGS = s '%FLAGS%'
                HELPDIR = s '%MODULEFOLDER%'
            }
        }
    }
}
)";

CRegistrar TypeLibraryRegistrar(const TypeLibraryAttributes &attributes, const std::string &modulePath) {
    char libid[39];
    GuidToString(attributes.libid, libid);
    char version[16];
    std::snprintf(version, sizeof version, "%x.%x", attributes.majorVersion, attributes.minorVersion);
    char lcid[16];
    std::snprintf(lcid, sizeof lcid, "%lx", static_cast<unsigned long>(attributes.lcid));
    size_t slash = modulePath.find_last_of(NR_PATH_SEP[0]);

    CRegistrar registrar;
    registrar.AddReplacement("LIBID", libid);
    registrar.AddReplacement("VERSION", version);
    registrar.AddReplacement("HELPSTRING", attributes.helpString);
    registrar.AddReplacement("LCID", lcid);
    registrar.AddReplacement("MODULE", modulePath);
    registrar.AddReplacement("FLAGS", std::to_string(attributes.flags));
    registrar.AddReplacement("MODULEFOLDER",
                             slash == std::string::npos ? std::string() : modulePath.substr(0, slash));
    return registrar;
}

} // namespace

bool ReadTypeLibraryAttributes(std::string_view idl, TypeLibraryAttributes &attributes) {
    std::string_view list;
    if (!FindLibraryAttributes(idl, list))
        return false;
    TypeLibraryAttributes result;
    bool haveId = false;
    for (const std::string &attribute : SplitAttributes(list)) {
        size_t open = attribute.find('(');
        std::string name = Trim(attribute.substr(0, open));
        std::string argument;
        if (open != std::string::npos) {
            if (attribute.back() != ')')
                return false;
            argument = Trim(attribute.substr(open + 1, attribute.size() - open - 2));
        }
        if (name == "uuid") {
            haveId = GuidFromString(("{" + argument + "}").c_str(), &result.libid);
            if (!haveId)
                return false;
        } else if (name == "version") {
            if (!ReadVersion(argument, result.majorVersion, result.minorVersion))
                return false;
        } else if (name == "helpstring") {
            if (!Unquote(argument, result.helpString))
                return false;
        } else if (name == "lcid") {
            result.lcid = static_cast<DWORD>(std::strtoul(argument.c_str(), nullptr, 0));
        } else if (name == "restricted") {
            result.flags |= 1;
        } else if (name == "control") {
            result.flags |= 2;
        } else if (name == "hidden") {
            result.flags |= 4;
        }
    }
    if (!haveId)
        return false;
    attributes = result;
    return true;
}

HRESULT RegisterTypeLibrary(const TypeLibraryAttributes &attributes, const std::string &modulePath) {
    return TypeLibraryRegistrar(attributes, modulePath).Register(kTypeLibraryScript);
}

HRESULT UnregisterTypeLibrary(const TypeLibraryAttributes &attributes) {
    return TypeLibraryRegistrar(attributes, std::string()).Unregister(kTypeLibraryScript);
}
