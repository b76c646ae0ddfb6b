// Self-registration of the module, compared key by key in the registry stand-in's file, and activation
// of the registered class by its ProgID.
#include "support/CommandDocument.h"
#include "support/ModuleFixture.h"

#include "support/TestEnvironment.h"

#include <climits>
#include <cstdlib>
#include <map>

using namespace nolkrilm::test;

namespace {

// Key path below HKEY_CLASSES_ROOT -> value name ("@" for the default) -> the value as written.
using Keys = std::map<std::string, std::map<std::string, std::string>>;

// Drops the surrounding quotes and, before an escaped character, the backslash: the six characters
// "a\\b" become a\b. Text too short to hold anything between quotes gives an empty string.
std::string Unescape(const std::string &quoted) {
    std::string text;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 2 < quoted.size())
            ++i;
        text += quoted[i];
    }
    return text;
}

// A file that does not exist reads as no keys, so an untouched registry compares equal to an empty
// map.
Keys ReadClassesRoot(const TestEnvironment &environment) {
    Keys keys;
    std::string path = environment.RegistryDir() + "/HKEY_CLASSES_ROOT.reg";
    if (!FileExists(path))
        return keys;
    // Ends in a backslash, so the root's own header line does not count as a key.
    const std::string prefix = "[HKEY_CLASSES_ROOT\\";
    std::map<std::string, std::string> *current = nullptr;
    for (const std::string &line : SplitLines(ReadWholeFile(path))) {
        if (line.rfind(prefix, 0) == 0 && line.back() == ']') {
            // Looking the key up enters it even when no value follows, which is how keys without
            // values take part in the comparison. The pointer stays valid because a std::map does
            // not move its entries.
            current = &keys[line.substr(prefix.size(), line.size() - prefix.size() - 1)];
        } else if (current && !line.empty() && (line[0] == '@' || line[0] == '"')) {
            // Finds the position of the equals sign. In "ThreadingModel"="Both" the closing quote
            // is at 15, so this is 16: the name is the 16 characters before it, the value all that
            // follows it.
            size_t equals = line[0] == '@' ? 1 : line.find("\"=") + 1;
            std::string name = line[0] == '@' ? "@" : Unescape(line.substr(0, equals));
            (*current)[name] = Unescape(line.substr(equals + 1));
        }
    }
    return keys;
}

// The module is expected to register its resolved path, so links are followed here as well. The
// configured path is used as it is when that fails.
std::string ModulePath() {
    char resolved[PATH_MAX];
    return ::realpath(NOLKRILM_COM_MODULE, resolved) ? resolved : NOLKRILM_COM_MODULE;
}

// These ids are written out, not taken from the header, so a changed id has to be changed here
// too.
const std::string kClassKey = "CLSID\\{3A7C5E21-94D0-4B6F-8E12-5C0F7A9D3B64}";
const std::string kLibraryKey = "TypeLib\\{C1D2E3F4-1A2B-4C3D-9E8F-0A1B2C3D4E5F}";
const std::string kForeignClassKey = "CLSID\\{0B0B0B0B-1111-2222-3333-444444444444}";

// The complete state after registration, for comparison as a whole: an extra key or value fails
// just like a missing one. Entries with an empty map are keys that exist only as parents.
Keys RegisteredKeys() {
    std::string module = ModulePath();
    std::string folder = module.substr(0, module.rfind('/'));
    return {
        {"NolkRilmCOM.CoNolkRilmCom.1", {{"@", "CoNolkRilmCom Class"}}},
        {"NolkRilmCOM.CoNolkRilmCom.1\\CLSID", {{"@", "{3A7C5E21-94D0-4B6F-8E12-5C0F7A9D3B64}"}}},
        {"NolkRilmCOM.CoNolkRilmCom", {{"@", "CoNolkRilmCom Class"}}},
        {"NolkRilmCOM.CoNolkRilmCom\\CLSID", {{"@", "{3A7C5E21-94D0-4B6F-8E12-5C0F7A9D3B64}"}}},
        {"NolkRilmCOM.CoNolkRilmCom\\CurVer", {{"@", "NolkRilmCOM.CoNolkRilmCom.1"}}},
        {"CLSID", {}},
        {kClassKey, {{"@", "CoNolkRilmCom Class"}}},
        {kClassKey + "\\ProgID", {{"@", "NolkRilmCOM.CoNolkRilmCom.1"}}},
        {kClassKey + "\\VersionIndependentProgID", {{"@", "NolkRilmCOM.CoNolkRilmCom"}}},
        {kClassKey + "\\InprocServer32", {{"@", module}}},
        {kClassKey + "\\TypeLib", {{"@", "{C1D2E3F4-1A2B-4C3D-9E8F-0A1B2C3D4E5F}"}}},
        {"TypeLib", {}},
        {kLibraryKey, {}},
        {kLibraryKey + "\\1.0", {{"@", "NolkRilmCOM 1.0 Type Library"}}},
        {kLibraryKey + "\\1.0\\0", {}},
        {kLibraryKey + "\\1.0\\0\\win32", {{"@", module}}},
        {kLibraryKey + "\\1.0\\FLAGS", {{"@", "0"}}},
        {kLibraryKey + "\\1.0\\HELPDIR", {{"@", folder}}},
    };
}

