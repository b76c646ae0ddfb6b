#include "BaseAccounts.h"
#include "Utilities.h"
#include "accounts/AccountsSupport.h"
#include "support/CommandDocument.h"

#include "platform/Win32.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace nolkrilm::test;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

const std::string kName = "H\xE4mtaBaskonton";

std::string BaseFile(const std::string &accounts) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- base accounts -->\n<Accounting>\n  "
           "<Accounts>\n" +
           accounts + "  </Accounts>\n</Accounting>\n";
}

std::string Account(const std::string &number, const std::string &name) {
    return "    <Account><Name>" + name + "</Name><BaseId>" + number + "</BaseId></Account>\n";
}

// The system's text for an error code, as the log gives it back.
std::string SystemText(DWORD error) {
    SetLastError(error);
    return AsLogged(CUtilities::GetLastErrorText());
}

class BaseAccountsTest : public testing::Test {
protected:
    bool Load(const std::string &content) {
        environment.WriteDataFile("baskonton.xml", content);
        return Load();
    }
    bool Load() {
        reply = "untouched";
        return accounts.Load(NamedCommand(kName), environment.DataDir(), reply);
    }
    std::string Path() const { return environment.DataDir() + "baskonton.xml"; }
    std::string Name(int32_t number) const {
        std::string name = "<none>";
        accounts.GetAccountName(number, name);
        return name;
    }
    // The reply of "HämtaBaskonton" through the engine.
    std::string Command() const { return Execute(CommandDocument({{"Namn", kName}}).c_str()); }

    LoggedEnvironment environment;
    CBaseAccounts accounts;
    std::string reply;
};

} // namespace

TEST_F(BaseAccountsTest, EveryUsableAccountIsStoredUnderItsNumber) {
    ASSERT_TRUE(
        Load(BaseFile(Account("1510", "Kundfordringar") + Account("1520", "V\xE4xelfordringar") +
                      "<Account><Name><![CDATA[Kassa & bank]]></Name><BaseId>1910</BaseId></Account>\n" +
                      "<Account><BaseId>1930</BaseId></Account>\n" + Account("", "Tom") +
                      "<Account><Name/><BaseId>1940</BaseId></Account>\n")))
        << reply;
    EXPECT_EQ(reply, "untouched");
    EXPECT_EQ(Name(1510), "Kundfordringar");
    EXPECT_EQ(Name(1520), "V\xE4xelfordringar");
    EXPECT_EQ(Name(1910), "Kassa & bank");
    EXPECT_FALSE(accounts.HasAccount(1930));
    EXPECT_FALSE(accounts.HasAccount(1940));
    EXPECT_FALSE(accounts.HasAccount(0));
}

TEST_F(BaseAccountsTest, NumbersKeepTheirLowSixteenBitsAndTheLaterNameWins) {
    ASSERT_TRUE(Load(BaseFile(Account("70000", "Stor") + Account("-1", "Minus") +
                              Account("1510", "F\xF6rsta") + Account(" 1510 ", "Andra"))))
        << reply;
    EXPECT_TRUE(accounts.HasAccount(4464));
    EXPECT_EQ(Name(4464), "Stor");
    EXPECT_EQ(Name(70000), "Stor");
    EXPECT_EQ(Name(65535), "Minus");
    EXPECT_EQ(Name(1510), "Andra");
}

TEST_F(BaseAccountsTest, FindBaseAccountTriesTheNumberThenItsMultipleOfTen) {
    ASSERT_TRUE(Load(BaseFile(Account("1510", "A") + Account("1519", "B") + Account("3510", "C"))));
    const std::pair<int32_t, int32_t> table[] = {{1519, 1519}, {1511, 1510}, {3517, 3510},
                                                 {3510, 3510}, {3520, -1},   {3500, -1}};
    for (const auto &[number, expected] : table) {
        int32_t found = 0;
        EXPECT_EQ(accounts.FindBaseAccount(number, found), expected != -1) << number;
        EXPECT_EQ(found, expected) << number;
    }
    std::string name = "kept";
    EXPECT_FALSE(accounts.GetAccountName(3520, name));
    EXPECT_EQ(name, "kept");
}

