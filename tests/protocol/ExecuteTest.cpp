#include "CommandHandler.h"
#include "ErrorMessage.h"
#include "support/CommandDocument.h"
#include "support/ReplyReader.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace nolkrilm::test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

namespace {

const char kVersionDocument[] = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                                "<Version>\n"
                                "\t<Revision>1.3.50.0</Revision>\n"
                                "\t<Name>NolkRilm</Name>\n"
                                "</Version>\n";

const std::string kVersion = "H\xE4mtaVersion";

std::string Wrap(const std::string &fields) {
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<document version=\"1\">" + fields +
           "</document>";
}

// The error reply as the engine builds it, piece by piece.
std::string ErrorReply(const std::string &escapedName, int code) {
    const std::string support = SupportText(code);
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<document version=\"1\">\n"
           "\t<field type=\"Kommando\">\n"
           "\t\t<parameter name=\"Namn\">" +
           escapedName +
           "</parameter>\n"
           "\t\t<parameter name=\"Status\">Fel</parameter>\n"
           "\t\t<parameter name=\"Felnr\">" +
           std::to_string(code) +
           "</parameter>\n"
           "\t\t<parameter name=\"Feltext\">" +
           support +
           "</parameter>\n"
           "\t\t<parameter name=\"Feldetaljer\">" +
           support + "</parameter>\n\t</field>\n</document>";
}

// Runs a command that must fail with code 1 and an empty name, and gives the logged detail.
std::string CodeOneDetails(const std::string &command) {
    TestEnvironment environment;
    environment.SetLogLevel(1);
    bool result = true;
    const std::string reply = Execute(command.c_str(), &result);
    EXPECT_FALSE(result);
    EXPECT_EQ(reply, ErrorReply("", 1));
    return LoggedDetails(environment);
}

void ExpectError(const std::string &reply, const std::string &name, int code) {
    const Reply parsed = ReadReply(reply);
    EXPECT_EQ(parsed.Name(), name);
    EXPECT_EQ(parsed.Status(), "Fel");
    EXPECT_EQ(parsed.Code(), code);
    EXPECT_EQ(parsed.Value("Kommando", "Feltext"), SupportText(code));
    EXPECT_EQ(parsed.Value("Kommando", "Feldetaljer"), SupportText(code));
}

} // namespace

TEST(Execute, VersionCommandAnswersWithTheVersionDocumentInOneCdataSection) {
    TestEnvironment environment;
    bool result = false;
    const std::string reply = Execute(CommandDocument({{"Namn", kVersion}}).c_str(), &result);

    EXPECT_TRUE(result);
    EXPECT_TRUE(IsValidReply(reply));
    EXPECT_THAT(reply, StartsWith("<?xml "));
    const Reply parsed = ReadReply(reply);
    EXPECT_EQ(parsed.declaredEncoding, "iso-8859-1");
    EXPECT_EQ(parsed.rootName, "document");
    EXPECT_EQ(parsed.version, "1");
    EXPECT_THAT(
        parsed.fields,
        ElementsAre(
            FieldIs("Kommando", ElementsAre(ParameterIs("Namn", kVersion), ParameterIs("Status", "OK"))),
            FieldIs("Data", ElementsAre(ParameterIs("Version", kVersionDocument,
                                                    ElementsAre(xercesc::DOMNode::CDATA_SECTION_NODE))))));
}

TEST(Execute, ComputesTheDataDirectoryFromTheCommonProgramFilesFolder) {
    TestEnvironment environment;
    CCommandHandler handler;
    EXPECT_EQ(handler.GetDataDirectory(), "");
    std::string reply;
    handler.Execute(CommandDocument({{"Namn", kVersion}}).c_str(), reply);
    EXPECT_EQ(handler.GetDataDirectory(), environment.DataDir());
}

TEST(Execute, NullAndEmptyCommandsGiveCodeOneWithAnEmptyName) {
    TestEnvironment environment;
    environment.SetLogLevel(1);
    for (const char *command : {static_cast<const char *>(nullptr), ""}) {
        bool result = true;
        const std::string reply = Execute(command, &result);
        EXPECT_FALSE(result);
        EXPECT_EQ(reply, ErrorReply("", 1));
        EXPECT_EQ(LoggedDetails(environment), "Command is empty.");
    }
}

