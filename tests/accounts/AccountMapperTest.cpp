#include "AccountMapper.h"
#include "accounts/AccountsSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace nolkrilm::test;

namespace {

const std::string kName = "KopplaKonton";

// A rule file; the lenient schema lets through what the shipped one refuses.
std::string Rules(const std::string &body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Kopplingsdata>\n" + body + "</Kopplingsdata>\n";
}

std::string Accountmap(const std::string &name,
                       const std::vector<std::pair<std::string, std::string>> &rules) {
    std::string text = "<Accountmap name=\"" + name + "\">";
    for (const auto &[from, to] : rules)
        text += "<Mapping from=\"" + from + "\" to=\"" + to + "\"/>";
    return text + "</Accountmap>\n";
}

class MapperTest : public testing::Test {
protected:
    MapperTest() {
        environment.WriteDataFile("kopplingsdata.xsd", AccountFixture("kopplingsdata-lenient.xsd"));
    }

    bool Load(const std::string &rules, const std::string &chartType) {
        environment.WriteDataFile("kopplingsdata.xml", Rules(rules));
        reply = "untouched";
        return mapper.Load(NamedCommand(kName), chartType, environment.DataDir(), reply);
    }

    int32_t Map(int32_t account) const {
        int32_t mapped = 12345;
        const bool found = mapper.MapAccount(account, mapped);
        EXPECT_EQ(found, mapped != -1) << account;
        return mapped;
    }

    std::pair<int32_t, int32_t> Split(int32_t base) const {
        int32_t debit = 0;
        int32_t credit = 0;
        const bool found = mapper.GetDebitCredit(base, debit, credit);
        EXPECT_EQ(found, debit != -1) << base;
        return {debit, credit};
    }

    void ExpectFailure(int code) {
        ExpectErrorReply(reply, kName, code);
        EXPECT_EQ(Map(3011), -1);
        EXPECT_EQ(Split(2650), std::make_pair(-1, -1));
    }

    LoggedEnvironment environment;
    CAccountMapper mapper;
    std::string reply;
};

const char kSplits[] =
    "<DebitCredit><DCMapping base=\"2650\" debit=\"2651\" credit=\"2652\"/></DebitCredit>\n";

} // namespace

TEST_F(MapperTest, WorkedExamplesGiveTheirResults) {
    struct Example {
        std::vector<std::pair<std::string, std::string>> rules;
        int32_t account;
        int32_t expected;
    };
    const std::vector<Example> examples = {
        {{{"30", "35"}}, 3011, 3511},
        {{{"30", "35"}}, 301150, 3511},
        {{{"30", "35"}}, 30115, 3511},
        {{{"30", "35"}}, 3100, -1},
        {{{"3", "30"}}, 3456, 3056},
        {{{"30", "350"}}, 3011, 3501},
        {{{"3011", "5"}}, 3011, 5011},
        {{{"301", "3000"}}, 3019, 3000},
        {{{"30", "35"}, {"301", "3999"}}, 3011, 3999},
        {{{"30", "35"}, {"301", "3999"}}, 3021, 3521},
        {{{"30", "35"}, {"301", "0"}}, 3011, -1},
        {{{"30", "35"}, {"301", "0"}}, 3021, 3521},
        {{{"30", "12000"}}, 3011, -1},
        {{{"1", "2"}}, 100000, 2000},
        {{{"3", "30"}}, 3999, 3099},
        {{{"3", "30"}}, 4000, -1},
    };
    for (const Example &example : examples) {
        ASSERT_TRUE(Load(Accountmap("BAS96", example.rules), "BAS96")) << reply;
        EXPECT_EQ(reply, "untouched");
        EXPECT_EQ(Map(example.account), example.expected) << example.account;
    }
}

TEST_F(MapperTest, OnlyNumbersThatReduceToFourDigitsAreMapped) {
    ASSERT_TRUE(Load(Accountmap("T", {{"1", "2"}, {"9", "9"}}), "T"));
    for (const int32_t account : {999, 0, -3011, 1000000, -1000, 10000000})
        EXPECT_EQ(Map(account), -1) << account;
    EXPECT_EQ(Map(100000), 2000);
    EXPECT_EQ(Map(10000), 2000);
    EXPECT_EQ(Map(1000), 2000);
    EXPECT_EQ(Map(9999), 9999);
    EXPECT_EQ(Map(99999), 9999);
    EXPECT_EQ(Map(999999), 9999);
}

TEST_F(MapperTest, AReplacementOfZeroOrFiveDigitsBlocksTheShorterRules) {
    ASSERT_TRUE(Load(Accountmap("T", {{"3", "30"}, {"30", "0"}, {"31", "12000"}, {"32", "-1"}}), "T"));
    EXPECT_EQ(Map(3011), -1);
    EXPECT_EQ(Map(3111), -1);
    EXPECT_EQ(Map(3211), -1); // -1 is kept as 65535
    EXPECT_EQ(Map(3311), 3011);
}

