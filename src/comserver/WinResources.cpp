// The module's resources on Windows: those the resource compiler linked into the DLL.
#include "ModuleResources.h"

std::string_view FindModuleResource(HINSTANCE module, LPCSTR type, UINT id) {
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!resource)
        return std::string_view();
    HGLOBAL loaded = LoadResource(module, resource);
    const void *data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return std::string_view();
    return std::string_view(static_cast<const char *>(data), SizeofResource(module, resource));
}
