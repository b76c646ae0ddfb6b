// The registrar's grammar and the reading of the type library's attributes, and that the module's
// script, interface definition and public header agree on the ids.
#include "Registrar.h"
#include "NolkRilmCOM.h"
#include "TypeLibrary.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace nolkrilm::test;

namespace {

// A failure to open of whatever kind counts as absence.
bool KeyExists(HKEY root, const std::string &path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The string value, or "<none>".
std::string ReadString(HKEY root, const std::string &path, const char *name = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<none>";
    char data[1024];
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::string(data) : "<none>";
}

// Creates missing parents too, so one call can seed a whole path. A failed ASSERT marks the test
// as failed but leaves only this helper; the calling test runs on.
void CreateKey(HKEY root, const std::string &path) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
}

// Packs the grammar into one script: a quoted key with a space, a doubled quote, a doubled percent
// sign, a replacement in two spellings, a named value and the three flags. With APP given as
// NolkRilm, 'It''s %App% at 100%%' becomes: It's NolkRilm at 100%.
const char kScript[] = R"(
HKCU
{
    NoRemove Software
    {
        'Nolk Test' = s 'It''s %App% at 100%%'
        {
            val Named = s '%APP%'
            ForceRemove Fresh
            {
                Leaf = s 'x'
            }
            Delete Gone
        }
    }
}
)";

class RegistrarTest : public ::testing::Test {
protected:
    // The only replacement given. The script writes it as %App% and %APP%, so the lookup must
    // ignore case; a script using another name is refused.
    RegistrarTest() { m_registrar.AddReplacement("APP", "NolkRilm"); }

    TestEnvironment m_environment{false};
    CRegistrar m_registrar;
};

} // namespace

TEST_F(RegistrarTest, RegistersKeysValuesAndReplacementsAndHonoursTheFlags) {
    // Both keys get a subkey beforehand, so that ForceRemove and Delete each have a subtree to
    // remove and not just an empty key.
    CreateKey(HKEY_CURRENT_USER, "Software\\Nolk Test\\Fresh\\Old");
    CreateKey(HKEY_CURRENT_USER, "Software\\Nolk Test\\Gone\\Child");
    ASSERT_EQ(S_OK, m_registrar.Register(kScript));

    EXPECT_EQ("It's NolkRilm at 100%", ReadString(HKEY_CURRENT_USER, "Software\\Nolk Test"));
    EXPECT_EQ("NolkRilm", ReadString(HKEY_CURRENT_USER, "Software\\Nolk Test", "Named"));
    // Leaf is a subkey with a default value: without the word val an assignment names a key, with
    // it a value such as Named.
    EXPECT_EQ("x", ReadString(HKEY_CURRENT_USER, "Software\\Nolk Test\\Fresh\\Leaf"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Nolk Test\\Fresh\\Old")) << "ForceRemove";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Nolk Test\\Gone")) << "Delete";
}

TEST_F(RegistrarTest, UnregisteringRemovesWhatTheScriptWroteAndKeepsOtherKeys) {
    CreateKey(HKEY_CURRENT_USER, "Software\\Other");
    ASSERT_EQ(S_OK, m_registrar.Register(kScript));
    ASSERT_EQ(S_OK, m_registrar.Unregister(kScript));
    // Nothing foreign lies below this key, so it goes as a whole, Fresh included.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Nolk Test"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software")) << "NoRemove";
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Other"));

    // A key that holds a subkey the script did not write stays, without the script's values.
    ASSERT_EQ(S_OK, m_registrar.Register(kScript));
    CreateKey(HKEY_CURRENT_USER, "Software\\Nolk Test\\Foreign");
    ASSERT_EQ(S_OK, m_registrar.Unregister(kScript));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Nolk Test\\Foreign"));
    EXPECT_EQ("<none>", ReadString(HKEY_CURRENT_USER, "Software\\Nolk Test", "Named"));
    // The foreign subkey protects only the keys on its own path. Fresh lies beside it and is
    // removed although their parent stays.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Nolk Test\\Fresh"));
}

TEST_F(RegistrarTest, ScriptsOutsideTheGrammarChangeNothing) {
    // The first script begins with a complete block, yet its key must not appear. The whole text
    // therefore has to be parsed before the first change to the registry.
    const char *const scripts[] = {
        "HKCR { a = s 'x' } HKCR {",    // a block never closed, after a valid one
        "HKXX { a = s 'x' }",           // an unknown root
        "HKCR a = s 'x' }",             // no block after the root
        "HKCR { a = d '1' }",           // a value type this registrar does not write
        "HKCR { a = }",                 // an assignment without a value
        "HKCR { a = s 'unterminated }", // a quote never closed
        "HKCR { a = s '%UNKNOWN%' }",   // a replacement nobody gave
        "HKCR { a = s '50%' }",         // a lone percent sign
        "HKCR { a { val = s 'x' } }",   // a named value without a name
        "HKCR { NoRemove }",            // a flag without a key
    };
    for (const char *script : scripts) {
        // Names the script in the report, since the checks below are the same for all of them.
        SCOPED_TRACE(script);
        EXPECT_EQ(DISP_E_EXCEPTION, m_registrar.Register(script));
        // Unregistering parses by the same grammar, so a script that cannot be registered is
        // refused here with the same code.
        EXPECT_EQ(DISP_E_EXCEPTION, m_registrar.Unregister(script));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "a"));
    }
    // Goes further than the key checks: the root was not written at all, not even without keys.
    EXPECT_FALSE(FileExists(m_environment.RegistryDir() + "/HKEY_CLASSES_ROOT.reg"));
}