TEST(Execute, DataDirectoryThatCannotBeDeterminedGivesCodeSevenBeforeAnythingElse) {
    TestEnvironment environment;
    environment.SetLogLevel(1);
    // The folder fits, but not with the data directory's names appended.
    const std::string longFolder =
        environment.Root() + "/" + std::string(240 - environment.Root().size(), 'c');
    ::setenv("CommonProgramFiles", longFolder.c_str(), 1);
    const std::string version = CommandDocument({{"Namn", kVersion}});
    for (const char *command : {"", "<not a document", version.c_str()}) {
        CCommandHandler handler;
        std::string reply;
        EXPECT_FALSE(handler.Execute(command, reply));
        EXPECT_EQ(reply, ErrorReply("", 7));
        EXPECT_EQ(LoggedDetails(environment), "Failed to set data directory.");
    }
    // Only the two error entries of each reply: nothing was parsed or received.
    EXPECT_EQ(ReadLog(environment.TodayLogPath()).size(), 6u);
}

TEST(Execute, TextThatIsNotWellFormedOrThatTheSchemaRefusesGivesCodeOne) {
    const std::vector<std::string> commands = {
        "<document><field type=\"Kommando\">",
        "just text",
        Wrap("<field type=\"Kommando\"><parameter name=\"Namn\">H\xE4mtaVersion<x/></parameter></field>"),
        Wrap("<field type=\"Kommando\"><parameter>H\xE4mtaVersion</parameter></field>"),
        Wrap("<parameter name=\"Namn\">H\xE4mtaVersion</parameter>"),
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><kommando><field type=\"Kommando\">"
        "<parameter name=\"Namn\">H\xE4mtaVersion</parameter></field></kommando>",
    };
    for (const std::string &command : commands)
        EXPECT_THAT(CodeOneDetails(command),
                    MatchesRegex("Validation with '.*/Nolk Delade filer/Kopplingstabell/"
                                 "command.xsd' failed on 'src/common/DOMHelpers.cpp:.*"))
            << command;
}

TEST(Execute, CommandWithoutAUsableNamnGivesCodeOneMissing) {
    const std::vector<std::string> commands = {
        Wrap("<field type=\"Kommando\"><parameter name=\"Filnamn\">x</parameter></field>"),
        Wrap("<field type=\"Kommando\"><parameter name=\"Namn\"/></field>"),
        Wrap("<field type=\"Kommando\"/><field type=\"Data\"><parameter "
             "name=\"Namn\">H\xE4mtaVersion</parameter>"
             "</field>"),
        Wrap("<field type=\"kommando\"><parameter name=\"Namn\">H\xE4mtaVersion</parameter></field>"),
        Wrap("<field><parameter name=\"Namn\">H\xE4mtaVersion</parameter></field>"),
        Wrap(""),
    };
    for (const std::string &command : commands)
        EXPECT_EQ(CodeOneDetails(command), "Parameter 'Namn' is missing.") << command;
}

