// The registration of the module's type library. The library is described by its interface definition
// (the .idl text the module carries); what the registry records of it are the attributes of the
// library block: its id, version, locale, help string and flags.
#pragma once

#include "platform/Win32.h"

#include <string>
#include <string_view>

struct TypeLibraryAttributes {
    GUID libid = {};
    WORD majorVersion = 0;
    WORD minorVersion = 0;
    DWORD lcid = 0;
    std::string helpString;
    WORD flags = 0; // 1 restricted, 2 control, 4 hidden
};

// Reads the attribute list of the library block of an interface definition; false when the text has
// no library block or the block has no valid uuid.
bool ReadTypeLibraryAttributes(std::string_view idl, TypeLibraryAttributes &attributes);

// Writes HKEY_CLASSES_ROOT\TypeLib\{libid}\<major>.<minor>: the help string, <lcid>\win32 with the
// module's path, FLAGS and HELPDIR (the module's folder).
HRESULT RegisterTypeLibrary(const TypeLibraryAttributes &attributes, const std::string &modulePath);
// Removes that version of the library, and the library's key once no version is left.
HRESULT UnregisterTypeLibrary(const TypeLibraryAttributes &attributes);
