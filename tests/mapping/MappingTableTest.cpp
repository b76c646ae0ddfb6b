#include "platform/Win32.h"
#include "support/ChildProcess.h"
#include "support/CommandDocument.h"
#include "support/ReplyReader.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace nolkrilm::test;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

namespace fs = std::filesystem;

namespace {

const std::string kTable = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                           "<Accounting>\n"
                           "\t<Accounts chartOfAccountsType=\"BAS96\">\n"
                           "\t\t<Account><Id>3011</Id><Name>F\xF6rs\xE4ljning</Name>"
                           "<BaseName>F\xF6rs\xE4ljning av varor</BaseName><BaseId>3510</BaseId></Account>\n"
                           "\t</Accounts>\n"
                           "</Accounting>\n";

const std::string kOldTable = "<?xml version=\"1.0\"?>\n<Accounting><Accounts/></Accounting>\n";

// A valid table far larger than kOldTable.
std::string LargeTable() {
    std::string table = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Accounting><Accounts>\n";
    for (int i = 0; i < 500; ++i)
        table += "<Account><Id>" + std::to_string(1000 + i) + "</Id><Name>Konto nummer " + std::to_string(i) +
                 "</Name></Account>\n";
    return table + "</Accounts></Accounting>\n";
}

struct TableEnvironment : TestEnvironment {
    TableEnvironment() { SetLogLevel(1); }

