// The shipped data directory: the files agree with each other and with the schemas, so every
// shipped chart can be handed out and every one of its accounts mapped.
#include "AccountChart.h"
#include "AccountMapper.h"
#include "BaseAccounts.h"
#include "DOMHelpers.h"
#include "XMLUtilities.h"
#include "accounts/AccountsSupport.h"
#include "support/CommandDocument.h"

#include <xercesc/util/XMLString.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace nolkrilm::test;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

struct ShippedChart {
    std::string type;
    std::string file;
    // Accounts whose rules leave them without a base account on purpose (clearing accounts).
    std::set<int32_t> unmapped;
};

const std::vector<ShippedChart> kCharts = {
    {"BAS95", "AB.KP.xml", {2999}},
    {"BAS96", "AB.KP.xml", {2999}},
    {"EUBAS", "ABBAS.KP.xml", {1999}},
    {"NE2007", "NE2007.KP.xml", {3999}},
};

// The account numbers of a shipped chart, in document order.
std::vector<int32_t> ChartNumbers(const std::string &dataDir, const std::string &file) {
    std::vector<int32_t> numbers;
    DOMBuilderFromURI builder(dataDir + file, dataDir + "Kontoplan.xsd");
    std::string error;
    xercesc::DOMDocument *document = builder.Parse(error);
    EXPECT_TRUE(document) << error;
    if (!document)
        return numbers;
    xercesc::DOMNodeList *ids = document->getElementsByTagName(CTranscodedString("Id"));
    for (XMLSize_t i = 0; i < ids->getLength(); ++i)
        numbers.push_back(xercesc::XMLString::parseInt(ids->item(i)->getTextContent()));
    return numbers;
}

bool IsValidAccounting(const std::string &text, std::string &error) {
    return CXMLUtilities::ValidateBuffer(text.c_str(), (SourceDataDir() + "Accounting.xsd").c_str(), error);
}

std::string Accounting(const std::string &accounts) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Accounting>" + accounts + "</Accounting>";
}

} // namespace

TEST(ShippedData, EveryChartValidatesAsStoredAndOnceStripped) {
    TestEnvironment environment;
    for (const ShippedChart &chart : kCharts) {
        std::string error;
        EXPECT_TRUE(CXMLUtilities::ValidateFile((environment.DataDir() + chart.file).c_str(),
                                                (environment.DataDir() + "Kontoplan.xsd").c_str(), error))
            << chart.file << ": " << error;

        CAccountChart charts(environment.DataDir());
        std::string text;
        ASSERT_TRUE(charts.GetAccountChart(NamedCommand("H\xE4mtaKontoplan"), chart.type, text)) << text;
        EXPECT_THAT(text, Not(HasSubstr("AccountType")));
        EXPECT_TRUE(IsValidAccounting(text, error)) << chart.file << ": " << error;
    }
}

TEST(ShippedData, EveryChartAccountMapsToABaseAccountThatExists) {
    TestEnvironment environment;
    const CCommand command = NamedCommand("KopplaKonton");
    std::string reply;
    CBaseAccounts base;
    ASSERT_TRUE(base.Load(command, environment.DataDir(), reply)) << reply;

    for (const ShippedChart &chart : kCharts) {
        CAccountMapper mapper;
        ASSERT_TRUE(mapper.Load(command, chart.type, environment.DataDir(), reply)) << chart.type;
        const std::vector<int32_t> numbers = ChartNumbers(environment.DataDir(), chart.file);
        EXPECT_GE(numbers.size(), 300u) << chart.file;

        std::set<int32_t> unmapped;
        for (const int32_t number : numbers) {
            int32_t mapped = -1;
            int32_t found = -1;
            if (!mapper.MapAccount(number, mapped) || !base.FindBaseAccount(mapped, found)) {
                unmapped.insert(number);
                continue;
            }
            int32_t debit = -1;
            int32_t credit = -1;
            if (mapper.GetDebitCredit(found, debit, credit)) {
                EXPECT_TRUE(base.HasAccount(debit)) << chart.type << " " << number << " debit " << debit;
                EXPECT_TRUE(base.HasAccount(credit)) << chart.type << " " << number << " credit " << credit;
            }
        }
        EXPECT_EQ(unmapped, chart.unmapped) << chart.type;
    }
}

