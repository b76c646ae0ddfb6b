// Replacing a file by another that takes over what describes the old one, and what a handle tells of
// the file it has open.
#include "platform/Win32.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

using nolkrilm::test::FileExists;
using nolkrilm::test::ReadWholeFile;
using nolkrilm::test::TestEnvironment;
using nolkrilm::test::WriteWholeFile;

namespace {

// The members are initialised in the order they are declared, so env must stay first: both paths
// are built from its root. They are only names, and each test creates the files it needs. Both lie
// in one folder.
class ReplaceTest : public ::testing::Test {
protected:
    TestEnvironment env{false};
    std::string old = env.Root() + "/table.xml";
    std::string replacement = env.Root() + "/new.tmp";
};

// Passed in the calls that must fail, to show that these flags do not excuse a refusal. The
// successful replacement passes 0.
const DWORD kIgnoreErrors = REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS;

} // namespace

TEST_F(ReplaceTest, TheReplacementTakesTheOldFilesModeOwnerGroupAndAttributes) {
    WriteWholeFile(old, "old");
    ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
    // Giving a file to another user needs root. The ids differ from those a file made by root
    // gets, so the check below can tell whose were kept.
    ASSERT_EQ(::chown(old.c_str(), 65534, 65534), 0) << "the tests run as root";
    // Not every file system takes user attributes, so their check is skipped where setting one
    // fails.
    const bool attributes = ::setxattr(old.c_str(), "user.kept", "1", 1, 0) == 0;
    WriteWholeFile(replacement, "new");
    // Differs from the old file's 0640, which must win.
    ASSERT_EQ(::chmod(replacement.c_str(), 0666), 0);

    ASSERT_TRUE(ReplaceFileA(old.c_str(), replacement.c_str(), nullptr, 0, nullptr, nullptr));
    struct stat status;
    ASSERT_EQ(::stat(old.c_str(), &status), 0);
    // The mask drops the bits for the kind of file and leaves the permissions.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(ReadWholeFile(old), "new");
    EXPECT_FALSE(FileExists(replacement));
    if (attributes) {
        // getxattr returns the length, here 1, and adds no terminator; the zeros supply it.
        char value[4] = {};
        EXPECT_EQ(::getxattr(old.c_str(), "user.kept", value, sizeof value), 1);
        EXPECT_STREQ(value, "1");
    }
}

TEST_F(ReplaceTest, RefusesWhatIsNotARegularFileAndChangesNothing) {
    WriteWholeFile(replacement, "new");
    // The old file does not exist yet, and a replacement needs one to replace.
    EXPECT_FALSE(ReplaceFileA(old.c_str(), replacement.c_str(), nullptr, kIgnoreErrors, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A link is not followed: callers resolve it, so the link is never replaced by a file.
    WriteWholeFile(env.Root() + "/real.xml", "old");
    ASSERT_EQ(::symlink("real.xml", old.c_str()), 0);
    EXPECT_FALSE(ReplaceFileA(old.c_str(), replacement.c_str(), nullptr, kIgnoreErrors, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Without this the next write would go through the link into real.xml.
    ASSERT_EQ(::unlink(old.c_str()), 0);

    WriteWholeFile(old, "old");
    // A name for a backup copy is refused as an invalid parameter, even though both files are in
    // order.
    EXPECT_FALSE(ReplaceFileA(old.c_str(), replacement.c_str(), (old + ".bak").c_str(), kIgnoreErrors,
                              nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ReadWholeFile(old), "old");
    EXPECT_EQ(ReadWholeFile(replacement), "new");
    EXPECT_EQ(ReadWholeFile(env.Root() + "/real.xml"), "old");
}

TEST_F(ReplaceTest, AHandleTellsTheKindOfFileAndItsNames) {
    WriteWholeFile(old, "old text");
    // A second hard link, for the count of 2 below and as another way to the same contents.
    ASSERT_EQ(::link(old.c_str(), (env.Root() + "/second.xml").c_str()), 0);
    const std::string device = env.Root() + "/null";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "the tests run as root";

    HANDLE file =
        CreateFileA(old.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(file), static_cast<DWORD>(FILE_TYPE_DISK));
    BY_HANDLE_FILE_INFORMATION information;
    ASSERT_TRUE(GetFileInformationByHandle(file, &information));
    EXPECT_EQ(information.nNumberOfLinks, 2u);
    // "old text" has eight bytes: opening with OPEN_EXISTING for writing does not cut the file.
    EXPECT_EQ(information.nFileSizeLow, 8u);
    // The end moves to where the file pointer is.
    EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_BEGIN), 3u);
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
    // Cut at 3, "old text" becomes "old". Reading it by the other name shows that the file itself
    // was shortened and not replaced.
    EXPECT_EQ(ReadWholeFile(env.Root() + "/second.xml"), "old");

    // A device opens by its path like a file, and only the handle's type tells them apart.
    HANDLE null =
        CreateFileA(device.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(null, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(null), static_cast<DWORD>(FILE_TYPE_CHAR));
    CloseHandle(null);
    EXPECT_EQ(GetFileType(INVALID_HANDLE_VALUE), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
    // The unknown type alone does not say that the call failed; the last error does.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
