/*
 * Runs CTemporaryFile and SaveFile against a real folder and judges them by what is left on disk.
 * Each test makes a fresh environment, and the CTemporaryFile tests put files into its save folder
 * to set up names that are taken. Where a test depends on clean-up, the temporary file lives in an
 * inner block, so its destructor has run before the folder is listed again.
 */
#include "SafeSave.h"
#include "platform/Win32.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

using namespace nolkrilm::test;

namespace fs = std::filesystem;

namespace {

// The names in a folder.
std::set<std::string> Names(const std::string &folder) {
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(TemporaryFile, TakesTheFirstFreeNameAndLeavesNothingWhenItIsNotMoved) {
    TestEnvironment environment(false);
    const std::string folder = environment.Root() + "/save";
    fs::create_directory(folder);
    // Slot 0 is taken, so the first object must settle on 1. The second is made while the first is
    // still alive and must go on to 2.
    WriteWholeFile(folder + "/~nolkrilm-0.tmp", "left over");
    {
        CTemporaryFile temporary(folder);
        ASSERT_TRUE(temporary.IsOpen());
        EXPECT_EQ(temporary.Path(), folder + "/~nolkrilm-1.tmp");
        // A folder given with its separator names the same file.
        CTemporaryFile second(folder + "/");
        ASSERT_TRUE(second.IsOpen());
        EXPECT_EQ(second.Path(), folder + "/~nolkrilm-2.tmp");
        EXPECT_TRUE(temporary.Write("new text"));
    }
    // Both temporaries vanish with the block, but the old slot 0 file stays, since nothing here
    // called RemoveLeftovers.
    EXPECT_EQ(Names(folder), std::set<std::string>{"~nolkrilm-0.tmp"});
    EXPECT_EQ(ReadWholeFile(folder + "/~nolkrilm-0.tmp"), "left over");
}

TEST(TemporaryFile, MovedIntoPlaceItKeepsItsTextAndRemovesTheLeftoversItMet) {
    TestEnvironment environment(false);
    const std::string folder = environment.Root() + "/save";
    fs::create_directory(folder);
    WriteWholeFile(folder + "/~nolkrilm-0.tmp", "left over");
    WriteWholeFile(folder + "/~nolkrilm-1.tmp", "left over");
    WriteWholeFile(folder + "/table.xml", "old");
    {
        CTemporaryFile temporary(folder);
        ASSERT_TRUE(temporary.IsOpen());
        ASSERT_TRUE(temporary.Write("new"));
        ASSERT_TRUE(temporary.Replace(folder + "/table.xml"));
        // The search passed slots 0 and 1 before it took 2, and those two are the leftovers to go.
        // The call comes after Replace has succeeded, when the new text is already in place.
        temporary.RemoveLeftovers();
    }
    EXPECT_EQ(Names(folder), std::set<std::string>{"table.xml"});
    EXPECT_EQ(ReadWholeFile(folder + "/table.xml"), "new");
}

TEST(TemporaryFile, MoveToNewRefusesANameThatIsTakenAndThenCleansUp) {
    TestEnvironment environment(false);
    const std::string folder = environment.Root() + "/save";
    fs::create_directory(folder);
    WriteWholeFile(folder + "/table.xml", "old");
    {
        CTemporaryFile temporary(folder);
        ASSERT_TRUE(temporary.Write("new"));
        EXPECT_FALSE(temporary.MoveToNew(folder + "/table.xml"));
        // The error is read before the block ends, because the destructor's clean-up could change
        // it.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    EXPECT_EQ(Names(folder), std::set<std::string>{"table.xml"});
    EXPECT_EQ(ReadWholeFile(folder + "/table.xml"), "old");
}

TEST(TemporaryFile, AFolderWithEveryNameTakenGivesNoFile) {
    TestEnvironment environment(false);
    const std::string folder = environment.Root() + "/save";
    fs::create_directory(folder);
    for (unsigned slot = 0; slot < CTemporaryFile::kSlots; ++slot)
        WriteWholeFile(folder + "/~nolkrilm-" + std::to_string(slot) + ".tmp", "");
    const CTemporaryFile temporary(folder);
    EXPECT_FALSE(temporary.IsOpen());
    // An unchanged count shows that the failed search neither added a file nor removed one.
    EXPECT_EQ(Names(folder).size(), CTemporaryFile::kSlots);
}

TEST(SaveFile, ReportsTheFailedStepWithTheErrorItMet) {
    TestEnvironment environment(false);
    const std::string missing = environment.Root() + "/no such folder/table.xml";
    const std::optional<FileStep> failed = SaveFile(missing, "text");
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(*failed, FileStep::Create);
    // The error must still be that of the failed creation when SaveFile returns, whatever it does
    // on its way out.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

} // namespace
