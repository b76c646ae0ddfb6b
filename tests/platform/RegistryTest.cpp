/*
 * Checks the registry calls against the text file that holds the keys of HKEY_CURRENT_USER in the
 * syntax of a registry export. Some tests write through the calls and compare the file's text;
 * others write the file by hand and read it back through the calls. The fixture's helpers open,
 * query and list keys and close what they open, except for Create, whose handle belongs to the
 * caller. Child processes serve where a call might wait for ever or where writers must compete
 * from separate processes.
 */
#include "platform/Win32.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using nolkrilm::test::ChildProcess;
using nolkrilm::test::FileExists;
using nolkrilm::test::ReadWholeFile;
using nolkrilm::test::TestEnvironment;
using nolkrilm::test::WriteWholeFile;

namespace {

// No root in the name: the calls take the root as a handle, while section lines in the file spell
// it out.
const char kProductKey[] = "Software\\Grennvik\\NolkRilm";
// The blank line belongs to it, since the writer's output is compared from its first byte on.
const char kHeader[] = "Windows Registry Editor Version 5.00\n\n";

// GoogleTest makes a new fixture object for each test, so each has its own TestEnvironment and
// builds the keys it needs.
class RegistryTest : public ::testing::Test {
protected:
    std::string UserFile() const { return env.RegistryDir() + "/HKEY_CURRENT_USER.reg"; }

    // Opens the key if it exists already; the disposition tells which of the two happened. A
    // failure is recorded without ending the test. The caller closes the handle.
    HKEY Create(const char *path, DWORD *disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, disposition),
                  ERROR_SUCCESS)
            << path;
        return key;
    }

    // Opens the key, or gives the status of the failed open.
    LSTATUS Open(const char *path, HKEY &key) {
        // The caller has a handle to close only when this gives ERROR_SUCCESS.
        return RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    }

    // The value's bytes as the A calls give them, or the query's status.
    LSTATUS Query(const char *path, const char *name, std::string &data, DWORD *type = nullptr) {
        // Asks twice: first without a buffer, to learn the size, then with a string of that size.
        // Strings therefore come back with their terminator, and "Nolk" gives five bytes. If the
        // key or the value is missing, data keeps what it held before, so check the status first.
        HKEY key;
        LSTATUS status = Open(path, key);
        if (status != ERROR_SUCCESS)
            return status;
        DWORD size = 0;
        status = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
        if (status == ERROR_SUCCESS) {
            data.assign(size, '\0');
            status = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE *>(data.data()), &size);
        }
        RegCloseKey(key);
        return status;
    }

    // Lists the direct subkeys in the order the enumeration gives them. A key that cannot be
    // opened gives an empty list too, so an empty result alone does not show that the key exists.
    std::vector<std::string> Subkeys(const char *path) {
        std::vector<std::string> names;
        HKEY key;
        if (Open(path, key) != ERROR_SUCCESS)
            return names;
        for (DWORD index = 0;; ++index) {
            char name[256];
            // Set anew on every turn, because the call reads the buffer's capacity from it and
            // writes back the length of the name without the terminator. Left over from a short
            // name, it would make a longer one fail.
            DWORD size = sizeof name;
            LSTATUS status = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (status != ERROR_SUCCESS) {
                // Any other status would mean that the list was cut short by an error and not by
                // its end.
                EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
                break;
            }
            EXPECT_EQ(size, std::strlen(name));
            names.push_back(name);
        }
        RegCloseKey(key);
        return names;
    }

    TestEnvironment env{false};
};

