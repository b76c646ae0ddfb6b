#include "platform/RegistryHive.h"

#include "platform/WinInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace nolkrilm::platform::registry {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";
const char kOldHeader[] = "REGEDIT4";
// Where a hex list wraps onto a continuation line, as the registry editor writes it.
const size_t kHexLineWidth = 77;

// Upper case for the letters of the Latin, Greek and Cyrillic alphabets, which covers every name that
// Windows-1252 can spell.
char16_t FoldUnit(char16_t c) {
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 0x20);
    if (c < 0xE0)
        return c;
    if (c <= 0xFE)
        return c == 0xF7 ? c : static_cast<char16_t>(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return static_cast<char16_t>(c & ~1);
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && !(c & 1))
        return static_cast<char16_t>(c - 1);
    if ((c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 0x50);
    return c;
}

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

bool EqualsAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 0x20);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 0x20);
        if (x != y)
            return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A hex number of 1 to maxDigits digits that makes up the whole text.
bool ParseHexNumber(std::string_view text, size_t maxDigits, DWORD &number) {
    if (text.empty() || text.size() > maxDigits)
        return false;
    number = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0)
            return false;
        number = (number << 4) | static_cast<DWORD>(digit);
    }
    return true;
}

// A quoted text at the start of text with the escapes \\ and \"; a backslash before anything else is
// kept as it is. Consumes the text up to and with the closing quote.
bool ParseQuoted(std::string_view &text, std::string &result) {
    if (text.empty() || text.front() != '"')
        return false;
    result.clear();
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"'))
            c = text[++i];
        result += c;
    }
    return false;
}

// "xx,xx,..." (white space around the items allowed, an empty list too) to bytes.
bool ParseHexBytes(std::string_view text, std::string &bytes) {
    bytes.clear();
    text = TrimLeft(TrimRight(text));
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view item = TrimLeft(TrimRight(text.substr(0, comma)));
        DWORD byte;
        if (!ParseHexNumber(item, 2, byte))
            return false;
        bytes += static_cast<char>(byte);
        if (comma == std::string_view::npos)
            break;
        text = TrimLeft(text.substr(comma + 1));
    }
    return true;
}

// Splits the text into lines, a continuation ("\" at a line's end) joined with the line after it.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}

    bool Next(std::string &line) {
        if (m_position >= m_text.size())
            return false;
        line = std::string(TrimRight(NextRaw()));
        while (!line.empty() && line.back() == '\\' && IsContinued(line) && ContinuationFollows()) {
            line.pop_back();
            line += TrimLeft(TrimRight(NextRaw()));
        }
        return true;
    }

private:
    std::string_view NextRaw() {
        size_t end = m_text.find('\n', m_position);
        if (end == std::string_view::npos)
            end = m_text.size();
        std::string_view line = m_text.substr(m_position, end - m_position);
        m_position = end + 1;
        return line;
    }

    // A continuation holds hex bytes; anything else (a section, say) is never swallowed by a damaged line.
    bool ContinuationFollows() const {
        std::string_view rest = TrimLeft(m_text.substr(std::min(m_position, m_text.size())));
        return !rest.empty() && HexDigit(rest.front()) >= 0;
    }

    // Only hex lists continue; a string value may well end in a backslash.
    static bool IsContinued(const std::string &line) {
        size_t equals = line.find("=hex");
        return equals != std::string::npos && line.find(':', equals) != std::string::npos;
    }

    std::string_view m_text;
    size_t m_position = 0;
};

