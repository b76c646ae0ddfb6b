#include "support/CommandDocument.h"
#include "support/ReplyReader.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <string>
#include <vector>

using namespace nolkrilm::test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

typedef std::vector<std::string> Children; // "Tag=text" of an element's child elements, in order

std::string Fixture(const char *name) {
    return ReadWholeFile(std::string(NOLKRILM_TEST_FIXTURES_DIR "/mapping/") + name);
}

// A data directory with the shipped schemas and the mapping tests' own base accounts and rules.
struct MappingEnvironment : TestEnvironment {
    MappingEnvironment() {
        SetLogLevel(1);
        WriteDataFile("baskonton.xml", Fixture("baskonton.xml"));
        WriteDataFile("kopplingsdata.xml", Fixture("kopplingsdata.xml"));
    }
};

std::string AccountsDocument(const std::string &content) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Accounting xmlns:x=\"urn:example:client\">" +
           content + "</Accounting>";
}

std::string Bas96(const std::string &accounts) {
    return AccountsDocument("<Accounts chartOfAccountsType=\"BAS96\">" + accounts + "</Accounts>");
}

std::string MapCommand(const std::string &accounts) {
    return CommandDocument({{"Namn", "KopplaKonton"}}, {{"Konton", accounts}});
}

// The text below node with the writer's indentation taken out: each text node and section trimmed.
std::string TrimmedText(const xercesc::DOMNode *node) {
    if (node->getNodeType() == xercesc::DOMNode::TEXT_NODE ||
        node->getNodeType() == xercesc::DOMNode::CDATA_SECTION_NODE) {
        const std::string text = XmlToNarrow(node->getNodeValue());
        const auto first = text.find_first_not_of(" \t\r\n");
        return first == std::string::npos ? std::string()
                                          : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    }
    std::string text;
    for (const xercesc::DOMNode *child = node->getFirstChild(); child; child = child->getNextSibling())
        text += TrimmedText(child);
    return text;
}

// The child elements of every "Account" of a mapped document, in document order.
std::vector<Children> AccountChildren(const std::string &document) {
    std::vector<Children> accounts;
    xercesc::XMLPlatformUtils::Initialize();
    {
        xercesc::XercesDOMParser parser;
        xercesc::HandlerBase errors;
        parser.setErrorHandler(&errors);
        parser.setDoNamespaces(true);
        xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte *>(document.data()), document.size(),
                                         "mapped");
        parser.parse(input);
        xercesc::DOMNodeList *list = parser.getDocument()->getElementsByTagName(CTranscodedString("Account"));
        for (XMLSize_t i = 0; i < list->getLength(); ++i) {
            Children children;
            for (xercesc::DOMNode *child = list->item(i)->getFirstChild(); child;
                 child = child->getNextSibling())
                if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE)
                    children.push_back(XmlToNarrow(child->getNodeName()) + "=" + TrimmedText(child));
            accounts.push_back(children);
        }
    }
    xercesc::XMLPlatformUtils::Terminate();
    return accounts;
}

// Runs "KopplaKonton" and returns the mapped document of its success reply.
std::string MapSucceeds(const std::string &accounts) {
    bool result = false;
    const std::string reply = Execute(MapCommand(accounts).c_str(), &result);
    EXPECT_TRUE(result) << reply;
    EXPECT_TRUE(IsValidReply(reply));
    const Reply parsed = ReadReply(reply);
    EXPECT_EQ(parsed.Name(), "KopplaKonton");
    EXPECT_EQ(parsed.Status(), "OK");
    return parsed.Field("Data") ? parsed.Value("Data", "Konton") : std::string();
}

void ExpectFailure(const std::string &command, const std::string &name, int code) {
    bool result = true;
    const std::string reply = Execute(command.c_str(), &result);
    EXPECT_FALSE(result);
    const Reply parsed = ReadReply(reply);
    EXPECT_EQ(parsed.Name(), name);
    EXPECT_EQ(parsed.Code(), code);
}

const std::string kSales = "BaseName=F\xF6rs\xE4ljning av varor";

} // namespace

TEST(MapAccounts, WorkedExampleMapsPlainAndSplitAccountsAndKeepsEverythingElse) {
    MappingEnvironment environment;
    const std::string mapped = MapSucceeds(Bas96("<Account x:tag=\"a\"><Id>3011</Id><Name>Kassa</Name>"
                                                 "<x:note>keep</x:note><BaseId>3000</BaseId></Account>"
                                                 "<Account><Id>2650</Id><Name>Moms</Name></Account>"
                                                 "<Account><Id>301150</Id></Account>"
                                                 "<Account><Id>30115</Id></Account>"
                                                 "<Account><Id>2610</Id></Account>"));
    EXPECT_THAT(mapped, StartsWith("<?xml "));
    EXPECT_THAT(mapped, HasSubstr("ISO-8859-1"));
    EXPECT_THAT(mapped, HasSubstr("x:tag=\"a\""));
    EXPECT_THAT(AccountChildren(mapped),
                ElementsAre(Children{"Id=3011", "Name=Kassa", "x:note=keep", kSales, "BaseId=3510"},
                            Children{"Id=2650", "Name=Moms", "BaseNameK=Moms, kredit & avr\xE4kning",
                                     "BaseIdK=2652", "BaseName=Moms, debet", "BaseId=2651"},
                            Children{"Id=301150", kSales, "BaseId=3510"},
                            Children{"Id=30115", kSales, "BaseId=3510"},
                            // Split into 2611 and 2619, and 2619 is no base account.
                            Children{"Id=2610"}));
}

