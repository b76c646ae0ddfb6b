#include "Utilities.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using nolkrilm::test::FileExists;
using nolkrilm::test::TestEnvironment;
using nolkrilm::test::WriteWholeFile;
using testing::EndsWith;

namespace fs = std::filesystem;

namespace {

bool IsFolder(const std::string &path) {
    return fs::is_directory(path);
}

} // namespace

TEST(CreateFolder, CreatesThreeMissingLevels) {
    TestEnvironment environment(false);
    for (const char *tail : {"/a/b/c", "/x/y/z/"}) {
        const std::string path = environment.Root() + tail;
        std::string error = "untouched";
        EXPECT_TRUE(CUtilities::CreateFolder(path.c_str(), error)) << path << ": " << error;
        EXPECT_EQ(error, "untouched");
        EXPECT_TRUE(IsFolder(path)) << path;
    }
}

// The folder is the one the path names once "." and ".." are resolved; none of the names the text
// climbs back out of is made.
TEST(CreateFolder, CreatesTheResolvedFolderOnly) {
    TestEnvironment environment(false);
    const std::string root = environment.Root();
    for (const char *tail : {"/a/gone/..", "/b/./gone/../c/.", "/a/../../"}) {
        const std::string path = root + tail;
        std::string error = "untouched";
        EXPECT_TRUE(CUtilities::CreateFolder(path.c_str(), error)) << path << ": " << error;
        EXPECT_EQ(error, "untouched");
    }
    EXPECT_TRUE(IsFolder(root + "/a"));
    EXPECT_TRUE(IsFolder(root + "/b/c"));
    EXPECT_FALSE(FileExists(root + "/a/gone"));
    EXPECT_FALSE(FileExists(root + "/b/gone"));
}

TEST(CreateFolder, RefusesNullEmptyAndRelativePaths) {
    TestEnvironment environment(false);
    const std::string relative = "nolkrilm-relative-" + std::to_string(::getpid()) + "/inner";
    for (const char *path : {static_cast<const char *>(nullptr), "", relative.c_str()}) {
        std::string error = "old";
        EXPECT_FALSE(CUtilities::CreateFolder(path, error));
        EXPECT_EQ(error, "Invalid path.");
    }
    EXPECT_FALSE(FileExists(relative.substr(0, relative.find('/'))));
}

TEST(CreateFolder, AcceptsMaxPathCharactersAndRefusesOneMore) {
    TestEnvironment environment(false);
    const std::string base = environment.Root() + "/long";
    // Two missing components below base, the first so long that the path has exactly MAX_PATH
    // characters; the last is a single character, which the parent's computation must not lose.
    const std::string inner = base + "/" + std::string(MAX_PATH - base.size() - 3, 'n');
    const std::string atLimit = inner + "/q";
    ASSERT_EQ(atLimit.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_LT(inner.size() - base.size(), 255u);

    std::string error = "untouched";
    EXPECT_TRUE(CUtilities::CreateFolder(atLimit.c_str(), error)) << error;
    EXPECT_TRUE(IsFolder(atLimit));
    EXPECT_EQ(error, "untouched");

    const std::string overLimit = atLimit + "m";
    EXPECT_FALSE(CUtilities::CreateFolder(overLimit.c_str(), error));
    EXPECT_EQ(error, "Invalid path.");
    EXPECT_FALSE(FileExists(overLimit));
}

TEST(CreateFolder, ExistingFolderSucceedsAtOnceAndAnExistingFileFails) {
    TestEnvironment environment(false);
    std::string error = "untouched";
    EXPECT_TRUE(CUtilities::CreateFolder(environment.AppData().c_str(), error));
    EXPECT_EQ(error, "untouched");

    const std::string file = environment.Root() + "/file";
    WriteWholeFile(file, "x");
    EXPECT_FALSE(CUtilities::CreateFolder(file.c_str(), error));
    EXPECT_NE(error, "Invalid path.");
    EXPECT_THAT(error, EndsWith("\r\n"));

    // A file among the missing folder's ancestors: the system's text comes from the deeper call.
    const std::string below = file + "/a/b";
    error.clear();
    EXPECT_FALSE(CUtilities::CreateFolder(below.c_str(), error));
    EXPECT_THAT(error, EndsWith("\r\n"));
    EXPECT_FALSE(FileExists(below));
}

TEST(GetLastErrorText, GivesTheSystemTextOrUnknownError) {
    TestEnvironment environment(false);
    const std::string missing = environment.Root() + "/missing.txt";
    HANDLE file = CreateFileA(missing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_EQ(file, INVALID_HANDLE_VALUE);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    const std::string text = CUtilities::GetLastErrorText();
    EXPECT_THAT(text, EndsWith("\r\n"));
    EXPECT_GT(text.size(), 2u);
    EXPECT_NE(text, "Unknown error.");

    SetLastError(0x1BADF00D);
    EXPECT_EQ(CUtilities::GetLastErrorText(), "Unknown error.");
}

TEST(GetFolderPath, FindsTheApplicationDataAndCommonFolders) {
    TestEnvironment environment(false);
    char path[MAX_PATH] = "";
    EXPECT_EQ(CUtilities::GetFolderPath(reinterpret_cast<HWND>(1), CSIDL_APPDATA, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::string(path), environment.AppData());
    EXPECT_EQ(CUtilities::GetFolderPath(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::string(path), environment.CommonFolder());
}