TEST_F(MapperTest, NumbersOfTheRulesKeepTheirLowSixteenBits) {
    // 70000 is the prefix 4464, and 65536 + 35 the replacement 35.
    ASSERT_TRUE(Load(Accountmap("T", {{"70000", "5"}, {"65566", "65571"}}), "T"));
    EXPECT_EQ(Map(4464), 5464);
    EXPECT_EQ(Map(3011), 3511);
}

TEST_F(MapperTest, TheFirstAccountmapWithACompleteRuleServesItsType) {
    const std::string incomplete =
        "<Accountmap name=\"BAS96\"><Mapping from=\"30\"/><Mapping to=\"35\"/></Accountmap>";
    ASSERT_TRUE(Load(incomplete + Accountmap("BAS96", {{"30", "36"}}), "BAS96")) << reply;
    EXPECT_EQ(Map(3011), 3611);

    ASSERT_TRUE(Load(Accountmap("BAS96", {{"30", "35"}}) + Accountmap("BAS96", {{"30", "36"}, {"40", "45"}}),
                     "BAS96"));
    EXPECT_EQ(Map(3011), 3511);
    EXPECT_EQ(Map(4011), -1);
}

TEST_F(MapperTest, RulesAreFoundAtAnyDepthAndTheLaterOfOnePrefixWins) {
    const std::string rules = "<Group><Accountmap name=\"T\"><Set><Mapping from=\"30\" to=\"35\"/></Set>"
                              "<Mapping from=\"30\" to=\"37\"/></Accountmap></Group>";
    ASSERT_TRUE(Load(rules, "T")) << reply;
    EXPECT_EQ(Map(3011), 3711);
}

TEST_F(MapperTest, WithoutACompleteRuleForTheTypeTheLoadFailsWithCodeThree) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Accountmap("bas96", {{"30", "35"}}), "BAS96"},
        {"<Accountmap name=\"BAS96\"><Mapping from=\"30\"/></Accountmap>", "BAS96"},
        {"<Accountmap><Mapping from=\"30\" to=\"35\"/></Accountmap>", ""},
        {Accountmap("BAS96", {{"30", "35"}}), "F\xF6retag"},
    };
    for (const auto &[rules, type] : cases) {
        EXPECT_FALSE(Load(rules + kSplits, type)) << rules;
        ExpectFailure(3);
        EXPECT_EQ(LoggedDetails(environment), "No maps found for account type '" + type + "'.");
    }
}

TEST_F(MapperTest, ABadNumberIsReadOnlyInTheChosenGroup) {
    const std::string other = Accountmap("BAS95", {{"3A", "35"}});
    ASSERT_TRUE(Load(other + Accountmap("BAS96", {{"30", "35"}}) + kSplits, "BAS96")) << reply;
    EXPECT_EQ(Map(3011), 3511);
    ASSERT_TRUE(Load(Accountmap("BAS96", {{"30", "35"}}) + Accountmap("BAS96", {{"x", "y"}}), "BAS96"));

    EXPECT_FALSE(Load(Accountmap("BAS96", {{"30", "35"}, {"31", "3.5"}}) + kSplits, "BAS96"));
    ExpectFailure(4);
    EXPECT_EQ(WithoutLines(LoggedDetails(environment)),
              "Xerces exception on 'src/common/AccountMapper.cpp:N'.");
}

TEST_F(MapperTest, SplitsComeFromTheOneDebitCreditElement) {
    const std::string rules = Accountmap("T", {{"30", "35"}});
    ASSERT_TRUE(Load(rules + "<X>" + kSplits + "</X>", "T"));
    EXPECT_EQ(Split(2650), std::make_pair(2651, 2652));
    EXPECT_EQ(Split(2650 + 65536), std::make_pair(2651, 2652));
    EXPECT_EQ(Split(2651), std::make_pair(-1, -1));

    for (const std::string &holders : {std::string(), std::string(kSplits) + kSplits}) {
        ASSERT_TRUE(Load(rules + holders, "T")) << reply;
        EXPECT_EQ(Split(2650), std::make_pair(-1, -1));
        EXPECT_EQ(Map(3011), 3511);
    }
}

TEST_F(MapperTest, TheLaterSplitOfABaseAccountWinsAndIncompleteOnesArePassedOver) {
    const std::string splits = "<DebitCredit>"
                               "<DCMapping base=\"2650\" debit=\"2651\" credit=\"2652\"/>"
                               "<Set><DCMapping base=\"2650\" debit=\"1650\" credit=\"2650\"/></Set>"
                               "<DCMapping base=\"2650\" debit=\"1\"/>"
                               "<DCMapping base=\"70000\" debit=\"-1\" credit=\"65537\"/>"
                               "</DebitCredit>";
    ASSERT_TRUE(Load(Accountmap("T", {{"30", "35"}}) + splits, "T")) << reply;
    EXPECT_EQ(Split(2650), std::make_pair(1650, 2650));
    EXPECT_EQ(Split(4464), std::make_pair(65535, 1));
}