TEST(TypeLibraryAttributesTest, ReadsTheLibraryBlockOfTheModulesDefinition) {
    TypeLibraryAttributes attributes;
    ASSERT_TRUE(ReadTypeLibraryAttributes(ReadWholeFile(NOLKRILM_COMSERVER_SOURCE_DIR "/NolkRilmCOM.idl"),
                                          attributes));
    // The id comes from the public header, so this fails when definition and header part ways. The
    // version, language, flags and help string are the ones RegistrationTest expects below the
    // TypeLib key, as in "1.0\\0\\win32".
    EXPECT_TRUE(IsEqualGUID(LIBID_NOLKRILMCOMLib, attributes.libid));
    EXPECT_EQ(1, attributes.majorVersion);
    EXPECT_EQ(0, attributes.minorVersion);
    EXPECT_EQ(0u, attributes.lcid);
    EXPECT_EQ("NolkRilmCOM 1.0 Type Library", attributes.helpString);
    EXPECT_EQ(0, attributes.flags);
}

// Surrounds the real block with decoys: the word library and brackets in a line comment, in a
// quoted help string and in a commented-out block. The reader must skip comments and strings and
// take the attribute list that belongs to the library.
TEST(TypeLibraryAttributesTest, FindsOnlyTheAttributesOfARealLibraryBlock) {
    const char idl[] = R"(// library [not this one]
        [uuid(11111111-2222-3333-4444-555555555555), helpstring("library \"x\", really")] interface I : IUnknown {};
        /* [uuid(99999999-2222-3333-4444-555555555555)] library Commented {}; */
        [ uuid(AAAAAAAA-2222-3333-4444-555555555555), version(2.3), lcid(0x41d), hidden,
          helpstring("Say \"hi\", library") ]
        library Real { };)";
    TypeLibraryAttributes attributes;
    ASSERT_TRUE(ReadTypeLibraryAttributes(idl, attributes));
    // Room for 38 characters, which are 36 of the id and two braces, and the terminator.
    char libid[39];
    GuidToString(attributes.libid, libid);
    EXPECT_STREQ("{AAAAAAAA-2222-3333-4444-555555555555}", libid);
    EXPECT_EQ(2, attributes.majorVersion);
    EXPECT_EQ(3, attributes.minorVersion);
    // Numbers may be hexadecimal: 0x41d is read as 1053, not as 0.
    EXPECT_EQ(0x41du, attributes.lcid);
    // The bare word hidden sets the bit LIBFLAG_FHIDDEN, which is 4.
    EXPECT_EQ(4, attributes.flags);
    // The comma inside the quotes does not end the attribute, and the escaped quotes lose their
    // backslashes.
    EXPECT_EQ("Say \"hi\", library", attributes.helpString);

    // In order: no library, a library without attributes, attributes without a uuid, a malformed
    // uuid, and a malformed version beside a good uuid. So the uuid is required, and one bad
    // attribute fails the whole read.
    for (const char *broken : {"interface I : IUnknown {};", "library L {};", "[version(1.0)] library L {};",
                               "[uuid(not-a-guid)] library L {};",
                               "[uuid(AAAAAAAA-2222-3333-4444-555555555555), "
                               "version(x)] library L {};"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(ReadTypeLibraryAttributes(broken, attributes));
    }
}

TEST(ModuleIdsTest, ScriptDefinitionAndHeaderNameTheSameIds) {
    std::string idl = ReadWholeFile(NOLKRILM_COMSERVER_SOURCE_DIR "/NolkRilmCOM.idl");
    std::string script = ReadWholeFile(NOLKRILM_COMSERVER_SOURCE_DIR "/CoNolkRilmCom.rgs");
    char clsid[39], iid[39], libid[39];
    GuidToString(CLSID_CoNolkRilmCom, clsid);
    GuidToString(IID_INolkRilm, iid);
    GuidToString(LIBID_NOLKRILMCOMLib, libid);
    // Searches backwards from the declaration, because IDL puts the attributes in front of it. The
    // 5 skips "uuid(" and the 36 is an id's length without braces, which are added to match
    // GuidToString. A missing declaration gives an empty string, which equals no id.
    auto uuidBefore = [&](const std::string &declaration) {
        size_t at = idl.find(declaration);
        size_t uuid = idl.rfind("uuid(", at);
        return at == std::string::npos || uuid == std::string::npos ? std::string()
                                                                    : "{" + idl.substr(uuid + 5, 36) + "}";
    };
    // Compared as text, so the definition must also write its hex letters in the case GuidToString
    // uses.
    EXPECT_EQ(iid, uuidBefore("interface INolkRilm : IUnknown"));
    EXPECT_EQ(clsid, uuidBefore("coclass CoNolkRilmCom"));
    EXPECT_EQ(libid, uuidBefore("library NOLKRILMCOMLib"));
    // Matches spacing and quotes exactly, so even a reformatted line in the script fails here.
    EXPECT_NE(std::string::npos, script.find(std::string("ForceRemove ") + clsid));
    EXPECT_NE(std::string::npos, script.find(std::string("'TypeLib' = s '") + libid + "'"));
}