TEST_F(BaseAccountsTest, ANumberThatIsNoDecimalIntegerFailsTheWholeLoad) {
    EXPECT_FALSE(Load(BaseFile(Account("1510", "A") + Account("15A0", "B") + Account("3510", "C"))));
    ExpectErrorReply(reply, kName, 4);
    EXPECT_EQ(WithoutLines(LoggedDetails(environment)),
              "Xerces exception on 'src/common/BaseAccounts.cpp:N'.");
    EXPECT_FALSE(accounts.HasAccount(1510));
    EXPECT_FALSE(accounts.HasAccount(3510));
}

TEST_F(BaseAccountsTest, AFileTheSchemaRefusesFailsWithCodeEight) {
    EXPECT_FALSE(Load(BaseFile("<Account><BaseId>1510</BaseId><Name>Omv\xE4nd ordning</Name></Account>")));
    ExpectErrorReply(reply, kName, 8);
    EXPECT_THAT(WithoutLines(LoggedDetails(environment)),
                StartsWith("Validation with '" + environment.DataDir() +
                           "Accounting.xsd' failed on 'src/common/DOMHelpers.cpp:N'. Xerces error:\n"));
    EXPECT_FALSE(accounts.HasAccount(1510));

    const std::string command = Command();
    ExpectErrorReply(command, kName, 8);
    EXPECT_THAT(command, testing::Not(HasSubstr("Omv\xE4nd")));
    EXPECT_TRUE(IsValidReply(command));
}

TEST_F(BaseAccountsTest, AMissingFileFailsWithCodeSevenAndTheSystemsText) {
    environment.RemoveDataFile("baskonton.xml");
    EXPECT_FALSE(Load());
    ExpectErrorReply(reply, kName, 7);
    EXPECT_EQ(WithoutLines(LoggedDetails(environment)), "Failed to open '" + Path() +
                                                            "' on 'src/common/BaseAccounts.cpp:N'.\n" +
                                                            SystemText(ERROR_FILE_NOT_FOUND));

    std::string text = "kept";
    EXPECT_FALSE(accounts.GetAccounts(NamedCommand(kName), text));
    ExpectErrorReply(text, kName, 8);
}