TEST(MapAccounts, MissingKontonGivesCodeOneWithoutReadingTheBaseAccounts) {
    MappingEnvironment environment;
    environment.RemoveDataFile("baskonton.xml");
    ExpectFailure(CommandDocument({{"Namn", "KopplaKonton"}}), "KopplaKonton", 1);
    EXPECT_EQ(LoggedDetails(environment), "Parameter 'Konton' is missing");
}

TEST(MapAccounts, EmptyKontonFailsItsParseWithCodeThree) {
    MappingEnvironment environment;
    ExpectFailure(MapCommand(""), "KopplaKonton", 3);
    EXPECT_THAT(LoggedDetails(environment),
                StartsWith("Validation with '" + environment.DataDir() + "Accounting.xsd'"));
}

TEST(MapAccounts, BaseAccountsThatFailToLoadGiveTheirErrorBeforeTheAccountsAreParsed) {
    MappingEnvironment environment;
    environment.RemoveDataFile("baskonton.xml");
    ExpectFailure(MapCommand("<not well-formed"), "KopplaKonton", 7);
    EXPECT_THAT(LoggedDetails(environment), HasSubstr(environment.DataDir() + "baskonton.xml"));
}

TEST(MapAccounts, MissingOrEmptyChartTypeGivesCodeThree) {
    const std::vector<std::string> documents = {
        AccountsDocument("<Accounts><Account><Id>3011</Id></Account></Accounts>"),
        AccountsDocument("<Accounts chartOfAccountsType=\"\"><Account><Id>3011</Id></Account></Accounts>"),
        AccountsDocument(""),
    };
    for (const std::string &document : documents) {
        SCOPED_TRACE(document);
        MappingEnvironment environment;
        ExpectFailure(MapCommand(document), "KopplaKonton", 3);
        EXPECT_EQ(LoggedDetails(environment), "Attribute 'chartOfAccountsType' is missing.");
    }
}

TEST(MapAccounts, FirstAccountsNamesTheTypeForEveryAccount) {
    MappingEnvironment environment;
    // Under EUBAS 3011 would become 2611.
    const std::string mapped = MapSucceeds(AccountsDocument(
        "<Accounts chartOfAccountsType=\"BAS96\"/>"
        "<Accounts chartOfAccountsType=\"EUBAS\"><Account><Id>3011</Id></Account></Accounts>"));
    EXPECT_THAT(AccountChildren(mapped), ElementsAre(Children{"Id=3011", kSales, "BaseId=3510"}));
}

TEST(MapAccounts, OldBaseElementsGoAtAnyDepthAlsoWithoutAnId) {
    MappingEnvironment environment;
    const std::string mapped = MapSucceeds(Bas96(
        "<Account><Name>n</Name><x:ext><BaseId>1</BaseId><BaseName>a</BaseName><BaseIdK>2</BaseIdK>"
        "<BaseNameK>b</BaseNameK><x:deeper><BaseId>3</BaseId></x:deeper></x:ext>"
        "<BaseNameK>c</BaseNameK><BaseIdK>4</BaseIdK><BaseName>d</BaseName><BaseId>5</BaseId></Account>"));
    EXPECT_THAT(AccountChildren(mapped), ElementsAre(Children{"Name=n", "x:ext="}));
    EXPECT_THAT(mapped, Not(HasSubstr("Base")));
}

TEST(MapAccounts, NumbersOutsideTheRulesGainNothing) {
    MappingEnvironment environment;
    const std::string mapped =
        MapSucceeds(Bas96("<Account><Id>-3011</Id></Account><Account><Id>999</Id></Account>"
                          "<Account><Id>1000000</Id></Account>"
                          "<Account><Id>4010</Id><BaseId>4010</BaseId></Account>"));
    EXPECT_THAT(AccountChildren(mapped), ElementsAre(Children{"Id=-3011"}, Children{"Id=999"},
                                                     Children{"Id=1000000"}, Children{"Id=4010"}));
}

TEST(MapAccounts, OnlyTheFirstIdInDocumentOrderCountsAtWhateverDepth) {
    MappingEnvironment environment;
    const std::string mapped = MapSucceeds(
        Bas96("<Account><Name>n</Name><x:ext><x:inner><Id>3011</Id></x:inner><Id>2650</Id></x:ext>"
              "</Account>"
              "<Account><Id>999</Id><x:ext><Id>3011</Id></x:ext></Account>"));
    EXPECT_THAT(AccountChildren(mapped),
                ElementsAre(Children{"Name=n", "x:ext=30112650", kSales, "BaseId=3510"},
                            Children{"Id=999", "x:ext=3011"}));
}

