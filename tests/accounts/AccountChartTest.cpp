#include "AccountChart.h"
#include "XMLUtilities.h"
#include "accounts/AccountsSupport.h"
#include "support/CommandDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace nolkrilm::test;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

const std::string kName = "H\xE4mtaKontoplan";

std::string ChartCommand(const std::string &type) {
    return Execute(CommandDocument({{"Namn", kName}, {"Kontoplanstyp", type}}).c_str());
}

std::string ChartOf(const std::string &reply) {
    return ReadReply(reply).Value("Data", "Kontoplan");
}

bool IsValidAccounting(const std::string &text) {
    std::string error;
    return CXMLUtilities::ValidateBuffer(text.c_str(), (SourceDataDir() + "Accounting.xsd").c_str(), error);
}

} // namespace

TEST(AccountChart, BAS95AndBAS96BothGiveTheCompanyChartWithoutAccountTypes) {
    TestEnvironment environment;
    const std::string bas95 = ChartCommand("BAS95");
    const std::string bas96 = ChartCommand("BAS96");
    EXPECT_TRUE(IsValidReply(bas95));
    ASSERT_EQ(ReadReply(bas95).Status(), "OK") << bas95;
    EXPECT_EQ(ReadReply(bas95).Name(), kName);

    const std::string chart = ChartOf(bas95);
    EXPECT_EQ(chart, ChartOf(bas96));
    EXPECT_THAT(chart, StartsWith("<?xml"));
    EXPECT_THAT(chart, Not(HasSubstr("AccountType")));
    EXPECT_THAT(chart, HasSubstr("chartOfAccountsType=\"BAS96\""));
    EXPECT_THAT(chart, HasSubstr("F\xF6retagskonto"));
    const std::string stored = ReadWholeFile(environment.DataDir() + "AB.KP.xml");
    EXPECT_EQ(Count(chart, "<Account>"), Count(stored, "<Account>"));
    EXPECT_EQ(Count(chart, "<Name>"), Count(stored, "<Name>"));
    EXPECT_TRUE(IsValidAccounting(chart));
}

TEST(AccountChart, EachTypeSelectsTheFileOfItsRow) {
    TestEnvironment environment;
    for (const char *type : {"EUBAS", "NE2007"}) {
        const std::string reply = ChartCommand(type);
        ASSERT_EQ(ReadReply(reply).Status(), "OK") << type;
        EXPECT_THAT(ChartOf(reply), HasSubstr("chartOfAccountsType=\"" + std::string(type) + "\""));
    }
    // The type selects a row and never a path: the rows' own files are refused as types.
    environment.WriteDataFile("BAS95", ReadWholeFile(environment.DataDir() + "AB.KP.xml"));
    CAccountChart chart(environment.DataDir());
    std::string reply;
    for (const char *type : {"AB.KP.xml", "../Kopplingstabell/NE2007.KP.xml", "BAS95/"})
        EXPECT_FALSE(chart.GetAccountChart(NamedCommand(kName), type, reply)) << type;
}

TEST(AccountChart, ATypeOfNoRowGivesCodeThreeWithTheTypeAsSent) {
    LoggedEnvironment environment;
    for (const char *type : {"bas95", " BAS95", "BAS95 ", "", "BAS9", "NE2007.KP.xml"}) {
        bool result = true;
        const std::string reply =
            Execute(CommandDocument({{"Namn", kName}, {"Kontoplanstyp", type}}).c_str(), &result);
        EXPECT_FALSE(result);
        ExpectErrorReply(reply, kName, 3);
        EXPECT_TRUE(IsValidReply(reply));
        EXPECT_EQ(LoggedDetails(environment), "Account chart not found '" + std::string(type) + "'.");
    }
}

TEST(AccountChart, AMissingTypeGivesCodeOneAndOpensNothing) {
    LoggedEnvironment environment;
    for (const char *file : {"AB.KP.xml", "ABBAS.KP.xml", "NE2007.KP.xml", "Kontoplan.xsd"})
        environment.RemoveDataFile(file);
    const std::string reply = Execute(CommandDocument({{"Namn", kName}}).c_str());
    ExpectErrorReply(reply, kName, 1);
    EXPECT_EQ(LoggedDetails(environment), "Parameter 'Kontoplanstyp' is missing.");
}

