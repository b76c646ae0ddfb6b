// nolkrilm: runs one command document through the COM module, the way a host application does, or
// registers and unregisters the module.
#include "NolkRilmCOM.h"
#include "platform/Owned.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// The module is installed beside the program on Windows, in the library folder beside the program's
// folder elsewhere.
#ifdef _WIN32
const char kModuleFile[] = "NolkRilmCOM.DLL";
const char kModuleFolder[] = "";
#define NR_DEFAULT_MODULE "<folder of nolkrilm>\\NolkRilmCOM.DLL"
#else
const char kModuleFile[] = "NolkRilmCOM.so";
const char kModuleFolder[] = "../lib/";
#define NR_DEFAULT_MODULE "<folder of nolkrilm>/../lib/NolkRilmCOM.so"
#endif

const char kUsage[] =
    "Usage: nolkrilm [--module PATH] [FILE|-]\n"
    "       nolkrilm [--module PATH] --register | --unregister\n"
    "       nolkrilm --help\n"
    "\n"
    "Runs one command document through the COM class CoNolkRilmCom, the way a host application does:\n"
    "reads the document from FILE, or from standard input without FILE or with -, creates the class\n"
    "through the module's class factory, calls Command and writes the reply to standard output exactly\n"
    "as it came back, with no line feed added. The bytes in and out are Windows-1252, unchanged, so a\n"
    "document stored in the encoding its declaration names (ISO-8859-1) goes through as it is. Empty\n"
    "input is an empty command.\n"
    "\n"
    "Options:\n"
    "  --module PATH   the COM module to load (default: " NR_DEFAULT_MODULE ")\n"
    "  --register      register the module's class and type library (DllRegisterServer)\n"
    "  --unregister    remove that registration (DllUnregisterServer)\n"
    "  --help          show this text\n"
    "\n"
    "Exit status: 0 when the reply's \"Status\" is \"OK\", 1 when it is \"Fel\", 2 when nolkrilm itself\n"
    "fails (an unreadable file, a module that cannot be loaded, a failing COM call), with one line on\n"
    "standard error.\n";

const int kExitOk = 0;
const int kExitCommandFailed = 1;
const int kExitHostFailed = 2;

typedef HRESULT(STDAPICALLTYPE *GetClassObjectFunction)(REFCLSID, REFIID, LPVOID *);
typedef HRESULT(STDAPICALLTYPE *ServerFunction)();

int Fail(const std::string &message) {
    std::fprintf(stderr, "nolkrilm: %s\n", message.c_str());
    return kExitHostFailed;
}

std::string HresultText(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

enum class Action { Run, Register, Unregister, Help };

struct Options {
    Action action = Action::Run;
    std::string module;
    std::string input; // empty or "-": standard input
};

bool ParseOptions(int argc, char **argv, Options &options, std::string &error) {
    bool haveInput = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            options.action = Action::Help;
            return true;
        }
        if (argument == "--module") {
            if (++i == argc) {
                error = "--module needs a path";
                return false;
            }
            options.module = argv[i];
        } else if (argument.rfind("--module=", 0) == 0) {
            options.module = argument.substr(std::strlen("--module="));
        } else if (argument == "--register" || argument == "--unregister") {
            Action action = argument == "--register" ? Action::Register : Action::Unregister;
            if (options.action != Action::Run && options.action != action) {
                error = "--register and --unregister exclude each other";
                return false;
            }
            options.action = action;
        } else if (argument != "-" && argument[0] == '-') {
            error = "unknown option '" + argument + "' (see --help)";
            return false;
        } else if (haveInput) {
            error = "only one command document at a time (see --help)";
            return false;
        } else {
            haveInput = true;
            options.input = argument;
        }
    }
    if (haveInput && options.action != Action::Run) {
        error = "--register and --unregister take no command document";
        return false;
    }
    return true;
}

// <folder of this program>/<module folder><module file>
bool DefaultModule(std::string &path) {
    char executable[4096];
    DWORD length = GetModuleFileNameA(nullptr, executable, sizeof executable);
    if (length == 0 || length >= sizeof executable)
        return false;
    std::string folder(executable, length);
    size_t separator = folder.find_last_of(NR_PATH_SEP[0]);
    if (separator == std::string::npos)
        return false;
    folder.resize(separator);
    path = folder + NR_PATH_SEP + kModuleFolder + kModuleFile;
    return true;
}