// One value line: @="..." or "name"=<data>.
bool ParseValue(std::string_view line, Value &value) {
    if (line.empty())
        return false;
    if (line.front() == '@') {
        value.name.clear();
        line.remove_prefix(1);
    } else if (!ParseQuoted(line, value.name)) {
        return false;
    }
    line = TrimLeft(line);
    if (line.empty() || line.front() != '=')
        return false;
    line = TrimLeft(line.substr(1));

    if (!line.empty() && line.front() == '"') {
        std::string text;
        if (!ParseQuoted(line, text) || !TrimRight(line).empty())
            return false;
        value.type = REG_SZ;
        value.data = Utf16LeBytes(Utf8ToUtf16(text)) + std::string(2, '\0');
        return true;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view kind = line.substr(0, colon);
    std::string_view rest = line.substr(colon + 1);
    if (EqualsAsciiCase(kind, "dword")) {
        DWORD number;
        if (!ParseHexNumber(TrimRight(rest), 8, number))
            return false;
        value.type = REG_DWORD;
        value.data.assign(reinterpret_cast<const char *>(&number), 4);
        return true;
    }
    if (EqualsAsciiCase(kind, "hex")) {
        value.type = REG_BINARY;
    } else if (kind.size() > 5 && EqualsAsciiCase(kind.substr(0, 4), "hex(") && kind.back() == ')') {
        if (!ParseHexNumber(kind.substr(4, kind.size() - 5), 8, value.type))
            return false;
    } else {
        return false;
    }
    return ParseHexBytes(rest, value.data);
}

// "[ROOT\a\b]" to the names below the root.
bool ParseSection(std::string_view line, std::string_view rootName, std::vector<std::string> &names) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']')
        return false;
    std::string_view inner = line.substr(1, line.size() - 2);
    size_t slash = inner.find('\\');
    if (!EqualsAsciiCase(inner.substr(0, slash), rootName))
        return false;
    names.clear();
    while (slash != std::string_view::npos) {
        inner.remove_prefix(slash + 1);
        slash = inner.find('\\');
        std::string_view name = inner.substr(0, slash);
        if (name.empty())
            return false;
        names.emplace_back(name);
    }
    return true;
}

std::string Quote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// The text of a string value, when it can be written as "...": one terminator at its end, no other
// zero, no line break and no lone surrogate.
bool PlainString(const std::string &data, std::u16string &text) {
    if (data.size() < 2 || data.size() % 2 || data[data.size() - 2] || data[data.size() - 1])
        return false;
    text = FromUtf16LeBytes(std::string_view(data).substr(0, data.size() - 2));
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit == 0 || unit == u'\r' || unit == u'\n')
            return false;
        bool high = unit >= 0xD800 && unit < 0xDC00, low = unit >= 0xDC00 && unit < 0xE000;
        if (low || (high && (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000)))
            return false;
        if (high)
            ++i;
    }
    return true;
}

void FormatData(const Value &value, std::string &out) {
    std::u16string text;
    if (value.type == REG_SZ && PlainString(value.data, text)) {
        out += Quote(Utf16ToUtf8(text));
        return;
    }
    char buffer[24];
    if (value.type == REG_DWORD && value.data.size() == 4) {
        DWORD number;
        std::memcpy(&number, value.data.data(), 4);
        std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(number));
        out += buffer;
        return;
    }
    if (value.type == REG_BINARY)
        std::snprintf(buffer, sizeof buffer, "hex:");
    else
        std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(value.type));
    out += buffer;
    size_t lineStart = out.rfind('\n') + 1;
    for (size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(value.data[i]));
        if (i > 0) {
            out += ',';
            if (out.size() - lineStart + 3 > kHexLineWidth) {
                out += "\\\n  ";
                lineStart = out.size() - 2;
            }
        }
        out += buffer;
    }
}

} // namespace