    std::string Path(const std::string &name) const { return Root() + "/tables/" + name; }
};

Reply RunCommand(const std::string &command, bool expected) {
    bool result = !expected;
    const std::string reply = Execute(command.c_str(), &result);
    EXPECT_EQ(result, expected) << reply;
    EXPECT_TRUE(IsValidReply(reply));
    return ReadReply(reply);
}

std::vector<std::string> FolderContent(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// "...on 'src/common/CommandHandler.cpp:<line>'." as the handlers name their place.
std::string Place() {
    return "on 'src/common/CommandHandler.cpp:[0-9]+'\\.";
}

} // namespace

TEST(LoadMappingTable, ReturnsTheFileAsStored) {
    TableEnvironment environment;
    fs::create_directories(environment.Path(""));
    WriteWholeFile(environment.Path("table.xml"), kTable);

    const Reply reply = RunCommand(LoadCommand(environment.Path("table.xml")), true);
    EXPECT_EQ(reply.Name(), "LaddaKopplingstabell");
    EXPECT_EQ(reply.Status(), "OK");
    EXPECT_THAT(reply.Field("Data")->Parameter("Kopplingstabell").childTypes,
                ElementsAre(xercesc::DOMNode::CDATA_SECTION_NODE));
    EXPECT_EQ(reply.Value("Data", "Kopplingstabell"), kTable);
}

TEST(LoadMappingTable, MissingFilnamnGivesCodeOneWithAPeriod) {
    TableEnvironment environment;
    const Reply reply = RunCommand(CommandDocument({{"Namn", "LaddaKopplingstabell"}}), false);
    EXPECT_EQ(reply.Code(), 1);
    EXPECT_EQ(reply.Name(), "LaddaKopplingstabell");
    EXPECT_EQ(LoggedDetails(environment), "Parameter 'Filnamn' is missing.");
}

TEST(LoadMappingTable, MissingFileFailsItsValidationWithCodeFive) {
    TableEnvironment environment;
    const std::string path = environment.Path("absent.xml");
    EXPECT_EQ(RunCommand(LoadCommand(path), false).Code(), 5);
    EXPECT_THAT(LoggedDetails(environment), StartsWith("Validation of '" + path + "' with '" +
                                                       environment.DataDir() + "Accounting.xsd' failed"));
    EXPECT_THAT(LoggedDetails(environment), HasSubstr("\nXerces error:\n"));
}

TEST(LoadMappingTable, FileHoldingAZeroByteIsRefusedRatherThanCutShort) {
    TableEnvironment environment;
    fs::create_directories(environment.Path(""));
    // The same table in UTF-16, which validates.
    std::string wide = "\xFF\xFE";
    for (char c :
         std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Accounting><Accounts/></Accounting>\n")) {
        wide += c;
        wide += '\0';
    }
    WriteWholeFile(environment.Path("wide.xml"), wide);

    EXPECT_EQ(RunCommand(LoadCommand(environment.Path("wide.xml")), false).Code(), 5);
    EXPECT_THAT(LoggedDetails(environment),
                StartsWith("'" + environment.Path("wide.xml") + "' holds a zero byte"));
}

TEST(SaveMappingTable, RefusalsBeforeTheDiskChangeNothing) {
    struct Case {
        std::string command;
        int code;
        std::string details; // a regular expression
    };
    TableEnvironment environment;
    fs::create_directories(environment.Path(""));
    const std::string existing = environment.Path("table.xml");
    const std::string missingFolder = environment.Path("new/table.xml");
    const std::string validation = "Validation with '" + environment.DataDir() + "Accounting.xsd' failed " +
                                   Place() + "\nXerces error:\n(.|\n)*";
    const std::vector<Case> cases = {
        {CommandDocument({{"Namn", "SparaKopplingstabell"}}, {{"Kopplingstabell", kTable}}), 1,
         "Parameter 'Filnamn' is missing"},
        {CommandDocument({{"Namn", "SparaKopplingstabell"}, {"Filnamn", existing}}), 3,
         "Parameter 'Kopplingstabell' is missing"},
        {CommandDocument(
             {{"Namn", "SparaKopplingstabell"}, {"Filnamn", existing}, {"Kopplingstabell", kTable}}),
         3, "Parameter 'Kopplingstabell' is missing"},
        {SaveCommand(existing, ""), 3, validation},
        {SaveCommand(existing, "<Accounting><Unknown/></Accounting>"), 3, validation},
        {SaveCommand(missingFolder, "<Accounting"), 3, validation},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        WriteWholeFile(existing, kOldTable);
        const Reply reply = RunCommand(c.command, false);
        EXPECT_EQ(reply.Name(), "SparaKopplingstabell");
        EXPECT_EQ(reply.Code(), c.code);
        EXPECT_THAT(LoggedDetails(environment), MatchesRegex(c.details));
        EXPECT_EQ(ReadWholeFile(existing), kOldTable);
        EXPECT_THAT(FolderContent(environment.Path("")), ElementsAre("table.xml"));
    }
}

TEST(SaveMappingTable, CreatesMissingFoldersAndRepliesWithoutData) {
    TableEnvironment environment;
    const std::string path = environment.Path("a/b/table.xml");
    const Reply reply = RunCommand(SaveCommand(path, kTable), true);
    EXPECT_EQ(reply.Name(), "SparaKopplingstabell");
    EXPECT_EQ(reply.Status(), "OK");
    EXPECT_EQ(reply.fields.size(), 1u);
    EXPECT_EQ(ReadWholeFile(path), kTable);
    EXPECT_THAT(FolderContent(environment.Path("a/b")), ElementsAre("table.xml"));
}

TEST(SaveMappingTable, BareFileNameHasNoFolderToCreate) {
    TableEnvironment environment;
    EXPECT_EQ(RunCommand(SaveCommand("table.xml", kTable), false).Code(), 6);
    EXPECT_THAT(LoggedDetails(environment),
                MatchesRegex("Failed to create folder '' " + Place() + "\nInvalid path\\."));
    EXPECT_FALSE(FileExists("table.xml"));
}

TEST(SaveMappingTable, ReplacesAnExistingFileWhichLoadThenReturns) {
    TableEnvironment environment;
    fs::create_directories(environment.Path(""));
    const std::string path = environment.Path("table.xml");
    WriteWholeFile(path, LargeTable());

    RunCommand(SaveCommand(path, kTable), true);
    EXPECT_EQ(ReadWholeFile(path), kTable);
    EXPECT_THAT(FolderContent(environment.Path("")), ElementsAre("table.xml"));
    EXPECT_EQ(RunCommand(LoadCommand(path), true).Value("Data", "Kopplingstabell"), kTable);
}

// A save in a child process whose files may not grow beyond a few kilobytes: the write of a large
// table fails part-way.
TEST(SaveMappingTable, WriteThatFailsPartWayLeavesTheOldFileWholeAndNoTemporaryFile) {
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing);
        TableEnvironment environment;
        fs::create_directories(environment.Path(""));
        const std::string path = environment.Path("table.xml");
        if (existing)
            WriteWholeFile(path, kOldTable);
        const std::string command = SaveCommand(path, LargeTable());

        ChildProcess child([&](std::string &reply) {
            const rlimit limit = {4096, 4096};
            ::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            reply = Execute(command.c_str());
            return 0;
        });
        ASSERT_TRUE(child.WaitReady());
        ASSERT_EQ(child.Wait(), 0);
        const std::string reply = child.Output();

        EXPECT_EQ(ReadReply(reply).Code(), 6);
        EXPECT_THAT(LoggedDetails(environment),
                    MatchesRegex("Failed to write '" + path + "' " + Place() + "\n.+"));
        if (existing) {
            EXPECT_EQ(ReadWholeFile(path), kOldTable);
            EXPECT_THAT(FolderContent(environment.Path("")), ElementsAre("table.xml"));
        } else {
            EXPECT_THAT(FolderContent(environment.Path("")), testing::IsEmpty());
        }
    }
}

