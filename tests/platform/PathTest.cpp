/*
 * Checks the path calls of the Win32 layer, which here take "/" as the separator. Most tests run a
 * table of cases: the input goes into a MAX_PATH buffer, the call edits or fills it, and both the
 * returned value and the text left behind are compared. The size limit counts the terminator, and
 * a call refused for length must leave the buffer as it was. Only the last test needs real files,
 * which it makes under the root of a TestEnvironment.
 */
#include "platform/Win32.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using nolkrilm::test::TestEnvironment;
using nolkrilm::test::WriteWholeFile;

namespace {

struct AppendCase {
    const char *path;
    const char *more;
    const char *result;
};

TEST(PathTest, AppendJoinsWithExactlyOneSeparator) {
    const AppendCase cases[] = {
        {"/common", "/Nolk Delade filer/Kopplingstabell/", "/common/Nolk Delade filer/Kopplingstabell/"},
        {"/common/", "/Nolk/", "/common/Nolk/"},
        {"/common/", "Nolk", "/common/Nolk"},
        {"/common", "Nolk", "/common/Nolk"},
        {"/", "Nolk/", "/Nolk/"},
        {"/common", "", "/common"},
        {"", "Nolk", "Nolk"},
        {"", "/Nolk", "/Nolk"},
    };
    for (const AppendCase &c : cases) {
        // PathAppendA edits its first argument in place, so the literal is copied into a buffer
        // with room for the longest result.
        char path[MAX_PATH];
        std::strcpy(path, c.path);
        EXPECT_TRUE(PathAppendA(path, c.more)) << c.path << " + " << c.more;
        EXPECT_STREQ(path, c.result) << c.path << " + " << c.more;
    }
}

TEST(PathTest, AppendRefusesAResultThatDoesNotFitMaxPath) {
    // "/" + 252 characters, then "/Nolk/" (with the separator already counted): 259 fits, 260 does not.
    for (size_t base : {252u, 253u}) {
        char path[MAX_PATH];
        std::string start = "/" + std::string(base, 'a');
        std::strcpy(path, start.c_str());
        BOOL fits = PathAppendA(path, "/Nolk/");
        // A base of 252 gives a start of 253 characters, and 253 + 6 = 259 leaves one byte of the
        // 260 for the terminator. A base of 253 gives 260, one too many.
        if (start.size() + 6 <= MAX_PATH - 1) {
            EXPECT_TRUE(fits) << start.size();
            EXPECT_EQ(std::strlen(path), start.size() + 6);
        } else {
            EXPECT_FALSE(fits) << start.size();
            EXPECT_EQ(std::string(path), start); // unchanged
        }
    }
}

// Shared by three tests. The flag is the call's expected result: whether anything was removed, or,
// for PathCanonicalizeA, whether it succeeded.
struct RemoveCase {
    const char *path;
    const char *result;
    bool removed;
};

// A trailing separator is all that "/a/b/" loses, and a bare name leaves an empty string. The root
// and the empty string have nothing to give up, so they return FALSE.
TEST(PathTest, RemoveFileSpecKeepsTheRoot) {
    const RemoveCase cases[] = {
        {"/a/b.xml", "/a", true}, {"/x.xml", "/", true}, {"x.xml", "", true},
        {"/a/b/", "/a/b", true},  {"/", "/", false},     {"", "", false},
    };
    for (const RemoveCase &c : cases) {
        char path[MAX_PATH];
        std::strcpy(path, c.path);
        EXPECT_EQ(PathRemoveFileSpecA(path), c.removed ? TRUE : FALSE) << c.path;
        EXPECT_STREQ(path, c.result) << c.path;
    }
}

// "." and ".." go in the text alone, as on Windows, whatever the file system holds.
TEST(PathTest, CanonicalizeResolvesDotsInTheText) {
    // ".." takes away the part before it, but at the root it is dropped ("/.." gives "/"), and a
    // relative path keeps it once no part is left: "a/../../b" gives "../b". A relative path that
    // cancels out becomes ".", while an empty source stays empty.
    const RemoveCase cases[] = {
        {"/a/./b", "/a/b", true},
        {"/a/../b.xml", "/b.xml", true},
        {"/a/b/..", "/a", true},
        {"/a/b/../", "/a/", true},
        {"/..", "/", true},
        {"/../../a/..", "/", true},
        {"a/../b.xml", "b.xml", true},
        {"a/..", ".", true},
        {"./a/.", "a", true},
        {"../a/../b", "../b", true},
        {"a/../../b", "../b", true},
        {"//a//b/", "/a/b/", true},
        {"/", "/", true},
        {"", "", true},
    };
    for (const RemoveCase &c : cases) {
        // The old text shows that the call writes its result even when that is empty, as for the
        // last case.
        char path[MAX_PATH] = "unchanged";
        EXPECT_EQ(PathCanonicalizeA(path, c.path), c.removed ? TRUE : FALSE) << c.path;
        EXPECT_STREQ(path, c.result) << c.path;
    }
    // The result must fit MAX_PATH; a longer source whose result fits is fine.
    char path[MAX_PATH] = "unchanged";
    // 260 characters in all, which with the terminator is one byte more than the buffer holds.
    const std::string tooLong = "/" + std::string(MAX_PATH - 1, 'a');
    EXPECT_FALSE(PathCanonicalizeA(path, tooLong.c_str()));
    EXPECT_STREQ(path, "unchanged");
    // The source has 305 characters, but ".." removes the part of 100, so the result has 201.
    const std::string longWithDots = "/" + std::string(200, 'a') + "/" + std::string(100, 'b') + "/..";
    EXPECT_TRUE(PathCanonicalizeA(path, longWithDots.c_str()));
    EXPECT_EQ(std::string(path), "/" + std::string(200, 'a'));
}

TEST(PathTest, RemoveBackslashRemovesOneTrailingSeparatorButNotTheRoot) {
    const RemoveCase cases[] = {
        {"/a/b/", "/a/b", true}, {"/a/b", "/a/b", false}, {"/a//", "/a/", true},
        {"/", "/", false},       {"", "", false},
    };
    for (const RemoveCase &c : cases) {
        char path[MAX_PATH];
        std::strcpy(path, c.path);
        // The returned pointer must be at the terminator of the text as it now stands: for "/a//",
        // cut to "/a/", that is path + 3. It is the same when nothing was removed.
        char *end = PathRemoveBackslashA(path);
        EXPECT_STREQ(path, c.result) << c.path;
        EXPECT_EQ(end, path + std::strlen(path)) << c.path;
    }
}

TEST(PathTest, RelativeExistingAndCopy) {
    EXPECT_FALSE(PathIsRelativeA("/a"));
    EXPECT_TRUE(PathIsRelativeA("a/b"));
    EXPECT_TRUE(PathIsRelativeA(""));
    // Only a leading "/" makes a path absolute in these cases, so a drive letter does not.
    EXPECT_TRUE(PathIsRelativeA("C:\\a"));

    TestEnvironment env(false);
    std::string file = env.Root() + "/file";
    WriteWholeFile(file, "x");
    EXPECT_TRUE(PathIsDirectoryA(env.Root().c_str()));
    EXPECT_FALSE(PathIsDirectoryA(file.c_str()));
    EXPECT_FALSE(PathIsDirectoryA((env.Root() + "/missing").c_str()));
    EXPECT_TRUE(PathFileExistsA(file.c_str()));
    EXPECT_TRUE(PathFileExistsA(env.Root().c_str()));
    EXPECT_FALSE(PathFileExistsA((env.Root() + "/missing").c_str()));

    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    // The count of 5 includes the terminator: four characters and a zero at index 4. Index 5 must
    // still hold its filler, which shows that nothing is written past the count.
    EXPECT_EQ(lstrcpynA(buffer, "abcdefghij", 5), buffer);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], 'z');
    lstrcpynA(buffer, "ab", sizeof buffer);
    EXPECT_STREQ(buffer, "ab");
}

} // namespace