TEST(MapAccounts, DocumentWithoutAccountsIsReturned) {
    MappingEnvironment environment;
    const std::string mapped = MapSucceeds(Bas96("<!-- none -->"));
    EXPECT_THAT(AccountChildren(mapped), IsEmpty());
    EXPECT_THAT(mapped, HasSubstr("chartOfAccountsType=\"BAS96\""));
    EXPECT_THAT(mapped, HasSubstr("<!-- none -->"));
}

TEST(MapAccounts, AccountInsideARemovedElementIsNotMapped) {
    MappingEnvironment environment;
    // The inner "Account" leaves with the old "BaseId"; its number would fail the command.
    const std::string mapped =
        MapSucceeds(Bas96("<Account><Id>3011</Id><x:ext><BaseId><Account><Id>30A1</Id></Account></BaseId>"
                          "</x:ext></Account>"));
    EXPECT_THAT(AccountChildren(mapped), ElementsAre(Children{"Id=3011", "x:ext=", kSales, "BaseId=3510"}));
}

TEST(MapAccounts, NumberThatIsNotDecimalFailsInExecuteWithCodeFourAndNoName) {
    MappingEnvironment environment;
    // This variant refuses an empty parameter, so the reply with its empty name would fail if it
    // were validated.
    std::string schema = ReadWholeFile(SourceDataDir() + "command.xsd");
    const std::string base = "<xs:extension base=\"xs:string\">";
    schema.replace(schema.find(base), base.size(), "<xs:extension base=\"filled\">");
    schema.replace(schema.rfind("</xs:schema>"), 12,
                   "<xs:simpleType name=\"filled\"><xs:restriction base=\"xs:string\">"
                   "<xs:minLength value=\"1\"/></xs:restriction></xs:simpleType></xs:schema>");
    environment.WriteDataFile("command.xsd", schema);

    ExpectFailure(MapCommand(Bas96("<Account><Id>3011</Id></Account><Account><Id>30A1</Id></Account>")), "",
                  4);
    EXPECT_THAT(LoggedDetails(environment),
                StartsWith("Xerces exception on 'src/common/CommandHandler.cpp:"));
}

TEST(MapAccounts, WrittenDocumentThatTheSchemaRefusesGivesCodeNine) {
    MappingEnvironment environment;
    // Accepts the client's document, but no "BaseName" after mapping.
    std::string schema = ReadWholeFile(SourceDataDir() + "Accounting.xsd");
    const std::string baseName = "<xs:element name=\"BaseName\" type=\"NameText\" minOccurs=\"0\"/>";
    ASSERT_NE(schema.find(baseName), std::string::npos);
    schema.erase(schema.find(baseName), baseName.size());
    environment.WriteDataFile("Accounting.xsd", schema);

    ExpectFailure(MapCommand(Bas96("<Account><Id>3011</Id></Account>")), "KopplaKonton", 9);
    EXPECT_THAT(LoggedDetails(environment),
                StartsWith("Validation with '" + environment.DataDir() + "Accounting.xsd'"));
}

TEST(MapAccounts, SectionsAndCommentsHoldingTheSectionEndComeBackWhole) {
    MappingEnvironment environment;
    const std::string accounts =
        "<!-- ]]> --><Account><Id>3011</Id><Name><![CDATA[Kassa & Bank]]></Name></Account>";
    const std::string mapped = MapSucceeds(Bas96(accounts));
    EXPECT_THAT(mapped, HasSubstr("<!-- ]]> -->"));
    EXPECT_THAT(mapped, HasSubstr("<Name><![CDATA[Kassa & Bank]]></Name>"));
    EXPECT_THAT(AccountChildren(mapped),
                ElementsAre(Children{"Id=3011", "Name=Kassa & Bank", kSales, "BaseId=3510"}));
}

// A number is read as 32 bits on every build: what lies beyond fails like a text that is no number.
TEST(MapAccounts, IdBeyondThirtyTwoBitsFailsAsANonNumberDoes) {
    MappingEnvironment environment;
    ExpectFailure(MapCommand(Bas96("<Account><Id>abc</Id></Account>")), "", 4);
    const std::string notANumber = LoggedDetails(environment);
    ASSERT_THAT(notANumber, StartsWith("Xerces exception on 'src/common/CommandHandler.cpp:"));

    for (const char *id : {"2147483647", "-2147483648", "", " 3011 "})
        EXPECT_EQ(MapSucceeds(Bas96(std::string("<Account><Id>") + id + "</Id></Account>")).find("BaseId") !=
                      std::string::npos,
                  std::string(id) == " 3011 ")
            << id;
    for (const char *id :
         {"2147483648", "-2147483649", "4294970307", "-4294964285", "99999999999999999999"}) {
        SCOPED_TRACE(id);
        ExpectFailure(MapCommand(Bas96(std::string("<Account><Id>") + id + "</Id></Account>")), "", 4);
        EXPECT_EQ(LoggedDetails(environment), notANumber);
    }
}
