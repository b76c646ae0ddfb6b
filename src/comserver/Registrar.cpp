#include "Registrar.h"

#include "platform/Owned.h"

#include <cctype>

namespace {

using nolkrilm::platform::OwnedRegistryKey;

bool EqualsIgnoringCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

enum class KeyFlag { None, NoRemove, ForceRemove, Delete };

struct ScriptValue {
    std::string name;
    std::string data;
};

struct ScriptKey {
    std::string name;
    KeyFlag flag = KeyFlag::None;
    bool hasDefault = false;
    std::string defaultValue;
    std::vector<ScriptValue> values;
    std::vector<ScriptKey> subkeys;
};

struct ScriptRoot {
    HKEY root;
    std::vector<ScriptKey> keys;
};

struct Token {
    std::string text;
    bool quoted;
};

bool Is(const Token &token, const char *keyword) {
    return !token.quoted && EqualsIgnoringCase(token.text, keyword);
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool Tokenize(std::string_view script, std::vector<Token> &tokens) {
    size_t pos = 0;
    while (true) {
        while (pos < script.size() && IsSpace(script[pos]))
            ++pos;
        if (pos == script.size())
            return true;
        Token token{std::string(), script[pos] == '\''};
        if (token.quoted) {
            for (++pos;; ++pos) {
                if (pos == script.size())
                    return false;
                if (script[pos] == '\'') {
                    if (pos + 1 < script.size() && script[pos + 1] == '\'')
                        ++pos;
                    else
                        break;
                }
                token.text += script[pos];
            }
            ++pos;
        } else {
            size_t start = pos;
            while (pos < script.size() && !IsSpace(script[pos]))
                ++pos;
            token.text.assign(script.substr(start, pos - start));
        }
        tokens.push_back(std::move(token));
    }
}

class Parser {
public:
    Parser(const std::vector<Token> &tokens,
           const std::vector<std::pair<std::string, std::string>> &replacements)
        : m_tokens(tokens), m_replacements(replacements) {}

    bool ParseScript(std::vector<ScriptRoot> &roots) {
        while (m_pos < m_tokens.size()) {
            ScriptRoot root{RootKey(m_tokens[m_pos++]), {}};
            if (!root.root || !Expect("{") || !ParseBody(nullptr, root.keys))
                return false;
            roots.push_back(std::move(root));
        }
        return true;
    }

private:
    static HKEY RootKey(const Token &token) {
        if (Is(token, "HKCR") || Is(token, "HKEY_CLASSES_ROOT"))
            return HKEY_CLASSES_ROOT;
        if (Is(token, "HKCU") || Is(token, "HKEY_CURRENT_USER"))
            return HKEY_CURRENT_USER;
        if (Is(token, "HKLM") || Is(token, "HKEY_LOCAL_MACHINE"))
            return HKEY_LOCAL_MACHINE;
        return nullptr;
    }

    const Token *Peek() const { return m_pos < m_tokens.size() ? &m_tokens[m_pos] : nullptr; }

    bool Expect(const char *text) {
        const Token *token = Peek();
        if (!token || !Is(*token, text))
            return false;
        ++m_pos;
        return true;
    }

    // A name or a text: any token but the block and assignment marks, with its replacements made.
    bool Text(std::string &text) {
        const Token *token = Peek();
        if (!token || Is(*token, "{") || Is(*token, "}") || Is(*token, "="))
            return false;
        ++m_pos;
        return Replace(token->text, text);
    }

    bool Replace(const std::string &text, std::string &result) const {
        result.clear();
        for (size_t pos = 0; pos < text.size(); ++pos) {
            if (text[pos] != '%') {
                result += text[pos];
                continue;
            }
            size_t end = text.find('%', pos + 1);
            if (end == std::string::npos)
                return false;
            std::string name = text.substr(pos + 1, end - pos - 1);
            pos = end;
            if (name.empty()) {
                result += '%';
                continue;
            }
            const std::string *value = nullptr;
            for (const auto &[key, replacement] : m_replacements)
                if (EqualsIgnoringCase(key, name))
                    value = &replacement;
            if (!value)
                return false;
            result += *value;
        }
        return true;
    }

    bool Value(std::string &data) {
        const Token *type = Peek();
        if (!type || !Is(*type, "s"))
            return false;
        ++m_pos;
        return Text(data);
    }

    bool ParseBody(ScriptKey *owner, std::vector<ScriptKey> &keys) {
        while (const Token *token = Peek()) {
            if (Is(*token, "}")) {
                ++m_pos;
                return true;
            }
            if (owner && Is(*token, "val")) {
                ++m_pos;
                ScriptValue value;
                if (!Text(value.name) || !Expect("=") || !Value(value.data))
                    return false;
                owner->values.push_back(std::move(value));
                continue;
            }
            ScriptKey key;
            if (Is(*token, "NoRemove"))
                key.flag = KeyFlag::NoRemove;
            else if (Is(*token, "ForceRemove"))
                key.flag = KeyFlag::ForceRemove;
            else if (Is(*token, "Delete"))
                key.flag = KeyFlag::Delete;
            if (key.flag != KeyFlag::None)
                ++m_pos;
            if (!Text(key.name))
                return false;
            if (Expect("=")) {
                key.hasDefault = true;
                if (!Value(key.defaultValue))
                    return false;
            }
            if (Expect("{") && !ParseBody(&key, key.subkeys))
                return false;
            keys.push_back(std::move(key));
        }
        return false; // the block was never closed
    }

    const std::vector<Token> &m_tokens;
    const std::vector<std::pair<std::string, std::string>> &m_replacements;
    size_t m_pos = 0;
};

// ---------------------------------------------------------------- running the script

HRESULT FromStatus(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

// Deleting what is not there is no failure when the goal is that it is gone.
HRESULT FromDeleteStatus(LSTATUS status) {
    return status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
}

HRESULT SetString(HKEY key, const char *name, const std::string &data) {
    return FromStatus(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                                     static_cast<DWORD>(data.size() + 1)));
}

bool HasSubkeys(HKEY key) {
    char name[256];
    DWORD size = sizeof name;
    return RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_NO_MORE_ITEMS;
}

HRESULT RegisterKey(HKEY parent, const ScriptKey &key) {
    if (key.flag == KeyFlag::ForceRemove || key.flag == KeyFlag::Delete) {
        HRESULT result = FromDeleteStatus(RegDeleteTreeA(parent, key.name.c_str()));
        if (FAILED(result) || key.flag == KeyFlag::Delete)
            return result;
    }
    OwnedRegistryKey handle;
    HRESULT result = FromStatus(RegCreateKeyExA(parent, key.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                KEY_ALL_ACCESS, nullptr, handle.Out(), nullptr));
    if (SUCCEEDED(result) && key.hasDefault)
        result = SetString(handle.Get(), nullptr, key.defaultValue);
    for (size_t i = 0; SUCCEEDED(result) && i < key.values.size(); ++i)
        result = SetString(handle.Get(), key.values[i].name.c_str(), key.values[i].data);
    for (size_t i = 0; SUCCEEDED(result) && i < key.subkeys.size(); ++i)
        result = RegisterKey(handle.Get(), key.subkeys[i]);
    return result;
}

HRESULT UnregisterKey(HKEY parent, const ScriptKey &key) {
    switch (key.flag) {
    case KeyFlag::Delete:
        return S_OK;
    case KeyFlag::ForceRemove:
        return FromDeleteStatus(RegDeleteTreeA(parent, key.name.c_str()));
    default:
        break;
    }
    bool empty = false;
    {
        OwnedRegistryKey handle;
        LSTATUS status = RegOpenKeyExA(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, handle.Out());
        if (status != ERROR_SUCCESS)
            return FromDeleteStatus(status);
        for (const ScriptKey &subkey : key.subkeys) {
            HRESULT result = UnregisterKey(handle.Get(), subkey);
            if (FAILED(result))
                return result;
        }
        for (const ScriptValue &value : key.values) {
            HRESULT result = FromDeleteStatus(RegDeleteValueA(handle.Get(), value.name.c_str()));
            if (FAILED(result))
                return result;
        }
        empty = !HasSubkeys(handle.Get());
    }
    if (key.flag == KeyFlag::NoRemove || !empty)
        return S_OK;
    return FromDeleteStatus(RegDeleteKeyA(parent, key.name.c_str()));
}

} // namespace

void CRegistrar::AddReplacement(const std::string &name, const std::string &value) {
    m_replacements.emplace_back(name, value);
}

HRESULT CRegistrar::Register(std::string_view script) const {
    return Run(script, true);
}

HRESULT CRegistrar::Unregister(std::string_view script) const {
    return Run(script, false);
}

HRESULT CRegistrar::Run(std::string_view script, bool registering) const {
    std::vector<Token> tokens;
    std::vector<ScriptRoot> roots;
    if (!Tokenize(script, tokens) || !Parser(tokens, m_replacements).ParseScript(roots))
        return DISP_E_EXCEPTION;
    for (const ScriptRoot &root : roots)
        for (const ScriptKey &key : root.keys) {
            HRESULT result = registering ? RegisterKey(root.root, key) : UnregisterKey(root.root, key);
            if (FAILED(result))
                return result;
        }
    return S_OK;
}
