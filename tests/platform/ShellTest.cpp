#include "platform/Win32.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using nolkrilm::test::TestEnvironment;

namespace {

// Sets a variable for the test's duration; TestEnvironment looks after its own three.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const char *value) : m_name(name) {
        if (const char *old = std::getenv(name))
            m_old = old, m_hadValue = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_hadValue)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char *m_name;
    std::string m_old;
    bool m_hadValue = false;
};

std::string FolderPath(int csidl, HRESULT &result) {
    char path[MAX_PATH] = "unchanged";
    result = SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

TEST(ShellTest, FoldersComeFromTheEnvironment) {
    TestEnvironment env(false);
    HRESULT result;
    EXPECT_EQ(FolderPath(CSIDL_PROGRAM_FILES_COMMON, result), env.CommonFolder());
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(FolderPath(CSIDL_APPDATA, result), env.AppData());
    EXPECT_EQ(result, S_OK);
    FolderPath(0x0005 /* CSIDL_PERSONAL */, result);
    EXPECT_EQ(result, E_INVALIDARG);
}

TEST(ShellTest, WithoutTheVariablesTheFoldersFollowTheInstallationAndTheUser) {
    TestEnvironment env(false);
    ::unsetenv("CommonProgramFiles");
    ::setenv("APPDATA", "", 1);
    std::string home = env.Root() + "/home";
    ScopedVariable homeVariable("HOME", home.c_str());
    HRESULT result;
    {
        ScopedVariable dataHome("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(FolderPath(CSIDL_APPDATA, result), home + "/.local/share");
        EXPECT_EQ(result, S_OK);
    }
    {
        ScopedVariable dataHome("XDG_DATA_HOME", (env.Root() + "/data").c_str());
        EXPECT_EQ(FolderPath(CSIDL_APPDATA, result), env.Root() + "/data");
    }

    // This test program lives in <build>/bin, so the common folder is <build>/share.
    std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(FolderPath(CSIDL_PROGRAM_FILES_COMMON, result),
              (executable.parent_path().parent_path() / "share").string());
    EXPECT_EQ(result, S_OK);
}

TEST(ShellTest, AFolderThatDoesNotFitMaxPathFails) {
    TestEnvironment env(false);
    std::string fits = "/" + std::string(MAX_PATH - 2, 'a');
    ::setenv("APPDATA", fits.c_str(), 1);
    HRESULT result;
    EXPECT_EQ(FolderPath(CSIDL_APPDATA, result), fits);
    EXPECT_EQ(result, S_OK);
    ::setenv("APPDATA", (fits + "a").c_str(), 1);
    EXPECT_EQ(FolderPath(CSIDL_APPDATA, result), "");
    EXPECT_EQ(result, E_FAIL);
}

} // namespace