TEST(Execute, NameThatMatchesNoCommandGivesCodeTwoWithTheNameEchoed) {
    struct Case {
        std::string parameter; // the "Namn" element as sent
        std::string name;      // as the engine reads it
    };
    const std::vector<Case> cases = {
        {"<parameter name=\"Namn\"><![CDATA[]]></parameter>", ""},
        {"<parameter name=\"Namn\">h\xE4mtaversion</parameter>", "h\xE4mtaversion"},
        {"<parameter name=\"Namn\">H\xE4mtaVersion </parameter>", "H\xE4mtaVersion "},
        {"<parameter name=\"Namn\">HamtaVersion</parameter>", "HamtaVersion"},
        // Only the first child counts: here the blank before the section.
        {"<parameter name=\"Namn\"> <![CDATA[H\xE4mtaVersion]]></parameter>", " "},
        {"<parameter name=\"Namn\">A&amp;B &lt;C&gt;</parameter>", "A&B <C>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment environment;
        environment.SetLogLevel(1);
        bool result = true;
        const std::string reply =
            Execute(Wrap("<field type=\"Kommando\">" + c.parameter + "</field>").c_str(), &result);
        EXPECT_FALSE(result);
        EXPECT_TRUE(IsValidReply(reply));
        ExpectError(reply, c.name, 2);
        EXPECT_EQ(LoggedDetails(environment), "Command '" + c.name + "' is unknown.");
    }
}

TEST(Execute, ErrorReplyEscapesTheNameAndIsOtherwiseExactlyThePieces) {
    TestEnvironment environment;
    const std::string reply = Execute(CommandDocument({{"Namn", "A&B"}}).c_str());
    EXPECT_EQ(reply, ErrorReply("A&amp;B", 2));
}

TEST(Execute, LaterNamnWinsAndAFirstCommentCountsAsTheValue) {
    TestEnvironment environment;
    bool result = false;
    Execute(CommandDocument({{"Namn", "Foo"}, {"Namn", kVersion}}).c_str(), &result);
    EXPECT_TRUE(result);
    ExpectError(Execute(CommandDocument({{"Namn", kVersion}, {"Namn", "Foo"}}).c_str()), "Foo", 2);

    const std::string reply = Execute(
        Wrap("<field type=\"Kommando\"><parameter name=\"Namn\"><!--H\xE4mtaVersion-->x</parameter></field>")
            .c_str(),
        &result);
    EXPECT_TRUE(result);
    EXPECT_EQ(ReadReply(reply).Name(), kVersion);
}

TEST(Execute, AdjacentSectionsAndTextReadAsOneValueWhileWhiteSpaceBesideASectionIsLayout) {
    const std::pair<std::string, std::string> cases[] = {
        {"<![CDATA[H\xE4mta]]><![CDATA[Version]]>", kVersion},
        {"H\xE4mta<![CDATA[Vers]]>ion", kVersion},
        {"<![CDATA[H\xE4m]]>&#116;a<![CDATA[Version]]>", kVersion},
        {"<![CDATA[H\xE4mtaVersion]]>\n  ", kVersion},
        {"<![CDATA[H\xE4mta]]> <![CDATA[Version]]>", "H\xE4mta"},
        {"<![CDATA[H\xE4mta]]><!--x--><![CDATA[Version]]>", "H\xE4mta"},
        {"H\xE4mta <![CDATA[Version]]>", "H\xE4mta Version"},
    };
    for (const auto &[content, name] : cases) {
        SCOPED_TRACE(content);
        TestEnvironment environment;
        const std::string reply = Execute(
            Wrap("<field type=\"Kommando\"><parameter name=\"Namn\">" + content + "</parameter></field>")
                .c_str());
        EXPECT_EQ(ReadReply(reply).Name(), name);
        EXPECT_EQ(ReadReply(reply).Status(), name == kVersion ? "OK" : "Fel");
    }
}

TEST(Execute, ReplyThatTheSchemaRefusesBecomesCodeNine) {
    TestEnvironment environment;
    environment.SetLogLevel(1);
    // Accepts the command and short replies only: the version data is far longer.
    std::string schema = ReadWholeFile(SourceDataDir() + "command.xsd");
    const std::string base = "<xs:extension base=\"xs:string\">";
    ASSERT_NE(schema.find(base), std::string::npos);
    schema.replace(schema.find(base), base.size(), "<xs:extension base=\"short\">");
    schema.replace(schema.rfind("</xs:schema>"), 12,
                   "<xs:simpleType name=\"short\"><xs:restriction base=\"xs:string\">"
                   "<xs:maxLength value=\"60\"/></xs:restriction></xs:simpleType></xs:schema>");
    environment.WriteDataFile("command.xsd", schema);

    bool result = true;
    const std::string reply = Execute(CommandDocument({{"Namn", kVersion}}).c_str(), &result);
    EXPECT_FALSE(result);
    EXPECT_EQ(reply, ErrorReply(kVersion, 9));
    EXPECT_THAT(LoggedDetails(environment), StartsWith("Validation with '" + environment.DataDir() +
                                                       "command.xsd' failed on 'src/common/DOMHelpers.cpp:"));
}

// The level is read once per process, and every test runs in a process of its own.
class LogLevel : public testing::TestWithParam<uint32_t> {};

TEST_P(LogLevel, SelectsTheEntriesOfCommandsAndReplies) {
    struct Expected {
        int level;
        std::string text;
    };
    const std::string command = CommandDocument({{"Namn", kVersion}});
    const std::string unknown = CommandDocument({{"Namn", "Foo"}});
    const uint32_t level = GetParam();
    TestEnvironment environment;
    if (level > 0)
        environment.SetLogLevel(level);
    const std::string success = Execute(command.c_str());
    const std::string error = Execute(unknown.c_str());

    std::vector<Expected> expected;
    if (level >= 2)
        expected.push_back({2, "Received command \"" + kVersion + "\""});
    if (level >= 3)
        expected.push_back({3, "Received command \"" + kVersion + "\" with content:\n" + command});
    if (level >= 2)
        expected.push_back({2, "Generated success reply for command \"" + kVersion + "\""});
    if (level >= 3)
        expected.push_back(
            {3, "Generated success reply for command \"" + kVersion + "\" with content:\n" + success});
    if (level >= 2)
        expected.push_back({2, "Received command \"Foo\""});
    if (level >= 3)
        expected.push_back({3, "Received command \"Foo\" with content:\n" + unknown});
    if (level >= 1) {
        expected.push_back({1, "Generated error message for command \"Foo\" with content:\n" + error});
        expected.push_back({1, "Error log message for command \"Foo\"\nError description: \"Kommandot st\xF6"
                               "ds ej av denna version.\"\nError details:\nCommand 'Foo' is unknown."});
    }

    const std::vector<LogEntry> entries = ReadLog(environment.TodayLogPath());
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // A line feed at the very end of an entry adds no line.
        std::string text = expected[i].text;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        EXPECT_EQ(entries[i].level, expected[i].level) << i;
        EXPECT_EQ(entries[i].text, text) << i;
    }
    if (level == 0) {
        EXPECT_FALSE(FileExists(environment.LogFolder()));
    }
}

