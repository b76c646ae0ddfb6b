// The registry stand-in's content for one root key, and its text form: the registry editor's export
// syntax, so that a person can read and change it with a text editor.
#pragma once

#include "platform/WinApi.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nolkrilm::platform::registry {

// Names are UTF-8 here; the A calls convert from and to Windows-1252 at the edge.
struct Value {
    std::string name; // "" is the key's default value
    DWORD type = REG_NONE;
    // The bytes as Windows keeps them: the string types in UTF-16LE, the others as given.
    std::string data;
};

struct Key {
    std::vector<std::string> names; // the path below the root, each name in the case it was created with
    std::vector<Value> values;      // in the order they were first set

    Value *FindValue(std::string_view name);
};

// A key's path with every name folded to one case: names compare without regard to case, as on Windows.
using KeyPath = std::vector<std::string>;

std::string FoldCase(std::string_view name);
KeyPath FoldPath(const std::vector<std::string> &names);

// The keys of one root. Every parent of a key is a key too, and the root itself (the empty path) always is.
class Hive {
public:
    Hive();

    Key *Find(const KeyPath &path);
    // Finds the key or creates it with its missing parents; created tells whether anything was added.
    Key &Create(const std::vector<std::string> &names, bool &created);
    // The direct subkeys of a key, in name order.
    std::vector<const Key *> Children(const KeyPath &path) const;
    bool HasChildren(const KeyPath &path) const;
    // Removes a key's subkeys, and with the key itself also the key (the root stays in any case).
    void RemoveTree(const KeyPath &path, bool withKey);

    const std::map<KeyPath, Key> &Keys() const { return m_keys; }

private:
    std::map<KeyPath, Key> m_keys;
};

// UTF-16 text to the little-endian bytes the string values hold, and back (an odd last byte is dropped).
std::string Utf16LeBytes(std::u16string_view text);
std::u16string FromUtf16LeBytes(std::string_view bytes);

// Reads the file's bytes (UTF-8, or UTF-16LE with its byte-order mark; LF or CR LF line ends). Lines
// that do not parse are skipped, and so are the values of a section header that does not parse: a
// damaged file gives the keys and values that can be read from it.
Hive ParseHive(std::string_view bytes, std::string_view rootName);
// The file's text: UTF-8 with LF line ends.
std::string FormatHive(const Hive &hive, std::string_view rootName);

} // namespace nolkrilm::platform::registry