TEST_F(MapperTest, ABadSplitEmptiesBothTablesWithItsOwnPlace) {
    EXPECT_FALSE(Load(Accountmap("T", {{"30", "35"}, {"31", "x"}}), "T"));
    const int rulesLine = PlaceLine(LoggedDetails(environment));

    const std::string splits = "<DebitCredit><DCMapping base=\"2650\" debit=\"2651\" credit=\"2652\"/>"
                               "<DCMapping base=\"2660\" debit=\"\" credit=\"2662\"/></DebitCredit>";
    EXPECT_FALSE(Load(Accountmap("T", {{"30", "35"}}) + splits, "T"));
    ExpectFailure(4);
    const std::string details = LoggedDetails(environment);
    EXPECT_EQ(WithoutLines(details), "Xerces exception on 'src/common/AccountMapper.cpp:N'.");
    EXPECT_NE(PlaceLine(details), rulesLine);
}

TEST_F(MapperTest, AFileTheSchemaRefusesFailsWithCodeEightAndTheParsersText) {
    environment.WriteDataFile("kopplingsdata.xsd", ReadWholeFile(SourceDataDir() + "kopplingsdata.xsd"));
    EXPECT_FALSE(Load(Accountmap("T", {{"30", "35"}, {"30", "36"}}), "T"));
    ExpectFailure(8);
    const std::string details = LoggedDetails(environment);
    EXPECT_THAT(WithoutLines(details),
                testing::StartsWith("Validation of '" + environment.DataDir() + "kopplingsdata.xml' with '" +
                                    environment.DataDir() + "kopplingsdata.xsd' failed on " +
                                    "'src/common/DOMHelpers.cpp:N'.\nXerces error:\n"));
}

TEST_F(MapperTest, AMissingFileFailsWithCodeEight) {
    environment.RemoveDataFile("kopplingsdata.xml");
    reply = "untouched";
    EXPECT_FALSE(mapper.Load(NamedCommand(kName), "T", environment.DataDir(), reply));
    ExpectErrorReply(reply, kName, 8);
    EXPECT_THAT(LoggedDetails(environment),
                testing::StartsWith("Validation of '" + environment.DataDir() + "kopplingsdata.xml' with '"));
}

TEST_F(MapperTest, ASecondLoadStartsFromEmptyTables) {
    const std::string rules = Accountmap("A", {{"30", "35"}}) + Accountmap("B", {{"40", "45"}}) + kSplits;
    ASSERT_TRUE(Load(rules, "A"));
    ASSERT_TRUE(Load(rules, "B"));
    EXPECT_EQ(Map(3011), -1);
    EXPECT_EQ(Map(4011), 4511);
    EXPECT_EQ(Split(2650), std::make_pair(2651, 2652));

    EXPECT_FALSE(Load(rules, "C"));
    EXPECT_EQ(Map(4011), -1);
    EXPECT_EQ(Split(2650), std::make_pair(-1, -1));
}

TEST(Mapper, ErrorRepliesCarryAnEmptyNameWhenTheCommandHasNone) {
    TestEnvironment environment;
    CAccountMapper mapper;
    std::string reply;
    EXPECT_FALSE(mapper.Load(CCommand(), "NONE", environment.DataDir(), reply));
    ExpectErrorReply(reply, "", 3);
}

TEST(Mapper, AnUnloadedMapperMapsNothing) {
    const CAccountMapper mapper;
    int32_t mapped = 0;
    int32_t debit = 0;
    int32_t credit = 0;
    EXPECT_FALSE(mapper.MapAccount(3011, mapped));
    EXPECT_EQ(mapped, -1);
    EXPECT_FALSE(mapper.GetDebitCredit(2650, debit, credit));
    EXPECT_EQ(debit, -1);
    EXPECT_EQ(credit, -1);
}

// A number is read as 32 bits on every build: what lies beyond fails like a text that is no number,
// at the same place, in the rules and in the splits alike; the bounds themselves are numbers.
TEST_F(MapperTest, NumbersBeyondThirtyTwoBitsFailAsNonNumbersDo) {
    const auto rules = [](const std::string &number) {
        return Accountmap("T", {{"30", "35"}, {number, "35"}});
    };
    const auto splits = [](const std::string &number) {
        return Accountmap("T", {{"30", "35"}}) + "<DebitCredit><DCMapping base=\"2650\" debit=\"" + number +
               "\" credit=\"2652\"/></DebitCredit>";
    };
    for (const auto &file : {std::function<std::string(const std::string &)>(rules),
                             std::function<std::string(const std::string &)>(splits)}) {
        EXPECT_FALSE(Load(file("abc"), "T"));
        const std::string notANumber = LoggedDetails(environment);
        for (const char *number : {"2147483647", "-2147483648", " +2147483647 "})
            EXPECT_TRUE(Load(file(number), "T")) << number << reply;
        for (const char *number : {"2147483648", "-2147483649", "4294970307", "", "+"}) {
            EXPECT_FALSE(Load(file(number), "T")) << number;
            ExpectFailure(4);
            EXPECT_EQ(LoggedDetails(environment), notANumber) << number;
        }
    }
}
