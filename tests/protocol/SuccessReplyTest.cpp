#include "Command.h"
#include "CommandHandler.h"
#include "XMLUtilities.h"
#include "support/ReplyReader.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xercesc/util/PlatformUtils.hpp>

using namespace nolkrilm::test;
using testing::ElementsAre;

namespace {

// The success reply runs while the library is started, as it is during a command.
class SuccessReply : public testing::Test {
protected:
    void SetUp() override { xercesc::XMLPlatformUtils::Initialize(); }
    void TearDown() override { xercesc::XMLPlatformUtils::Terminate(); }

    std::string Build(const CCommand &command, const char *data, const char *dataName) {
        const CTranscodedString dataText(data ? data : "");
        const CTranscodedString nameText(dataName ? dataName : "");
        std::string reply = "old";
        EXPECT_TRUE(handler.BuildSuccessReply(command, reply, data ? dataText.get() : nullptr,
                                              dataName ? nameText.get() : nullptr));
        EXPECT_TRUE(IsValidReply(reply)) << reply;
        return reply;
    }

    TestEnvironment environment;
    CCommandHandler handler;
};

} // namespace

TEST_F(SuccessReply, HasADataFieldOnlyWithBothDataAndName) {
    CCommand command;
    command.SetParameter("Namn", "SparaKopplingstabell");
    for (const auto &[data, name] :
         {std::pair<const char *, const char *>{nullptr, nullptr}, {"<x/>", nullptr}, {nullptr, "Konton"}}) {
        const Reply reply = ReadReply(Build(command, data, name));
        ASSERT_EQ(reply.fields.size(), 1u);
        EXPECT_EQ(reply.Name(), "SparaKopplingstabell");
        EXPECT_EQ(reply.Status(), "OK");
    }
}

TEST_F(SuccessReply, CarriesEmptyDataAndMarkupUnchangedInOneSection) {
    CCommand command;
    command.SetParameter("Namn", "KopplaKonton");
    const Reply empty = ReadReply(Build(command, "", "Konton"));
    ASSERT_NE(empty.Field("Data"), nullptr);
    EXPECT_EQ(empty.Value("Data", "Konton"), "");

    const char *markup = "<?xml version=\"1.0\"?>\n<a b=\"&amp;\">x &lt; y</a>";
    const Reply full = ReadReply(Build(command, markup, "Kontoplan"));
    EXPECT_THAT(full.Field("Data")->Parameter("Kontoplan").childTypes,
                ElementsAre(xercesc::DOMNode::CDATA_SECTION_NODE));
    EXPECT_EQ(full.Value("Data", "Kontoplan"), markup);
}

TEST_F(SuccessReply, WithoutNamnCarriesAnEmptyNameAndStatusOk) {
    const Reply reply = ReadReply(Build(CCommand(), nullptr, nullptr));
    EXPECT_EQ(reply.Name(), "");
    EXPECT_EQ(reply.Status(), "OK");
}

TEST_F(SuccessReply, DataHoldingTheSectionEndIsSplitInsideEachMarkerAndReadsWhole) {
    CCommand command;
    command.SetParameter("Namn", "LaddaKopplingstabell");
    const struct {
        const char *data;
        size_t sections;
    } cases[] = {
        {"<Name><![CDATA[Kassa & Bank]]></Name>", 2},
        {"]]>", 2},
        {"]]>]]>", 3},
        {"a]]]>b]]", 2},
        {"<!-- ]]> -->]]", 2},
        {"]]", 1},
        {"]>]] >", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        const std::string text = Build(command, c.data, "Kopplingstabell");
        const Reply reply = ReadReply(text);
        const ReplyParameter &parameter = reply.Field("Data")->Parameter("Kopplingstabell");
        EXPECT_EQ(parameter.value, c.data);
        EXPECT_EQ(parameter.childTypes,
                  std::vector<xercesc::DOMNode::NodeType>(c.sections, xercesc::DOMNode::CDATA_SECTION_NODE));
    }
    EXPECT_THAT(
        Build(command, "a]]>b", "Kopplingstabell"),
        testing::HasSubstr("<parameter name=\"Kopplingstabell\"><![CDATA[a]]]]><![CDATA[>b]]></parameter>"));
}
