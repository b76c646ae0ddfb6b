// The resources the module carries: its registrar script ("REGISTRY") and its type library ("TYPELIB").
#pragma once

#include "platform/Win32.h"

#include <string_view>

// The bytes of the module's resource of that type and id; empty when it has none.
std::string_view FindModuleResource(HINSTANCE module, LPCSTR type, UINT id);