TEST_F(BaseAccountsTest, AFileThatCannotBeOpenedForReadingFailsWithCodeSeven) {
    {
        environment.WriteDataFile("baskonton.xml", BaseFile(Account("1510", "A")));
        HANDLE writer = CreateFileA(Path().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(Load());
        CloseHandle(writer);
        ExpectErrorReply(reply, kName, 7);
        EXPECT_EQ(WithoutLines(LoggedDetails(environment)), "Failed to open '" + Path() +
                                                                "' on 'src/common/BaseAccounts.cpp:N'.\n" +
                                                                SystemText(ERROR_SHARING_VIOLATION));
        EXPECT_TRUE(Load()) << "the file is readable again once the writer closed it";
    }
    environment.RemoveDataFile("baskonton.xml");
    std::filesystem::create_directory(Path());
    EXPECT_FALSE(Load());
    ExpectErrorReply(reply, kName, 7);
    EXPECT_THAT(WithoutLines(LoggedDetails(environment)),
                StartsWith("Failed to open '" + Path() + "' on 'src/common/BaseAccounts.cpp:N'.\n"));
}

TEST_F(BaseAccountsTest, AnEmptyTextIsNoFile) {
    const std::string expected =
        "Account file parsing failed on 'src/common/BaseAccounts.cpp:N'.\nNo file was loaded.";
    for (const std::string &content : {std::string(), std::string("\0<?xml version=\"1.0\"?>", 22)}) {
        EXPECT_FALSE(Load(content));
        ExpectErrorReply(reply, kName, 8);
        EXPECT_EQ(WithoutLines(LoggedDetails(environment)), expected);
    }
}

TEST_F(BaseAccountsTest, TheTextEndsAtTheFirstZeroByte) {
    const std::string text = BaseFile(Account("1510", "A"));
    ASSERT_TRUE(Load(text + std::string("\0trailing", 9))) << reply;
    std::string returned;
    ASSERT_TRUE(accounts.GetAccounts(NamedCommand(kName), returned));
    EXPECT_EQ(returned, text);
}

TEST_F(BaseAccountsTest, ASecondLoadHoldsOnlyTheNewFile) {
    ASSERT_TRUE(Load(BaseFile(Account("1510", "Gammal") + Account("1910", "Kassa"))));
    const std::string newer = BaseFile(Account("1510", "Ny"));
    ASSERT_TRUE(Load(newer));
    EXPECT_EQ(Name(1510), "Ny");
    EXPECT_FALSE(accounts.HasAccount(1910));
    std::string returned;
    ASSERT_TRUE(accounts.GetAccounts(NamedCommand(kName), returned));
    EXPECT_EQ(returned, newer);
}

TEST_F(BaseAccountsTest, GetAccountsBeforeAnyLoadFailsWithCodeEight) {
    std::string text = "kept";
    EXPECT_FALSE(accounts.GetAccounts(NamedCommand(kName), text));
    ExpectErrorReply(text, kName, 8);
    EXPECT_EQ(WithoutLines(LoggedDetails(environment)),
              "GetAccounts() failed on 'src/common/BaseAccounts.cpp:N'.\nNo file was loaded.");
}

TEST_F(BaseAccountsTest, TheCommandReturnsTheFileTextAsStored) {
    const std::string stored = ReadWholeFile(Path());
    bool result = false;
    const std::string command = Execute(CommandDocument({{"Namn", kName}}).c_str(), &result);
    EXPECT_TRUE(result);
    EXPECT_TRUE(IsValidReply(command));
    const Reply parsed = ReadReply(command);
    EXPECT_EQ(parsed.Name(), kName);
    EXPECT_EQ(parsed.Status(), "OK");
    EXPECT_EQ(parsed.Value("Data", "Konton"), stored);
    EXPECT_THAT(command, HasSubstr("<![CDATA[" + stored + "]]>"));

    const std::string own = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n\n<!-- egna   baskonton -->\n"
                            "<Accounting  >\n\t<Accounts description=\"\xD6vrigt\">\n" +
                            Account("1910", "Kassa") + "\t</Accounts>\n</Accounting>";
    environment.WriteDataFile("baskonton.xml", own);
    EXPECT_EQ(ReadReply(Command()).Value("Data", "Konton"), own);
}

TEST_F(BaseAccountsTest, TheCommandPassesOnTheLoadsError) {
    environment.RemoveDataFile("baskonton.xml");
    bool result = true;
    const std::string command = Execute(CommandDocument({{"Namn", kName}}).c_str(), &result);
    EXPECT_FALSE(result);
    ExpectErrorReply(command, kName, 7);
    EXPECT_TRUE(IsValidReply(command));
}

// A number is read as 32 bits on every build: what lies beyond fails like a text that is no number,
// at the same place; the bounds themselves are numbers.
TEST_F(BaseAccountsTest, ABaseIdBeyondThirtyTwoBitsFailsAsANonNumberDoes) {
    ASSERT_FALSE(Load(BaseFile(Account("abc", "A"))));
    const std::string notANumber = LoggedDetails(environment);
    const std::pair<const char *, int32_t> numbers[] = {{"2147483647", 65535}, {"-2147483648", 0}};
    for (const auto &[text, key] : numbers) {
        EXPECT_TRUE(Load(BaseFile(Account(text, "Gr\xE4ns") + Account("1510", "A")))) << text;
        EXPECT_EQ(Name(key), "Gr\xE4ns") << text;
    }
    for (const char *text : {"2147483648", "-2147483649", "4294970307", "99999999999999999999"}) {
        EXPECT_FALSE(Load(BaseFile(Account("1510", "A") + Account(text, "B")))) << text;
        ExpectErrorReply(reply, kName, 4);
        EXPECT_EQ(LoggedDetails(environment), notANumber) << text;
        EXPECT_FALSE(accounts.HasAccount(1510)) << text;
    }
}
