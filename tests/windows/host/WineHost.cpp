// The Windows test host, cross-built and run under Wine by the Wine test driver.
//
//   wine_host codepage          succeeds when the process's ANSI code page is Windows-1252
//   wine_host engine FILE       runs the command document FILE through the engine, reply on standard output
//   wine_host com FILE...       creates CoNolkRilmCom by its ProgID, runs each command document FILE through
//                               Command, in order, and writes each reply to FILE.reply
//   wine_host utf16             "HämtaVersion" sent as UTF-16 matches, and the reply's "ä" is U+00E4
//   wine_host unload            DllCanUnloadNow answers S_FALSE while an object lives or the server is
//                               locked, and S_OK after
//   wine_host unregistered      the class can no longer be found or created
//   wine_host version FILE      prints the version resource of the module FILE
//   wine_host typelib           prints the registered type library as the system reads it
//
// Every mode prints what it found and exits with 0 when it is what a host expects, 1 when not, 2 when the
// host itself fails.
#include "CommandHandler.h"
#include "NolkRilmCOM.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr UINT kWindows1252 = 1252;

bool ReadFile(const char *path, std::string &bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// Command documents and replies are Windows-1252 bytes; the interface speaks UTF-16.
BSTR Wide(const std::string &bytes) {
    int length =
        MultiByteToWideChar(kWindows1252, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(length));
    if (text && length > 0)
        MultiByteToWideChar(kWindows1252, 0, bytes.data(), static_cast<int>(bytes.size()), text, length);
    return text;
}

std::string Narrow(BSTR text) {
    const int length = static_cast<int>(SysStringLen(text));
    int size = WideCharToMultiByte(kWindows1252, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(kWindows1252, 0, text, length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// COM for the life of the host's main thread, in its single-threaded apartment.
class Apartment {
public:
    Apartment() : m_result(CoInitialize(nullptr)) {}
    ~Apartment() {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
};

template <class Interface> class Ref {
public:
    ~Ref() { Reset(); }
    Interface **Out() { return &m_pointer; }
    Interface *operator->() const { return m_pointer; }
    Interface *Get() const { return m_pointer; }
    void Reset() {
        if (m_pointer)
            m_pointer->Release();
        m_pointer = nullptr;
    }

private:
    Interface *m_pointer = nullptr;
};

class String {
public:
    explicit String(BSTR text = nullptr) : m_text(text) {}
    ~String() { SysFreeString(m_text); }
    String(const String &) = delete;
    String &operator=(const String &) = delete;
    BSTR Get() const { return m_text; }
    BSTR *Out() { return &m_text; }

private:
    BSTR m_text;
};

int Failed(const char *what, HRESULT result) {
    std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(result));
    return 2;
}

// CoNolkRilmCom found by its version-independent ProgID, as a host finds it.
HRESULT CreateByProgId(Ref<INolkRilm> &object) {
    CLSID clsid;
    HRESULT result = CLSIDFromProgID(L"" NOLKRILM_VERSION_INDEPENDENT_PROGID, &clsid);
    if (FAILED(result))
        return result;
    if (!IsEqualCLSID(clsid, CLSID_CoNolkRilmCom))
        return E_UNEXPECTED;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_INolkRilm,
                            reinterpret_cast<void **>(object.Out()));
}

// IClassFactory::LockServer through a class factory that is released again at once.
HRESULT LockServer(BOOL lock) {
    Ref<IClassFactory> factory;
    HRESULT result = CoGetClassObject(CLSID_CoNolkRilmCom, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                      reinterpret_cast<void **>(factory.Out()));
    return SUCCEEDED(result) ? factory->LockServer(lock) : result;
}

int CheckCodePage() {
    const UINT codePage = GetACP();
    std::printf("ANSI code page %u\n", codePage);
    return codePage == kWindows1252 ? 0 : 1;
}

int RunEngine(const char *path) {
    std::string command;
    if (!ReadFile(path, command))
        return 2;
    std::string reply;
    CCommandHandler handler;
    handler.Execute(command.c_str(), reply);
    // The reply's bytes are Windows-1252: no newline translation on the way out.
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    return 0;
}

int RunCommands(int count, char **paths) {
    Apartment apartment;
    if (FAILED(apartment.Result()))
        return Failed("CoInitialize", apartment.Result());
    Ref<INolkRilm> object;
    HRESULT result = CreateByProgId(object);
    if (FAILED(result))
        return Failed("creating " NOLKRILM_VERSION_INDEPENDENT_PROGID, result);
    int status = 0;
    for (int index = 0; index < count; ++index) {
        std::string command;
        if (!ReadFile(paths[index], command))
            return 2;
        String text(Wide(command));
        String reply;
        result = object->Command(text.Get(), reply.Out());
        if (result != S_OK || !reply.Get())
            return Failed(paths[index], result);
        const std::string bytes = Narrow(reply.Get());
        if (!WriteFile(std::string(paths[index]) + ".reply", bytes)) {
            std::fprintf(stderr, "cannot write the reply of %s\n", paths[index]);
            return 2;
        }
        const bool ok = bytes.find("<parameter name=\"Status\">OK</parameter>") != std::string::npos;
        std::printf("%s: %s\n", paths[index], ok ? "OK" : "not OK");
        if (!ok)
            status = 1;
    }
    return status;
}

int CheckWideText() {
    Apartment apartment;
    if (FAILED(apartment.Result()))
        return Failed("CoInitialize", apartment.Result());
    Ref<INolkRilm> object;
    HRESULT result = CreateByProgId(object);
    if (FAILED(result))
        return Failed("creating " NOLKRILM_VERSION_INDEPENDENT_PROGID, result);
    // The engine reads the narrow text as its declaration says: the ANSI code page's bytes.
    String command(SysAllocString(L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                  L"<document><field type=\"Kommando\">"
                                  L"<parameter name=\"Namn\">H\u00E4mtaVersion</parameter>"
                                  L"</field></document>"));
    String reply;
    result = object->Command(command.Get(), reply.Out());
    if (result != S_OK || !reply.Get())
        return Failed("Command", result);
    const bool named = std::wcsstr(reply.Get(), L"<parameter name=\"Namn\">H\u00E4mtaVersion</parameter>");
    const bool ok = std::wcsstr(reply.Get(), L"<parameter name=\"Status\">OK</parameter>");
    std::printf("reply names the command with U+00E4: %s; status OK: %s\n", named ? "yes" : "no",
                ok ? "yes" : "no");
    if (named && ok)
        return 0;
    std::fwrite(Narrow(reply.Get()).data(), 1, Narrow(reply.Get()).size(), stderr);
    return 1;
}

int CheckUnload() {
    Apartment apartment;
    if (FAILED(apartment.Result()))
        return Failed("CoInitialize", apartment.Result());
    Ref<INolkRilm> object;
    HRESULT result = CreateByProgId(object);
    if (FAILED(result))
        return Failed("creating " NOLKRILM_VERSION_INDEPENDENT_PROGID, result);
    // The module that COM loaded for the object.
    HMODULE module = GetModuleHandleA("NolkRilmCOM.DLL");
    auto canUnloadNow = module ? reinterpret_cast<HRESULT(STDAPICALLTYPE *)()>(
                                     reinterpret_cast<void *>(GetProcAddress(module, "DllCanUnloadNow")))
                               : nullptr;
    if (!canUnloadNow)
        return Failed("finding DllCanUnloadNow", HRESULT_FROM_WIN32(GetLastError()));
    const HRESULT whileAlive = canUnloadNow();
    object.Reset();
    const HRESULT afterRelease = canUnloadNow();

    // A lock taken through the class factory outlives the factory's own reference.
    HRESULT locked = LockServer(TRUE);
    if (FAILED(locked))
        return Failed("locking the server", locked);
    const HRESULT whileLocked = canUnloadNow();
    locked = LockServer(FALSE);
    if (FAILED(locked))
        return Failed("unlocking the server", locked);
    const HRESULT afterUnlock = canUnloadNow();

    std::printf("DllCanUnloadNow: object alive 0x%lX, released 0x%lX, server locked 0x%lX, unlocked 0x%lX\n",
                static_cast<unsigned long>(whileAlive), static_cast<unsigned long>(afterRelease),
                static_cast<unsigned long>(whileLocked), static_cast<unsigned long>(afterUnlock));
    return whileAlive == S_FALSE && afterRelease == S_OK && whileLocked == S_FALSE && afterUnlock == S_OK ? 0
                                                                                                          : 1;
}

int CheckUnregistered() {
    Apartment apartment;
    if (FAILED(apartment.Result()))
        return Failed("CoInitialize", apartment.Result());
    CLSID clsid;
    const HRESULT found = CLSIDFromProgID(L"" NOLKRILM_VERSION_INDEPENDENT_PROGID, &clsid);
    Ref<INolkRilm> object;
    const HRESULT created = CoCreateInstance(CLSID_CoNolkRilmCom, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_INolkRilm, reinterpret_cast<void **>(object.Out()));
    std::printf("CLSIDFromProgID 0x%08lX, CoCreateInstance 0x%08lX\n", static_cast<unsigned long>(found),
                static_cast<unsigned long>(created));
    return FAILED(found) && created == REGDB_E_CLASSNOTREG ? 0 : 1;
}

int PrintVersion(const char *path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0)
        return Failed("GetFileVersionInfoSizeA", HRESULT_FROM_WIN32(GetLastError()));
    std::string block(size, '\0');
    if (!GetFileVersionInfoA(path, 0, size, block.data()))
        return Failed("GetFileVersionInfoA", HRESULT_FROM_WIN32(GetLastError()));
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return Failed("reading the fixed version", E_FAIL);
    const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
    std::printf("FileVersion %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    std::printf("ProductVersion %u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
                LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                LOWORD(fixed->dwProductVersionLS));
    std::printf("FileOS 0x%lX\nFileType 0x%lX\nFileFlags 0x%lX\n", fixed->dwFileOS, fixed->dwFileType,
                fixed->dwFileFlags & fixed->dwFileFlagsMask);
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4)
        return Failed("reading the translation", E_FAIL);
    const auto *translation = static_cast<const WORD *>(value);
    std::printf("Translation %04X %04X\n", translation[0], translation[1]);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04X%04X\\", translation[0], translation[1]);
    for (const char *field : {"CompanyName", "FileDescription", "FileVersion", "InternalName",
                              "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"}) {
        const std::string query = std::string(prefix) + field;
        if (VerQueryValueA(block.data(), query.c_str(), &value, &length) && length > 0)
            std::printf("%s %s\n", field, static_cast<const char *>(value));
        else
            std::printf("%s missing\n", field);
    }
    return 0;
}

std::string Text(BSTR text) {
    return text ? Narrow(text) : std::string("(none)");
}

std::string GuidText(REFGUID guid) {
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    String wide(SysAllocString(text));
    return Narrow(wide.Get());
}

// The name and help string of a member of info, or of info itself for MEMBERID_NIL.
std::string Describe(ITypeInfo *info, MEMBERID member) {
    String name, help;
    info->GetDocumentation(member, name.Out(), help.Out(), nullptr, nullptr);
    return Text(name.Get()) + " \"" + Text(help.Get()) + "\"";
}

std::string TypeText(const TYPEDESC &type) {
    if (type.vt == VT_PTR)
        return "pointer to " + TypeText(*type.lptdesc);
    switch (type.vt) {
    case VT_HRESULT:
        return "HRESULT";
    case VT_BSTR:
        return "BSTR";
    default:
        return "vt " + std::to_string(type.vt);
    }
}

void PrintFunctions(ITypeInfo *info, const TYPEATTR &attributes) {
    for (UINT index = 0; index < attributes.cFuncs; ++index) {
        FUNCDESC *function = nullptr;
        if (FAILED(info->GetFuncDesc(index, &function)))
            continue;
        std::printf("  function %s: kind %d, call %d, vtable offset %d, returns %s\n",
                    Describe(info, function->memid).c_str(), function->funckind, function->callconv,
                    function->oVft, TypeText(function->elemdescFunc.tdesc).c_str());
        BSTR names[8] = {};
        UINT count = 0;
        info->GetNames(function->memid, names, 8, &count);
        for (SHORT parameter = 0; parameter < function->cParams; ++parameter) {
            const ELEMDESC &element = function->lprgelemdescParam[parameter];
            const UINT slot = static_cast<UINT>(parameter) + 1;
            std::printf("    parameter %s: %s, flags 0x%X\n", slot < count ? Text(names[slot]).c_str() : "?",
                        TypeText(element.tdesc).c_str(), element.paramdesc.wParamFlags);
        }
        for (UINT name = 0; name < count; ++name)
            SysFreeString(names[name]);
        info->ReleaseFuncDesc(function);
    }
}

int PrintTypeLibrary() {
    Apartment apartment;
    if (FAILED(apartment.Result()))
        return Failed("CoInitialize", apartment.Result());
    Ref<ITypeLib> library;
    HRESULT result = LoadRegTypeLib(LIBID_NOLKRILMCOMLib, 1, 0, LOCALE_NEUTRAL, library.Out());
    if (FAILED(result))
        return Failed("LoadRegTypeLib", result);
    TLIBATTR *libraryAttributes = nullptr;
    if (FAILED(result = library->GetLibAttr(&libraryAttributes)))
        return Failed("GetLibAttr", result);
    String name, help, helpFile;
    library->GetDocumentation(-1, name.Out(), help.Out(), nullptr, helpFile.Out());
    std::printf("library %s \"%s\" %s %u.%u: system %d, locale %lu, flags 0x%X, help file %s\n",
                Text(name.Get()).c_str(), Text(help.Get()).c_str(), GuidText(libraryAttributes->guid).c_str(),
                libraryAttributes->wMajorVerNum, libraryAttributes->wMinorVerNum, libraryAttributes->syskind,
                static_cast<unsigned long>(libraryAttributes->lcid), libraryAttributes->wLibFlags,
                Text(helpFile.Get()).c_str());
    library->ReleaseTLibAttr(libraryAttributes);

    for (UINT index = 0; index < library->GetTypeInfoCount(); ++index) {
        Ref<ITypeInfo> info;
        if (FAILED(result = library->GetTypeInfo(index, info.Out())))
            return Failed("GetTypeInfo", result);
        TYPEATTR *attributes = nullptr;
        if (FAILED(result = info->GetTypeAttr(&attributes)))
            return Failed("GetTypeAttr", result);
        std::printf("type %s %s: kind %d, flags 0x%X, %u functions, vtable %u bytes\n",
                    Describe(info.Get(), MEMBERID_NIL).c_str(), GuidText(attributes->guid).c_str(),
                    attributes->typekind, attributes->wTypeFlags, attributes->cFuncs, attributes->cbSizeVft);
        for (UINT implemented = 0; implemented < attributes->cImplTypes; ++implemented) {
            HREFTYPE reference = 0;
            Ref<ITypeInfo> base;
            INT flags = 0;
            info->GetImplTypeFlags(implemented, &flags);
            if (SUCCEEDED(info->GetRefTypeOfImplType(implemented, &reference)) &&
                SUCCEEDED(info->GetRefTypeInfo(reference, base.Out())))
                std::printf("  %s %s, flags 0x%X\n",
                            attributes->typekind == TKIND_COCLASS ? "implements" : "derives from",
                            Describe(base.Get(), MEMBERID_NIL).c_str(), flags);
        }
        PrintFunctions(info.Get(), *attributes);
        info->ReleaseTypeAttr(attributes);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (argc == 2 && mode == "codepage")
        return CheckCodePage();
    if (argc == 3 && mode == "engine")
        return RunEngine(argv[2]);
    if (argc >= 3 && mode == "com")
        return RunCommands(argc - 2, argv + 2);
    if (argc == 2 && mode == "utf16")
        return CheckWideText();
    if (argc == 2 && mode == "unload")
        return CheckUnload();
    if (argc == 2 && mode == "unregistered")
        return CheckUnregistered();
    if (argc == 3 && mode == "version")
        return PrintVersion(argv[2]);
    if (argc == 2 && mode == "typelib")
        return PrintTypeLibrary();
    std::fprintf(stderr,
                 "usage: wine_host codepage | engine FILE | com FILE... | utf16 | unload | unregistered"
                 " | version FILE | typelib\n");
    return 2;
}