std::string Utf16LeBytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::u16string FromUtf16LeBytes(std::string_view bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

Value *Key::FindValue(std::string_view name) {
    std::string folded = FoldCase(name);
    for (Value &value : values)
        if (FoldCase(value.name) == folded)
            return &value;
    return nullptr;
}

std::string FoldCase(std::string_view name) {
    std::u16string wide = Utf8ToUtf16(name);
    for (char16_t &unit : wide)
        unit = FoldUnit(unit);
    return Utf16ToUtf8(wide);
}

KeyPath FoldPath(const std::vector<std::string> &names) {
    KeyPath path;
    path.reserve(names.size());
    for (const std::string &name : names)
        path.push_back(FoldCase(name));
    return path;
}

Hive::Hive() {
    m_keys.emplace(KeyPath(), Key());
}

Key *Hive::Find(const KeyPath &path) {
    auto found = m_keys.find(path);
    return found == m_keys.end() ? nullptr : &found->second;
}

Key &Hive::Create(const std::vector<std::string> &names, bool &created) {
    created = false;
    Key *key = &m_keys.begin()->second;
    KeyPath path;
    for (size_t depth = 0; depth < names.size(); ++depth) {
        path.push_back(FoldCase(names[depth]));
        auto [position, inserted] = m_keys.try_emplace(path);
        if (inserted) {
            created = true;
            position->second.names = key->names;
            position->second.names.push_back(names[depth]);
        }
        key = &position->second;
    }
    return *key;
}

std::vector<const Key *> Hive::Children(const KeyPath &path) const {
    std::vector<const Key *> children;
    for (auto it = m_keys.upper_bound(path); it != m_keys.end(); ++it) {
        const KeyPath &candidate = it->first;
        if (candidate.size() <= path.size() || !std::equal(path.begin(), path.end(), candidate.begin()))
            break;
        if (candidate.size() == path.size() + 1)
            children.push_back(&it->second);
    }
    return children;
}

bool Hive::HasChildren(const KeyPath &path) const {
    auto next = m_keys.upper_bound(path);
    return next != m_keys.end() && next->first.size() > path.size() &&
           std::equal(path.begin(), path.end(), next->first.begin());
}

void Hive::RemoveTree(const KeyPath &path, bool withKey) {
    auto first = m_keys.upper_bound(path);
    auto last = first;
    while (last != m_keys.end() && last->first.size() > path.size() &&
           std::equal(path.begin(), path.end(), last->first.begin()))
        ++last;
    m_keys.erase(first, last);
    if (path.empty() || !withKey) {
        if (Key *key = Find(path))
            key->values.clear();
    } else {
        m_keys.erase(path);
    }
}

Hive ParseHive(std::string_view bytes, std::string_view rootName) {
    std::string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string wide = FromUtf16LeBytes(bytes.substr(2));
        text = Utf16ToUtf8(wide);
    } else {
        if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        // Read as UTF-8, with stray bytes as Windows-1252: from here on every name is valid UTF-8.
        text = Utf16ToUtf8(Utf8ToUtf16(bytes));
    }

    Hive hive;
    LineReader reader(text);
    std::string line;
    bool first = true;
    Key *current = nullptr;
    std::vector<std::string> names;
    // Where each value of a key stands among its values, by folded name: a key may hold many values, and
    // a look-up of each new one among all before it would cost time that grows with their square.
    std::map<const Key *, std::unordered_map<std::string, size_t>> positions;
    while (reader.Next(line)) {
        std::string_view content = TrimLeft(line);
        if (content.empty() || content.front() == ';')
            continue;
        if (first && (content == kHeader || content == kOldHeader)) {
            first = false;
            continue;
        }
        first = false;
        if (content.front() == '[') {
            bool created;
            current = ParseSection(content, rootName, names) ? &hive.Create(names, created) : nullptr;
            continue;
        }
        Value value;
        if (!current || !ParseValue(content, value))
            continue;
        auto [position, added] = positions[current].try_emplace(FoldCase(value.name), current->values.size());
        if (added)
            current->values.push_back(std::move(value));
        else
            current->values[position->second] = std::move(value);
    }
    return hive;
}

std::string FormatHive(const Hive &hive, std::string_view rootName) {
    std::string out = std::string(kHeader) + "\n\n";
    for (const auto &[path, key] : hive.Keys()) {
        if (path.empty() && key.values.empty())
            continue;
        out += '[';
        out += rootName;
        for (const std::string &name : key.names) {
            out += '\\';
            out += name;
        }
        out += "]\n";
        for (const Value &value : key.values) {
            out += value.name.empty() ? std::string("@") : Quote(value.name);
            out += '=';
            FormatData(value, out);
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

} // namespace nolkrilm::platform::registry