TEST(AccountChart, EveryAccountTypeIsRemovedWithWhatItHolds) {
    TestEnvironment environment;
    environment.WriteDataFile("Kontoplan.xsd", AccountFixture("Kontoplan-lenient.xsd"));
    environment.WriteDataFile("NE2007.KP.xml",
                              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                              "<Accounting>\n"
                              "  <AccountType>alla</AccountType>\n"
                              "  <!-- beh\xE5ll mig -->\n"
                              "  <Accounts chartOfAccountsType=\"NE2007\" description=\"\xC5r\">\n"
                              "    <AccountType><AccountType>inre</AccountType></AccountType>\n"
                              "    <Account>\n"
                              "      <Id>1910</Id>\n"
                              "      <AccountType>T</AccountType>\n"
                              "      <Name>Kassa</Name>\n"
                              "      <AccountType/>\n"
                              "    </Account>\n"
                              "  </Accounts>\n"
                              "</Accounting>\n");
    CAccountChart chart(environment.DataDir());
    std::string text;
    ASSERT_TRUE(chart.GetAccountChart(NamedCommand(kName), "NE2007", text)) << text;

    EXPECT_THAT(text, StartsWith("<?xml"));
    EXPECT_THAT(text, Not(HasSubstr("AccountType")));
    EXPECT_THAT(text, Not(HasSubstr("inre")));
    EXPECT_THAT(text, HasSubstr("<!-- beh\xE5ll mig -->"));
    EXPECT_THAT(text, HasSubstr("description=\"\xC5r\""));
    EXPECT_THAT(text, HasSubstr("<Id>1910</Id>"));
    EXPECT_THAT(text, HasSubstr("<Name>Kassa</Name>"));
    EXPECT_TRUE(IsValidAccounting(text));
}

TEST(AccountChart, AChartTheChartSchemaRefusesGivesCodeEight) {
    LoggedEnvironment environment;
    const std::string path = environment.DataDir() + "ABBAS.KP.xml";
    environment.WriteDataFile("ABBAS.KP.xml",
                              "<?xml version=\"1.0\"?>\n<Accounting><Accounts chartOfAccountsType="
                              "\"EUBAS\"><Account><Id>1910</Id><Name>Kassa</Name></Account>"
                              "</Accounts></Accounting>\n");
    const std::string reply = ChartCommand("EUBAS");
    ExpectErrorReply(reply, kName, 8);
    EXPECT_THAT(WithoutLines(LoggedDetails(environment)),
                StartsWith("Validation of '" + path + "' with '" + environment.DataDir() +
                           "Kontoplan.xsd' failed on 'src/common/DOMHelpers.cpp:N'.\nXerces error:\n"));

    environment.RemoveDataFile("ABBAS.KP.xml");
    ExpectErrorReply(ChartCommand("EUBAS"), kName, 8);
    EXPECT_THAT(LoggedDetails(environment), StartsWith("Validation of '" + path + "'"));
}

TEST(AccountChart, AChartThatIsNoAccountsDocumentOnceStrippedGivesCodeNine) {
    LoggedEnvironment environment;
    environment.WriteDataFile("Kontoplan.xsd", AccountFixture("Kontoplan-lenient.xsd"));
    environment.WriteDataFile("AB.KP.xml",
                              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Accounting><Accounts "
                              "chartOfAccountsType=\"BAS96\"><Account><Id>1910</Id><Name>Kassa</Name>"
                              "<Saldo>100</Saldo></Account></Accounts></Accounting>\n");
    bool result = true;
    const std::string reply =
        Execute(CommandDocument({{"Namn", kName}, {"Kontoplanstyp", "BAS95"}}).c_str(), &result);
    EXPECT_FALSE(result);
    ExpectErrorReply(reply, kName, 9);
    EXPECT_THAT(reply, Not(HasSubstr("Saldo")));
    EXPECT_THAT(WithoutLines(LoggedDetails(environment)),
                StartsWith("Validation with '" + environment.DataDir() +
                           "Accounting.xsd' failed on 'src/common/DOMHelpers.cpp:N'. Xerces error:\n"));
}