bool ReadInput(const std::string &name, std::string &bytes) {
    bool standardInput = name.empty() || name == "-";
    std::FILE *file = standardInput ? stdin : std::fopen(name.c_str(), "rb");
    if (!file)
        return false;
    char buffer[65536];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, read);
    bool ok = !std::ferror(file);
    if (!standardInput)
        std::fclose(file);
    return ok;
}

// The narrow bytes as a new string in the ANSI code page; an empty text is an empty string.
BSTR ToBstr(const std::string &bytes) {
    if (bytes.empty())
        return SysAllocStringLen(nullptr, 0);
    int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    BSTR text = length > 0 ? SysAllocStringLen(nullptr, static_cast<UINT>(length)) : nullptr;
    if (text)
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text, length);
    return text;
}

std::string FromBstr(BSTR text) {
    std::string bytes;
    int wideLength = static_cast<int>(SysStringLen(text));
    if (wideLength == 0)
        return bytes;
    int length = WideCharToMultiByte(CP_ACP, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
    bytes.resize(static_cast<size_t>(length > 0 ? length : 0));
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, text, wideLength, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// The reply's "Status" parameter, the first one in the document: that of its field "Kommando".
std::string ReplyStatus(const std::string &reply) {
    const char marker[] = "name=\"Status\">";
    size_t start = reply.find(marker);
    if (start == std::string::npos)
        return std::string();
    start += std::strlen(marker);
    size_t end = reply.find('<', start);
    return end == std::string::npos ? std::string() : reply.substr(start, end - start);
}

using nolkrilm::platform::OwnedModule;

// The export as the function type it has; a null pointer when the module lacks it.
template <class Function> Function FindExport(const OwnedModule &module, const char *name) {
    // Through the generic function type, which any function type converts to without complaint.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module.Get(), name)));
}

int CallServerFunction(const OwnedModule &module, const std::string &path, const char *name) {
    auto function = FindExport<ServerFunction>(module, name);
    if (!function)
        return Fail(path + " has no " + name);
    HRESULT result = function();
    if (FAILED(result))
        return Fail(std::string(name) + " failed with " + HresultText(result));
    return kExitOk;
}

int RunCommand(const OwnedModule &module, const std::string &path, const std::string &input) {
    std::string bytes;
    if (!ReadInput(input, bytes))
        return Fail("cannot read " + (input.empty() || input == "-" ? std::string("standard input") : input));

    auto getClassObject = FindExport<GetClassObjectFunction>(module, "DllGetClassObject");
    if (!getClassObject)
        return Fail(path + " has no DllGetClassObject");
    IClassFactory *factory = nullptr;
    HRESULT result =
        getClassObject(CLSID_CoNolkRilmCom, IID_IClassFactory, reinterpret_cast<LPVOID *>(&factory));
    if (FAILED(result))
        return Fail("DllGetClassObject failed with " + HresultText(result));
    INolkRilm *object = nullptr;
    result = factory->CreateInstance(nullptr, IID_INolkRilm, reinterpret_cast<void **>(&object));
    factory->Release();
    if (FAILED(result))
        return Fail("creating CoNolkRilmCom failed with " + HresultText(result));

    BSTR command = ToBstr(bytes);
    BSTR reply = nullptr;
    result = command ? object->Command(command, &reply) : E_OUTOFMEMORY;
    object->Release();
    SysFreeString(command);
    if (FAILED(result))
        return Fail("Command failed with " + HresultText(result));

    std::string text = FromBstr(reply);
    SysFreeString(reply);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return Fail("cannot write the reply");

    std::string status = ReplyStatus(text);
    if (status == "OK")
        return kExitOk;
    if (status == "Fel")
        return kExitCommandFailed;
    return Fail("the reply carries no status");
}

} // namespace

int main(int argc, char **argv) {
#ifdef _WIN32
    // The bytes in and out go through unchanged: no line-end translation.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error))
        return Fail(error);
    if (options.action == Action::Help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (options.module.empty() && !DefaultModule(options.module))
        return Fail("cannot find the folder of nolkrilm to look for the COM module beside it");

    CoInitialize(nullptr);
    int status;
    {
        OwnedModule module(LoadLibraryA(options.module.c_str()));
        if (!module)
            status = Fail("cannot load the COM module " + options.module);
        else if (options.action == Action::Register)
            status = CallServerFunction(module, options.module, "DllRegisterServer");
        else if (options.action == Action::Unregister)
            status = CallServerFunction(module, options.module, "DllUnregisterServer");
        else
            status = RunCommand(module, options.module, options.input);
    }
    CoUninitialize();
    return status;
}