// Counts the terminator in the size, as REG_SZ data should. A null name sets the key's default
// value, which the file writes as "@".
LSTATUS SetString(HKEY key, const char *name, const std::string &text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

LSTATUS SetDword(HKEY key, const char *name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
}

// The value's four bytes as they lie in memory, to compare with what Query gives. The explicit
// length keeps the zero bytes, at which a plain C string would end.
std::string Dword(DWORD value) {
    return std::string(reinterpret_cast<const char *>(&value), 4);
}

TEST_F(RegistryTest, ValuesRoundTripThroughTheExportSyntax) {
    DWORD disposition = 0;
    HKEY key = Create(kProductKey, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(SetDword(key, "LogLevel", 3), ERROR_SUCCESS);
    EXPECT_EQ(SetString(key, nullptr, "Nolk"), ERROR_SUCCESS);
    // The A calls take one byte for each of these letters, such as \xE4, while the file holds
    // UTF-8, \xC3\xA4. Quotes and backslashes get a backslash before them in the file.
    EXPECT_EQ(SetString(key, "Text", "R\xE4ksm\xF6rg\xE5s \"quoted\" C:\\path"), ERROR_SUCCESS);
    const BYTE bytes[] = {0x01, 0x02, 0xFF};
    EXPECT_EQ(RegSetValueExA(key, "Bytes", 0, REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);
    EXPECT_EQ(SetString(key, "Lines", "a\r\nb"), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // The whole text is compared, so this also fixes the layout: each parent created on the way
    // has a section of its own before its child's, and values stand in the order in which they
    // were first set, not sorted.
    EXPECT_EQ(ReadWholeFile(UserFile()),
              std::string(kHeader) +
                  "[HKEY_CURRENT_USER\\Software]\n\n"
                  "[HKEY_CURRENT_USER\\Software\\Grennvik]\n\n"
                  "[HKEY_CURRENT_USER\\Software\\Grennvik\\NolkRilm]\n"
                  "\"LogLevel\"=dword:00000003\n"
                  "@=\"Nolk\"\n"
                  "\"Text\"=\"R\xC3\xA4ksm\xC3\xB6rg\xC3\xA5s \\\"quoted\\\" C:\\\\path\"\n"
                  "\"Bytes\"=hex:01,02,ff\n"
                  // A line break cannot stand in a quoted string, so the text goes as UTF-16 bytes.
                  "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\n\n");

    std::string data;
    DWORD type = 0;
    // Value names are found without regard to case; the file has "LogLevel".
    EXPECT_EQ(Query(kProductKey, "loglevel", data, &type), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(data, Dword(3));
    // The empty name means the default value, just as the null name did when it was set.
    EXPECT_EQ(Query(kProductKey, "", data, &type), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string("Nolk", 5)); // the size counts the terminator
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(Query(kProductKey, "Text", data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string("R\xE4ksm\xF6rg\xE5s \"quoted\" C:\\path") + '\0');
    EXPECT_EQ(Query(kProductKey, "Bytes", data, &type), ERROR_SUCCESS);
    EXPECT_EQ(data, "\x01\x02\xFF");
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(Query(kProductKey, "Lines", data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string("a\r\nb") + '\0');
    EXPECT_EQ(Query(kProductKey, "Missing", data), ERROR_FILE_NOT_FOUND);

    // Writing a value again changes it in place.
    key = Create(kProductKey, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    // The new spelling finds the old value, and only the data changes: the file must still say
    // "LogLevel".
    EXPECT_EQ(SetDword(key, "LOGLEVEL", 5), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "Bytes"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "Bytes"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    std::string text = ReadWholeFile(UserFile());
    EXPECT_NE(text.find("\"LogLevel\"=dword:00000005\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Bytes"), std::string::npos) << text;
}

TEST_F(RegistryTest, HandWrittenFilesAreReadInEveryLineEndAndEncoding) {
    // The last two lines are one value: the backslash carries the byte list on, and the indent
    // before 03 is skipped.
    const std::string lines[] = {
        "Windows Registry Editor Version 5.00",
        "",
        "[HKEY_CURRENT_USER\\Software\\Grennvik\\NolkRilm]",
        "\"LogLevel\"=dword:0000000a",
        "\"Name\"=\"\xC3\xA5r\"",
        "\"Long\"=hex:01,02,\\",
        "  03,04",
    };
    std::string lf, crlf;
    for (const std::string &line : lines) {
        lf += line + "\n";
        crlf += line + "\r\n";
    }
    // The byte order mark of little-endian UTF-16, so the loop below puts the low byte of each
    // unit first.
    std::string utf16 = "\xFF\xFE";
    for (char16_t unit : std::u16string(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                        u"[HKEY_CURRENT_USER\\Software\\Grennvik\\NolkRilm]\r\n"
                                        u"\"LogLevel\"=dword:0000000a\r\n\"Name\"=\"\u00E5r\"\r\n"
                                        u"\"Long\"=hex:01,02,\\\r\n  03,04\r\n")) {
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    // The same keys four times: bare line feeds, carriage returns with line feeds, UTF-8 with its
    // byte order mark, and UTF-16.
    for (const std::string &content : {lf, crlf, "\xEF\xBB\xBF" + lf, utf16}) {
        WriteWholeFile(UserFile(), content);
        std::string data;
        EXPECT_EQ(Query(kProductKey, "LogLevel", data), ERROR_SUCCESS);
        // The digits after dword: are hexadecimal, so 0000000a is 10.
        EXPECT_EQ(data, Dword(10));
        EXPECT_EQ(Query(kProductKey, "Name", data), ERROR_SUCCESS);
        // Three bytes: the letter, which is two bytes in the UTF-8 file but one here, then "r" and
        // the terminator.
        EXPECT_EQ(data, std::string("\xE5r", 3));
        EXPECT_EQ(Query(kProductKey, "Long", data), ERROR_SUCCESS);
        EXPECT_EQ(data, "\x01\x02\x03\x04");
        // The parents need no section of their own.
        EXPECT_EQ(Subkeys("Software"), std::vector<std::string>{"Grennvik"});
    }
}

// A name given again, in any case and in a later section of the same key, replaces the value where
// it was first given; names written over each other keep their order when the file is written again.
TEST_F(RegistryTest, AValueGivenAgainReplacesTheFirstInItsPlace) {
    // "A" replaces "a", and "b" in the last section replaces "B" together with its type, from a
    // string to a number. The section for Software in between shows that a key may be left and
    // taken up again.
    WriteWholeFile(UserFile(),
                   std::string(kHeader) +
                       "[HKEY_CURRENT_USER\\Software\\Grennvik\\NolkRilm]\n"
                       "\"a\"=\"1\"\n\"B\"=\"2\"\n\"A\"=\"3\"\n"
                       "[HKEY_CURRENT_USER\\Software]\n\"c\"=\"4\"\n"
                       "[HKEY_CURRENT_USER\\Software\\Grennvik\\NolkRilm]\n\"b\"=dword:00000005\n");
    std::string data;
    EXPECT_EQ(Query(kProductKey, "a", data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string("3", 2));
    EXPECT_EQ(Query(kProductKey, "B", data), ERROR_SUCCESS);
    EXPECT_EQ(data, Dword(5));

    HKEY key = Create(kProductKey);
    // Setting one more value makes the layer write the file again, which shows the order and the
    // names it kept from reading.
    EXPECT_EQ(SetDword(key, "Last", 1), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string text = ReadWholeFile(UserFile());
    // Here the later spelling wins, "A" and "b", unlike a value set through the calls, which keeps
    // the name it had.
    EXPECT_NE(text.find("]\n\"A\"=\"3\"\n\"b\"=dword:00000005\n\"Last\"=dword:00000001\n"), std::string::npos)
        << text;
}

// The size decides, not the type: two binary bytes are accepted, while a string of five
// characters, six bytes with its terminator, is refused. The size that comes back is the number of
// bytes the value has, in both outcomes.
TEST_F(RegistryTest, TheLogLevelIsReadOnlyWhenItFitsFourBytes) {
    struct Case {
        // The text after the equals sign, as it would stand in the file.
        const char *value;
        LSTATUS status;
        DWORD size;
    };
    const Case cases[] = {
        {"dword:00000003", ERROR_SUCCESS, 4},     {"hex:01,02,03,04,05", ERROR_MORE_DATA, 5},
        {"\"12345\"", ERROR_MORE_DATA, 6},        {"hex:07,00", ERROR_SUCCESS, 2},
        {"hex(4):ff,ff,ff,ff", ERROR_SUCCESS, 4},
    };
    for (const Case &c : cases) {
        env.SetLogLevel(0);
        WriteWholeFile(UserFile(), std::string(kHeader) +
                                       "[HKEY_CURRENT_USER\\Software\\Grennvik\\NolkRilm]\n"
                                       "\"LogLevel\"=" +
                                       c.value + "\n");
        HKEY key;
        ASSERT_EQ(Open(kProductKey, key), ERROR_SUCCESS);
        int32_t level = 0;
        // Goes in as the room there is, four bytes, and so must be set again for each case.
        DWORD size = sizeof level;
        EXPECT_EQ(
            RegQueryValueExA(key, "LogLevel", nullptr, nullptr, reinterpret_cast<BYTE *>(&level), &size),
            c.status)
            << c.value;
        EXPECT_EQ(size, c.size) << c.value;
        RegCloseKey(key);
    }
    HKEY key;
    EXPECT_EQ(Open("Software\\Grennvik\\Other", key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AMalformedFileIsReadAsFarAsItIsValid) {
    const std::string valid =
        "[HKEY_CURRENT_USER\\Software\\Grennvik\\NolkRilm]\n\"LogLevel\"=dword:00000002\n";
    const std::string broken[] = {
        "\"Stray\"=dword:00000001\n",                         // a value before any section
        "[HKEY_CURRENT_USER\\Software\n",                     // an unclosed section
        "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"Y\"=dword:1\n", // another root's key in this file
        "[HKEY_CURRENT_USER\\\\Software]\n",                  // an empty name
        "\"Bad\"=dword:xyz\n",                                // not a number
        "\"Big\"=dword:123456789\n",                          // nine digits
        "\"Open\"=\"no end\n",                                // an unterminated string
        "\"Hex\"=hex:01,0g\n",                                // not a byte
        "\"Type\"=hex(zz):01\n",                              // not a type
        "\"Cont\"=hex:01,\\\n",                               // a continuation at the end of the file
        "garbage \x01\x02\xFF\n",
        std::string("\0\0\0\n", 4),
    };
    for (const std::string &junk : broken) {
        // The junk stands on both sides of the valid section, so the reader must get past it and
        // also cope with it at the end of the file. After the line that ends in a backslash, the
        // section that follows must still be found and not be swallowed as more bytes.
        WriteWholeFile(UserFile(), std::string(kHeader) + junk + valid + junk);
        std::string data;
        EXPECT_EQ(Query(kProductKey, "LogLevel", data), ERROR_SUCCESS) << junk;
        EXPECT_EQ(data, Dword(2)) << junk;
        HKEY key;
        // The section that names HKEY_LOCAL_MACHINE must not turn up as a key of this root.
        EXPECT_EQ(Open("Software\\X", key), ERROR_FILE_NOT_FOUND) << junk;
    }
    // Random damage never crashes the reader.
    static const char kNoise[] = "[]\"\\=:,@\n\r\xFF\xFEhexdword0a";
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = std::string(kHeader) + valid;
        // Overwrites bytes in place, header included, and may hit the same one twice. The
        // characters are mostly ones that mean something in the syntax, and the - 1 leaves out the
        // array's terminator.
        for (int i = 0; i < 200; ++i)
            bytes[random() % bytes.size()] = kNoise[random() % (sizeof kNoise - 1)];
        WriteWholeFile(UserFile(), bytes);
        std::string data;
        // The status is ignored, since the damage may or may not have hit the value. Subkeys still
        // demands that the enumeration ends in the regular way.
        Query(kProductKey, "LogLevel", data);
        Subkeys("Software");
    }
}

// A FIFO or a folder where the registry file belongs cannot be read: its keys are missing, at once,
// and a writer leaves it alone. A FIFO left where the writers put their new file is no obstacle.
// Each run is bounded by an alarm in a child, so an open that waits fails rather than hangs.
TEST_F(RegistryTest, ARegistryFileThatIsNoFileHasNoKeysAndNothingWaits) {
    // The body's answer becomes the child's exit status, 0 for true and 1 for false. The alarm is
    // cancelled once the body is done; if it goes off first, it kills the child and Wait gives -1.
    auto inChild = [](const std::function<bool()> &body) {
        ChildProcess child([&] {
            ::alarm(5);
            const bool passed = body();
            ::alarm(0);
            return passed ? 0 : 1;
        });
        return child.Wait();
    };
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        ASSERT_EQ(fifo ? ::mkfifo(UserFile().c_str(), 0600) : ::mkdir(UserFile().c_str(), 0700), 0);
        EXPECT_EQ(inChild([&] {
                      HKEY key;
                      std::string data;
                      // Opening, querying and writing must all fail. The value is set directly on
                      // the root, so the write is tried without any key having to be opened first.
                      return Open(kProductKey, key) != ERROR_SUCCESS &&
                             Query(kProductKey, "LogLevel", data) != ERROR_SUCCESS &&
                             SetDword(HKEY_CURRENT_USER, "LogLevel", 3) != ERROR_SUCCESS;
                  }),
                  0)
            << "-1: a call waited until the alarm";
        // lstat looks at the entry without opening it, so it cannot wait on the FIFO, and it shows
        // that the failed write did not put a regular file in its place.
        struct stat status;
        ASSERT_EQ(::lstat(UserFile().c_str(), &status), 0);
        EXPECT_EQ(fifo, S_ISFIFO(status.st_mode));
        EXPECT_EQ(!fifo, S_ISDIR(status.st_mode));
        // Removes a FIFO and an empty folder alike, which frees the name for the next round.
        std::remove(UserFile().c_str());
    }

    env.SetLogLevel(1);
    // The name under which writers prepare the new text, beside the registry file.
    ASSERT_EQ(::mkfifo((UserFile() + ".new").c_str(), 0600), 0);
    EXPECT_EQ(inChild([&] {
                  HKEY key = Create(kProductKey);
                  const bool set = SetDword(key, "LogLevel", 3) == ERROR_SUCCESS;
                  RegCloseKey(key);
                  return set;
              }),
              0)
        << "-1: a call waited until the alarm";
    std::string data;
    EXPECT_EQ(Query(kProductKey, "LogLevel", data), ERROR_SUCCESS);
    EXPECT_EQ(data, Dword(3));
    // Neither the FIFO nor an unfinished file may stay behind under that name.
    EXPECT_FALSE(FileExists(UserFile() + ".new"));
}

TEST_F(RegistryTest, KeysCompareWithoutCaseAndKeepTheirCase) {
    RegCloseKey(Create("Software\\Grennvik\\b"));
    RegCloseKey(Create("Software\\Grennvik\\A\\Deep"));
    RegCloseKey(Create("Software\\Grennvik\\c"));
    RegCloseKey(Create("Software\\Grennvik\\\xC4rende"));
    DWORD disposition = 0;
    // Differs in case in every part, and \xE4 against \xC4 shows that letters outside ASCII are
    // folded too. It must open the key just made, not add a second.
    RegCloseKey(Create("SOFTWARE\\grennvik\\\xE4RENDE", &disposition));
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    // The order is alphabetical without regard to case, not the order of creation, in which "b"
    // came first. "Deep" is missing because it lies one level further down.
    EXPECT_EQ(Subkeys("software\\GRENNVIK"), (std::vector<std::string>{"A", "b", "c", "\xC4rende"}));
    EXPECT_NE(ReadWholeFile(UserFile()).find("[HKEY_CURRENT_USER\\Software\\Grennvik\\\xC3\x84rende]\n"),
              std::string::npos);

    HKEY key;
    ASSERT_EQ(Open("Software\\Grennvik", key), ERROR_SUCCESS);
    char name[2];
    DWORD size = sizeof name;
    // Index 3 is the last of the four names. It needs seven bytes with its terminator, and the
    // buffer has two.
    EXPECT_EQ(RegEnumKeyExA(key, 3, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // Starts as a valid handle, so the null found afterwards proves that a failed open clears it.
    // A path may not begin with a backslash.
    HKEY child = key;
    EXPECT_EQ(RegOpenKeyExA(key, "\\A", 0, KEY_READ, &child), ERROR_BAD_PATHNAME);
    EXPECT_EQ(child, nullptr);
    RegCloseKey(key);
    // An address that was never given out as a key must be recognised and refused.
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&size)), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DeletingKeysAndTrees) {
    RegCloseKey(Create("Software\\Classes\\NolkRilm.Com\\CLSID"));
    HKEY kept = Create("Software\\Classes\\Kept");
    EXPECT_EQ(SetDword(kept, "Value", 1), ERROR_SUCCESS);

    // RegDeleteKeyA refuses a key that still has subkeys, so they must go first, from the
    // innermost outwards. RegDeleteTreeA below takes key and subkeys in one call.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Classes\\NolkRilm.Com"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Classes\\NolkRilm.Com\\CLSID"), ERROR_SUCCESS);
    // The parent stays when its last subkey goes.
    EXPECT_EQ(Subkeys("Software\\Classes"), (std::vector<std::string>{"Kept", "NolkRilm.Com"}));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Classes\\Missing"), ERROR_FILE_NOT_FOUND);

    RegCloseKey(Create("Software\\Classes\\NolkRilm.Com\\CLSID\\Deeper"));
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\NolkRilm.Com"), ERROR_SUCCESS);
    EXPECT_EQ(Subkeys("Software\\Classes"), std::vector<std::string>{"Kept"});
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\NolkRilm.Com"), ERROR_FILE_NOT_FOUND);

    // With no subkey the key itself stays, empty.
    RegCloseKey(Create("Software\\Classes\\Kept\\Child"));
    // The handle opened near the start of the test is still valid here, since the changes so far
    // did not remove its own key.
    EXPECT_EQ(RegDeleteTreeA(kept, nullptr), ERROR_SUCCESS);
    std::string data;
    EXPECT_EQ(Query("Software\\Classes\\Kept", "Value", data), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Subkeys("Software\\Classes\\Kept").empty());

    // A handle whose key has gone says so.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Classes\\Kept"), ERROR_SUCCESS);
    // The handle outlives the key. Setting a value through it must fail rather than bring the key
    // back, and the handle still has to be closed.
    EXPECT_EQ(SetDword(kept, "Value", 2), ERROR_KEY_DELETED);
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(kept, "Value", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    RegCloseKey(kept);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNoKeys) {
    // Each turn changes the registry twice, by creating a key and by setting its value, so the
    // writers have many chances to overwrite each other's work. It returns the number of failed
    // turns, which a child passes on as its exit status.
    auto addKeys = [this](const std::string &prefix) {
        int failures = 0;
        for (int i = 0; i < 50; ++i) {
            std::string path = "Software\\Concurrent\\" + prefix + std::to_string(i);
            HKEY key = nullptr;
            if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr) != ERROR_SUCCESS ||
                SetDword(key, "Index", static_cast<DWORD>(i)) != ERROR_SUCCESS)
                ++failures;
            RegCloseKey(key);
        }
        return failures;
    };
    {
        // Two processes compete first and are waited for; only then do two threads compete within
        // this process. A lock that holds between processes need not hold between threads, so both
        // are tried.
        ChildProcess first([&] { return addKeys("first"); });
        ChildProcess second([&] { return addKeys("second"); });
        EXPECT_EQ(first.Wait(), 0);
        EXPECT_EQ(second.Wait(), 0);
    }
    // Each thread writes its own element, and they are read only after both joins.
    int threadFailures[2] = {};
    std::thread one([&] { threadFailures[0] = addKeys("thread1-"); });
    std::thread two([&] { threadFailures[1] = addKeys("thread2-"); });
    one.join();
    two.join();
    EXPECT_EQ(threadFailures[0] + threadFailures[1], 0);

    std::vector<std::string> keys = Subkeys("Software\\Concurrent");
    // Four writers with 50 keys each. A smaller number would mean that one writer saved a text it
    // had read before another's change.
    EXPECT_EQ(keys.size(), 200u);
    for (const std::string &name : keys) {
        std::string data;
        // The key's value must have survived as well, not just its name.
        EXPECT_EQ(Query(("Software\\Concurrent\\" + name).c_str(), "Index", data), ERROR_SUCCESS) << name;
    }
    EXPECT_FALSE(FileExists(UserFile() + ".new"));
}

TEST_F(RegistryTest, TheRegistryFolderDefaultsToTheUsersConfiguration) {
    ::unsetenv("NOLKRILM_REGISTRY");
    // Nothing here creates this folder, so the layer must make it and the levels below it.
    std::string config = env.Root() + "/config";
    const char *oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied before the variable is changed, because the text getenv points to may not outlast
    // setenv. The pointer itself then tells only whether the variable was set at all.
    std::string saved = oldConfig ? oldConfig : "";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    RegCloseKey(Create(kProductKey));
    EXPECT_TRUE(FileExists(config + "/NolkRilm/registry/HKEY_CURRENT_USER.reg"));
    EXPECT_FALSE(FileExists(UserFile()));
    if (oldConfig)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