// A null name writes the default value. The size includes the terminating null, as REG_SZ data
// requires.
void WriteString(const std::string &path, const char *name, const std::string &value) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)));
    RegCloseKey(key);
}

class RegistrationTest : public ::testing::Test {
protected:
    // Constructed before the module and destroyed after it, so registering always meets this
    // environment's registry.
    TestEnvironment m_environment;
    ComModule m_module;
};

} // namespace

TEST_F(RegistrationTest, RegisteringTwiceLeavesOneCleanRegistrationAndUnregisteringLeavesCLSID) {
    // Another class beside the module's own shows that neither registering nor unregistering
    // touches its neighbours.
    WriteString(kForeignClassKey, nullptr, "Another class");
    Keys expected = RegisteredKeys();
    expected[kForeignClassKey] = {{"@", "Another class"}};

    ASSERT_EQ(S_OK, m_module.RegisterServer());
    EXPECT_EQ(expected, ReadClassesRoot(m_environment));

    // What an earlier registration or another tool left in the class key goes with it.
    WriteString(kClassKey + "\\InprocServer32", "ThreadingModel", "Both");
    // Together with the ThreadingModel value this dirties the class key. Equality after the second
    // registration holds only if the key is removed and rebuilt, not merely written over.
    WriteString(kClassKey + "\\Stale", nullptr, "left behind");
    ASSERT_EQ(S_OK, m_module.RegisterServer());
    EXPECT_EQ(expected, ReadClassesRoot(m_environment));

    // The shared parents CLSID and TypeLib stay, the latter empty, while the ProgID keys and both
    // id keys are gone.
    Keys unregistered = {{"CLSID", {}}, {kForeignClassKey, {{"@", "Another class"}}}, {"TypeLib", {}}};
    ASSERT_EQ(S_OK, m_module.UnregisterServer());
    EXPECT_EQ(unregistered, ReadClassesRoot(m_environment));
    EXPECT_EQ(S_OK, m_module.UnregisterServer()) << "nothing left to remove is no failure";
    EXPECT_EQ(unregistered, ReadClassesRoot(m_environment));
}

TEST_F(RegistrationTest, RegisteredClassIsCreatedByItsProgIdUntilItIsUnregistered) {
    ASSERT_EQ(S_OK, m_module.RegisterServer());
    // The version-independent ProgID goes through CurVer, even where its own CLSID is wrong.
    WriteString("NolkRilmCOM.CoNolkRilmCom\\CLSID", nullptr, "{0B0B0B0B-1111-2222-3333-444444444444}");
    // Needed before the activation calls below and matched by CoUninitialize after the last of
    // them.
    ASSERT_EQ(S_OK, CoInitialize(nullptr));

    for (const char16_t *progId : {u"NolkRilmCOM.CoNolkRilmCom", u"NolkRilmCOM.CoNolkRilmCom.1"}) {
        // Starts as the null id, so a match can come only from the lookup.
        CLSID clsid = GUID_NULL;
        ASSERT_EQ(S_OK, CLSIDFromProgID(progId, &clsid));
        EXPECT_TRUE(IsEqualCLSID(CLSID_CoNolkRilmCom, clsid));
        INolkRilm *object = nullptr;
        ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_INolkRilm,
                                         reinterpret_cast<void **>(&object)));
        EXPECT_EQ(u"OK",
                  ReplyParameterText(RunCommand(object, CommandDocument(u"HämtaVersion")).reply, u"Status"));
        // Has to come before CoFreeUnusedLibraries, which frees only modules that report no live
        // objects.
        object->Release();
    }
    CoFreeUnusedLibraries();

    ASSERT_EQ(S_OK, m_module.UnregisterServer());
    CLSID clsid = GUID_NULL;
    // The CLSID written by hand above lay inside a key of the script, so it went with the rest and
    // the name no longer resolves.
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"NolkRilmCOM.CoNolkRilmCom", &clsid));
    void *object = reinterpret_cast<void *>(1);
    // Asks by class id, since the name is already refused. m_module can still call into the
    // module, but activation goes by the registry and fails.
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_CoNolkRilmCom, nullptr, CLSCTX_INPROC_SERVER, IID_INolkRilm, &object));
    EXPECT_EQ(nullptr, object);
    CoUninitialize();
}