TEST(ShippedData, EverySplitNamesTwoBaseAccountsAndTheTaxAndVatAccountsAreSplit) {
    TestEnvironment environment;
    const CCommand command = NamedCommand("KopplaKonton");
    std::string reply;
    CBaseAccounts base;
    CAccountMapper mapper;
    ASSERT_TRUE(base.Load(command, environment.DataDir(), reply));
    ASSERT_TRUE(mapper.Load(command, "BAS96", environment.DataDir(), reply));

    int splits = 0;
    for (int32_t number = 1000; number <= 9999; ++number) {
        int32_t debit = -1;
        int32_t credit = -1;
        if (!mapper.GetDebitCredit(number, debit, credit))
            continue;
        ++splits;
        EXPECT_TRUE(base.HasAccount(number)) << number;
        EXPECT_TRUE(base.HasAccount(debit) && base.HasAccount(credit)) << number;
        EXPECT_NE(debit, credit) << number;
    }
    EXPECT_GE(splits, 4);
    for (const int32_t settlement : {1630, 2510, 2650}) {
        int32_t debit = -1;
        int32_t credit = -1;
        EXPECT_TRUE(mapper.GetDebitCredit(settlement, debit, credit)) << settlement;
    }
}

TEST(ShippedData, TheBaseAccountsCoverEveryClassInTheirDeclaredEncoding) {
    TestEnvironment environment;
    const std::string text = ReadWholeFile(environment.DataDir() + "baskonton.xml");
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_THAT(text, StartsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
    EXPECT_THAT(text, HasSubstr("<Name>Kundfordringar</Name><BaseId>1510</BaseId>"));
    EXPECT_THAT(text, HasSubstr("V\xE4xelfordringar"));

    std::string reply;
    CBaseAccounts base;
    ASSERT_TRUE(base.Load(NamedCommand("H\xE4mtaBaskonton"), environment.DataDir(), reply)) << reply;
    std::map<int, int> perClass;
    for (int32_t number = 1000; number <= 9999; ++number)
        perClass[number / 1000] += base.HasAccount(number) ? 1 : 0;
    int total = 0;
    for (int accountClass = 1; accountClass <= 8; ++accountClass) {
        EXPECT_GE(perClass[accountClass], 20) << accountClass;
        total += perClass[accountClass];
    }
    EXPECT_GE(total, 300);
    std::string name;
    EXPECT_TRUE(base.GetAccountName(2650, name));
    EXPECT_EQ(name, "Redovisningskonto f\xF6r moms");

    for (const char *file : {"AB.KP.xml", "ABBAS.KP.xml", "NE2007.KP.xml", "kopplingsdata.xml"}) {
        const std::string data = ReadWholeFile(environment.DataDir() + file);
        EXPECT_THAT(data, StartsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << file;
        EXPECT_EQ(data.find("\xC3"), std::string::npos) << file << " holds UTF-8";
    }
}

TEST(ShippedData, TheAccountingSchemaAcceptsEveryShapeOfAccountsDocument) {
    TestEnvironment environment;
    const std::string client = "urn:example:client";
    const std::vector<std::string> accepted = {
        // as clients send it, with and without the elements of an earlier mapping
        Accounting(
            "<Accounts chartOfAccountsType=\"BAS96\">"
            "<Account><Id>3011</Id><Name>F\xF6rs\xE4ljning</Name></Account>"
            "<Account><Id>3011</Id><BaseId>3000</BaseId></Account>"
            "<Account><Id>301150</Id><Name>A</Name><BaseName>B</BaseName><BaseId>3510</BaseId></Account>"
            "<Account><Id>2650</Id><Name>Moms</Name><BaseNameK>K</BaseNameK><BaseIdK>2652</BaseIdK>"
            "<BaseName>D</BaseName><BaseId>2651</BaseId></Account>"
            "<Account><Id>-3011</Id></Account><Account><Id>30A1</Id></Account>"
            "<Account><Id>1000000</Id></Account><Account/>"
            "</Accounts>"),
        // a client's own data, in its own namespace, may hold anything
        Accounting("<Accounts chartOfAccountsType=\"NE2007\"><Account><Name>A</Name>"
                   "<c:Extra xmlns:c=\"" +
                   client +
                   "\"><Id>3011</Id><BaseId>1</BaseId><Other/></c:Extra>"
                   "<BaseName>B</BaseName><BaseId>3510</BaseId></Account></Accounts>"
                   "<c:Notes xmlns:c=\"" +
                   client + "\">x</c:Notes>"),
        // two types, no type, an empty type, no accounts at all
        Accounting("<Accounts chartOfAccountsType=\"BAS96\"/><Accounts chartOfAccountsType=\"EUBAS\"/>"),
        Accounting("<Accounts><Account><Name>Kassa</Name><BaseId>1910</BaseId></Account></Accounts>"),
        Accounting("<Accounts chartOfAccountsType=\"\"/>"),
        Accounting(""),
    };
    for (const std::string &document : accepted) {
        std::string error;
        EXPECT_TRUE(IsValidAccounting(document, error)) << document << "\n" << error;
    }

    const std::vector<std::string> refused = {
        Accounting("<Accounts><Account><BaseId>1910</BaseId><BaseName>Kassa</BaseName></Account></Accounts>"),
        Accounting("<Accounts><Account><BaseIdK>1</BaseIdK><BaseNameK>K</BaseNameK></Account></Accounts>"),
        Accounting("<Accounts><Account><Id>1910</Id><Note>x</Note></Account></Accounts>"),
        Accounting("<Account><Id>1910</Id></Account>"),
        Accounting("<Accounts><Account><Id>19 10</Id></Account></Accounts>"),
        "<?xml version=\"1.0\"?>\n<Accounts chartOfAccountsType=\"BAS96\"/>",
    };
    for (const std::string &document : refused) {
        std::string error;
        EXPECT_FALSE(IsValidAccounting(document, error)) << document;
    }
}

TEST(ShippedData, EveryChartMapsInFullAndIsAMappingTableAfterwards) {
    TestEnvironment environment;
    for (const ShippedChart &chart : kCharts) {
        const std::string charts =
            Execute(CommandDocument({{"Namn", "H\xE4mtaKontoplan"}, {"Kontoplanstyp", chart.type}}).c_str());
        std::string accounts = ReadReply(charts).Value("Data", "Kontoplan");
        // The chart names the type its accounts are numbered in; map them by the chart's own type.
        const auto type = accounts.find("chartOfAccountsType=\"");
        ASSERT_NE(type, std::string::npos);
        accounts.replace(type, accounts.find('"', type + 21) - type + 1,
                         "chartOfAccountsType=\"" + chart.type + "\"");

        bool result = false;
        const std::string reply =
            Execute(CommandDocument({{"Namn", "KopplaKonton"}}, {{"Konton", accounts}}).c_str(), &result);
        ASSERT_TRUE(result) << chart.type << "\n" << reply.substr(0, 2000);
        const std::string mapped = ReadReply(reply).Value("Data", "Konton");
        EXPECT_EQ(Count(mapped, "<BaseId>") + chart.unmapped.size(), Count(mapped, "<Account>"))
            << chart.type;

        const std::string table = environment.Root() + "/tabeller/" + chart.type + ".xml";
        const std::string saved =
            Execute(CommandDocument({{"Namn", "SparaKopplingstabell"}, {"Filnamn", table}},
                                    {{"Kopplingstabell", mapped}})
                        .c_str(),
                    &result);
        EXPECT_TRUE(result) << saved;
        std::string error;
        EXPECT_TRUE(
            CXMLUtilities::ValidateFile(table.c_str(), (SourceDataDir() + "Accounting.xsd").c_str(), error))
            << error;
    }
}
