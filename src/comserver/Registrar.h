// The registrar: runs a registration script written in the ATL registrar's grammar against the registry.
//
//   script := { root '{' body '}' }          root: HKCR, HKCU, HKLM or their full names
//   body   := { key | 'val' name '=' value }
//   key    := [ 'NoRemove' | 'ForceRemove' | 'Delete' ] name [ '=' value ] [ '{' body '}' ]
//   value  := 's' text                       a string (REG_SZ)
//
// Tokens are separated by white space; a token in single quotes may hold white space, and '' in it is
// one quote. Keywords are recognised without regard to case, and only unquoted. In names and values
// %NAME% becomes the replacement given for NAME and %% becomes %.
//
// Registering creates every key and value of the script; ForceRemove first deletes the key with
// everything below it, and Delete only deletes it. Unregistering removes what the script wrote: the
// values it names, each key once the script's subkeys are gone and no other subkey remains, a
// ForceRemove key with everything below it. NoRemove keys stay. The whole script is read before the
// registry is touched, so a script with an error changes nothing.
#pragma once

#include "platform/Win32.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CRegistrar {
public:
    void AddReplacement(const std::string &name, const std::string &value);

    // S_OK, DISP_E_EXCEPTION for a script that does not follow the grammar, or the failing registry
    // call's error as an HRESULT.
    HRESULT Register(std::string_view script) const;
    HRESULT Unregister(std::string_view script) const;

private:
    HRESULT Run(std::string_view script, bool registering) const;

    std::vector<std::pair<std::string, std::string>> m_replacements;
};