INSTANTIATE_TEST_SUITE_P(Execute, LogLevel, testing::Values(0u, 1u, 2u, 3u));

TEST(ErrorMessage, DescriptionsOfTheCodes) {
    const CErrorMessage error("", 0, nullptr);
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {1, "Kommandot har felaktig syntax."},
        {2, "Kommandot st\xF6"
            "ds ej av denna version."},
        {3, "Data har felaktig syntax."},
        {4, "Ett internt fel har uppst\xE5tt i XML-hanteringen."},
        {5, "Anv\xE4ndardata har felaktig syntax."},
        {6, "Ett filfel har uppst\xE5tt vid hantering av anv\xE4ndardata."},
        {7, "Ett internt fel har uppst\xE5tt vid hantering av datafiler."},
        {8, "Intern data har felaktig syntax eller \xE4r korrupt."},
        {9, "Resultatet har felaktig syntax."},
        {0, "Ok\xE4nt fel."},
        {10, "Ok\xE4nt fel."},
        {-1, "Ok\xE4nt fel."},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(error.GetErrorText(code), text) << code;
}

TEST(ErrorMessage, ReplyOfEveryCodeIsValidAndNegativeCodesStaySigned) {
    TestEnvironment environment;
    for (int32_t code = 1; code <= 9; ++code) {
        CErrorMessage error("H\xE4mtaKontoplan", code, "detail");
        const std::string reply = error.BuildReply();
        EXPECT_TRUE(IsValidReply(reply)) << code;
        ExpectError(reply, "H\xE4mtaKontoplan", code);
    }
    CErrorMessage negative(nullptr, -3, nullptr);
    EXPECT_EQ(ReadReply(negative.BuildReply()).Value("Kommando", "Felnr"), "-3");
}