TEST(SaveMappingTable, FileThatAnotherProcessHoldsOpenIsLeftUnchanged) {
    for (const auto &[access, share] :
         {std::pair<DWORD, DWORD>{GENERIC_READ, FILE_SHARE_READ}, {GENERIC_READ, 0u}, {GENERIC_WRITE, 0u}}) {
        SCOPED_TRACE(share);
        TableEnvironment environment;
        fs::create_directories(environment.Path(""));
        const std::string path = environment.Path("table.xml");
        WriteWholeFile(path, kOldTable);

        ChildProcess holder([&](std::string &opened) {
            HANDLE file = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            opened = file != INVALID_HANDLE_VALUE ? "y" : "n";
            return 0;
        });
        ASSERT_TRUE(holder.WaitReady());
        ASSERT_EQ(holder.Output(), "y");

        EXPECT_EQ(RunCommand(SaveCommand(path, kTable), false).Code(), 6);
        EXPECT_THAT(LoggedDetails(environment),
                    MatchesRegex("Failed to create '" + path + "' " + Place() + "\n.+"));
        EXPECT_EQ(ReadWholeFile(path), kOldTable);
        EXPECT_THAT(FolderContent(environment.Path("")), ElementsAre("table.xml"));

        // Releasing the child closes its handle.
        EXPECT_EQ(holder.Wait(), 0);
    }
}

// A table with a section of its own and a comment that holds "]]>": the reply carries it in split
// sections, and a client that sends the parameter back as it came gets the same file stored.
TEST(LoadMappingTable, TableHoldingTheSectionEndComesBackWholeAndSavesByteForByte) {
    const std::string table = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                              "<!-- ]]> ends a section -->\n"
                              "<Accounting>\n"
                              "\t<Accounts chartOfAccountsType=\"BAS96\">\n"
                              "\t\t<Account><Id>1910</Id><Name><![CDATA[Kassa & Bank]]></Name></Account>\n"
                              "\t\t<Account><Id>3011</Id><Name>F\xF6rs\xE4ljning ]]&gt;</Name></Account>\n"
                              "\t</Accounts>\n"
                              "</Accounting>\n";
    TableEnvironment environment;
    fs::create_directories(environment.Path(""));
    WriteWholeFile(environment.Path("table.xml"), table);

    bool result = false;
    const std::string loaded = Execute(LoadCommand(environment.Path("table.xml")).c_str(), &result);
    ASSERT_TRUE(result) << loaded;
    EXPECT_TRUE(IsValidReply(loaded));
    EXPECT_EQ(ReadReply(loaded).Value("Data", "Kopplingstabell"), table);

    // The parameter's content exactly as the reply wrote it, into a save of the same encoding.
    const std::string open = "<parameter name=\"Kopplingstabell\">";
    const size_t begin = loaded.find(open) + open.size();
    const std::string content = loaded.substr(begin, loaded.find("</parameter>", begin) - begin);
    const std::string seam = "]]]]><![CDATA[>";
    size_t seams = 0;
    for (size_t at = content.find(seam); at != std::string::npos; at = content.find(seam, at + 1))
        ++seams;
    EXPECT_EQ(seams, 2u) << content;
    const std::string save =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<document version=\"1\">\n"
        "<field type=\"Kommando\"><parameter name=\"Namn\">SparaKopplingstabell</parameter>"
        "<parameter name=\"Filnamn\">" +
        environment.Path("copy.xml") +
        "</parameter></field>\n"
        "<field type=\"Data\"><parameter name=\"Kopplingstabell\">" +
        content +
        "</parameter></field>\n"
        "</document>\n";
    RunCommand(save, true);
    EXPECT_EQ(ReadWholeFile(environment.Path("copy.xml")), table);
}

// Bytes 0x80 to 0x9F are C1 control characters in ISO-8859-1, which the narrow text (Windows-1252)
// cannot hold, as on Windows; a command declared windows-1252 carries the characters they stand for.
TEST(SaveMappingTable, WindowsBytesNeedACommandDeclaredWindows1252) {
    const std::string name = "\x80 \x93"
                             "citat\x94 \x85 \x8A\x9F \xF6";
    const std::string table = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
                              "<Accounting><Accounts><Account><Id>1910</Id><Name>" +
                              name + "</Name></Account></Accounts></Accounting>\n";
    const std::pair<std::string, std::string> cases[] = {
        {"ISO-8859-1", "? ?citat? ? ?? \xF6"},
        {"windows-1252", name},
    };
    for (const auto &[encoding, stored] : cases) {
        SCOPED_TRACE(encoding);
        TableEnvironment environment;
        const std::string path = environment.Path("table.xml");
        std::string command = SaveCommand(path, table);
        command.replace(command.find("iso-8859-1"), 10, encoding);
        RunCommand(command, true);
        const std::string expected = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
                                     "<Accounting><Accounts><Account><Id>1910</Id><Name>" +
                                     stored + "</Name></Account></Accounts></Accounting>\n";
        EXPECT_EQ(ReadWholeFile(path), expected);
        EXPECT_EQ(RunCommand(LoadCommand(path), true).Value("Data", "Kopplingstabell"), expected);
    }
}
