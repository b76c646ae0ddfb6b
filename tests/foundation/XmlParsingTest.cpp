#include "DOMHelpers.h"
#include "Text.h"
#include "XMLErrorHandler.h"
#include "XMLUtilities.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xercesc/util/NumberFormatException.hpp>
#include <xercesc/util/XMLString.hpp>

#include <chrono>
#include <climits>
#include <cstdint>
#include <regex>
#include <string>

using nolkrilm::test::ReadWholeFile;
using nolkrilm::test::TestEnvironment;
using nolkrilm::test::WriteWholeFile;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

std::string Fixture(const char *name) {
    return std::string(NOLKRILM_TEST_FIXTURES_DIR "/foundation/") + name;
}

const std::string kSchema = Fixture("items.xsd");

const char *const kValid = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                           "<items><item><number>1</number><name>Kassa</name></item></items>";

std::string ElementText(xercesc::DOMDocument *document, const char *tag, XMLSize_t index = 0) {
    const CTranscodedString name(tag);
    xercesc::DOMNode *node = document->getDocumentElement()->getElementsByTagName(name)->item(index);
    return node ? XmlToNarrow(node->getTextContent()) : std::string("<none>");
}

XMLSize_t CountElements(xercesc::DOMDocument *document, const char *tag) {
    const CTranscodedString name(tag);
    return document->getElementsByTagName(name)->getLength();
}

// "Kind at line L, char C, message:\n...\n" blocks, in order.
std::vector<std::string> MessageKinds(const std::string &messages) {
    std::vector<std::string> kinds;
    static const std::regex block("(Warning|Error|Fatal) at line [0-9]+, char [0-9]+, message:\n[^\n]*\n");
    for (std::sregex_iterator it(messages.begin(), messages.end(), block), end; it != end; ++it)
        kinds.push_back((*it)[1]);
    return kinds;
}

std::string Messages(const std::string &error) {
    const auto start = error.find("Xerces error:\n");
    return start == std::string::npos ? std::string() : error.substr(start + 14);
}

} // namespace

TEST(DOMBuilderFromBuffer, AcceptsValidTextWithItsTerminatingNulAndKeepsTheErrorText) {
    DOMBuilderFromBuffer builder(kValid, kSchema);
    std::string error = "untouched";
    xercesc::DOMDocument *document = builder.Parse(error);
    ASSERT_NE(document, nullptr) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(ElementText(document, "name"), "Kassa");
}

TEST(DOMBuilderFromBuffer, ReportsEveryMessageInOrderUnderItsFailureText) {
    const std::string text = "<?xml version=\"1.0\"?>\n"
                             "<items>\n"
                             "<item><number>one</number></item>\n"
                             "<item><number>2</number><extra/></item>\n"
                             "</items>";
    DOMBuilderFromBuffer builder(text, kSchema);
    std::string error;
    EXPECT_EQ(builder.Parse(error), nullptr);

    const std::regex head("Validation with '" + kSchema +
                          "' failed on 'src/common/DOMHelpers\\.cpp:[0-9]+'\\. Xerces error:\n[^]*");
    EXPECT_TRUE(std::regex_match(error, head)) << error;
    const std::string messages = Messages(error);
    EXPECT_THAT(messages, Not(HasSubstr("No errors.")));
    const std::vector<std::string> kinds = MessageKinds(messages);
    EXPECT_GE(kinds.size(), 2u) << messages;
    EXPECT_THAT(kinds, testing::Each("Error")) << messages;
    EXPECT_THAT(messages, StartsWith("Error at line 3,"));
    EXPECT_LT(messages.find("Error at line 3,"), messages.find("Error at line 4,"));
    EXPECT_EQ(messages.back(), '\n');
}

TEST(DOMBuilderFromBuffer, FailsOnAWarningAlone) {
    const std::string schema = Fixture("items-with-missing-part.xsd");
    DOMBuilderFromBuffer builder(kValid, schema);
    std::string error;
    EXPECT_EQ(builder.Parse(error), nullptr);
    EXPECT_THAT(error, StartsWith("Validation with '" + schema + "' failed on 'src/common/DOMHelpers.cpp:"));
    EXPECT_THAT(MessageKinds(Messages(error)), testing::ElementsAre("Warning")) << error;
}

TEST(DOMBuilderFromBuffer, FailsOnAnEmptyText) {
    DOMBuilderFromBuffer builder("", kSchema);
    std::string error;
    EXPECT_EQ(builder.Parse(error), nullptr);
    EXPECT_THAT(MessageKinds(Messages(error)), testing::Contains("Fatal")) << error;
}

TEST(DOMBuilderFromURI, ParsesAFileAndNamesFileAndSchemaOnFailure) {
    TestEnvironment environment(false);
    {
        DOMBuilderFromURI builder(Fixture("items.xml"), kSchema);
        std::string error = "untouched";
        xercesc::DOMDocument *document = builder.Parse(error);
        ASSERT_NE(document, nullptr) << error;
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(ElementText(document, "number"), "1");
    }
    const std::string missing = environment.Root() + "/missing.xml";
    DOMBuilderFromURI builder(missing, kSchema);
    std::string error;
    EXPECT_EQ(builder.Parse(error), nullptr);
    const std::regex head("Validation of '" + missing + "' with '" + kSchema +
                          "' failed on 'src/common/DOMHelpers\\.cpp:[0-9]+'\\.\nXerces error:\n[^]+");
    EXPECT_TRUE(std::regex_match(error, head)) << error;
}

TEST(DOMBuilderFromURI, TreatsANetworkAddressAsAFileName) {
    // Nothing may reach the network: the name is looked up as a local file and not found.
    DOMBuilderFromURI builder("http://127.0.0.1:9/items.xml", kSchema);
    std::string error;
    EXPECT_EQ(builder.Parse(error), nullptr);
    EXPECT_THAT(error, HasSubstr("Xerces error:\nFatal at line"));
}

TEST(DOMBuilderHelper, DocumentOutlivesOtherBuilders) {
    auto first = std::make_unique<DOMBuilderFromBuffer>(kValid, kSchema);
    std::string error;
    xercesc::DOMDocument *document = first->Parse(error);
    ASSERT_NE(document, nullptr) << error;
    for (int i = 0; i < 3; ++i) {
        DOMBuilderFromBuffer other(kValid, kSchema);
        ASSERT_NE(other.Parse(error), nullptr) << error;
        EXPECT_TRUE(CXMLUtilities::ValidateBuffer(kValid, kSchema.c_str(), error)) << error;
    }
    EXPECT_EQ(ElementText(document, "name"), "Kassa");
    EXPECT_THAT(CXMLUtilities::WriteNode(document->getImplementation(), document),
                HasSubstr("<name>Kassa</name>"));
}

// Under the leak checker: each parse's parser and input go, the earlier ones with the later parse.
TEST(DOMBuilderHelper, ParsesAgainAndEndsTheEarlierDocument) {
    for (const bool fromFile : {false, true}) {
        TestEnvironment environment(false);
        const std::string path = environment.Root() + "/items.xml";
        WriteWholeFile(path, kValid);
        std::unique_ptr<DOMBuilderHelper> builder;
        if (fromFile)
            builder = std::make_unique<DOMBuilderFromURI>(path, kSchema);
        else
            builder = std::make_unique<DOMBuilderFromBuffer>(kValid, kSchema);
        std::string error;
        ASSERT_NE(builder->Parse(error), nullptr) << error;
        xercesc::DOMDocument *second = builder->Parse(error);
        ASSERT_NE(second, nullptr) << error;
        EXPECT_EQ(ElementText(second, "name"), "Kassa");
    }
}

TEST(CXMLSession, SessionsNestAndTheLibraryStaysStartedUntilTheLastEnds) {
    const CXMLSession outer;
    ASSERT_TRUE(outer.IsStarted());
    {
        const CXMLSession inner;
        EXPECT_TRUE(inner.IsStarted());
    }
    const CTranscodedString text("H\xE4mtaVersion");
    EXPECT_EQ(XmlToNarrow(text), "H\xE4mtaVersion");
}

TEST(CXMLErrorHandler, HoldsNoErrorsUntilTheFirstMessage) {
    CXMLErrorHandler handler;
    EXPECT_FALSE(handler.HasErrors());
    EXPECT_EQ(handler.GetMessages(), "No errors.");
}

// ---------------------------------------------------------------- documents from clients

class ClientDocument : public testing::Test {
protected:
    TestEnvironment m_environment{false};
    const std::string m_secret = "SECRET-5e0c1f3a-LEAK";
    std::string m_secretPath;

    void SetUp() override {
        m_secretPath = m_environment.Root() + "/secret.txt";
        WriteWholeFile(m_secretPath, m_secret);
    }
};

TEST_F(ClientDocument, ExternalEntityIsNeverRead) {
    const std::string text = "<?xml version=\"1.0\"?>\n"
                             "<!DOCTYPE items [<!ENTITY s SYSTEM \"file://" +
                             m_secretPath +
                             "\">]>\n"
                             "<items><item><number>1</number><name>&s;</name></item></items>";
    std::string error;
    {
        DOMBuilderFromBuffer builder(text, kSchema);
        EXPECT_EQ(builder.Parse(error), nullptr);
        EXPECT_THAT(error, HasSubstr("Xerces error:\nFatal at line 2"));
        EXPECT_THAT(error, Not(HasSubstr(m_secret)));
    }
    const std::string file = m_environment.Root() + "/entity.xml";
    WriteWholeFile(file, text);
    EXPECT_FALSE(CXMLUtilities::ValidateFile(file.c_str(), Fixture("permissive.xsd").c_str(), error));
    EXPECT_THAT(error, Not(HasSubstr(m_secret)));
}

TEST_F(ClientDocument, SchemaNamedByTheDocumentIsIgnored) {
    const std::string permissive = Fixture("permissive.xsd");
    for (const std::string &attribute : {"xsi:noNamespaceSchemaLocation=\"" + permissive + "\"",
                                         "xsi:schemaLocation=\"urn:x " + permissive + "\""}) {
        const std::string text = "<items xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" " +
                                 attribute + "><anything/></items>";
        std::string error;
        EXPECT_FALSE(CXMLUtilities::ValidateBuffer(text.c_str(), kSchema.c_str(), error)) << attribute;
        EXPECT_THAT(error, HasSubstr("Error at line")) << attribute;
        // The configured schema decides both ways: the permissive one accepts what items.xsd refuses.
        EXPECT_TRUE(CXMLUtilities::ValidateBuffer(text.c_str(), permissive.c_str(), error)) << error;
    }
}

TEST_F(ClientDocument, EntityExpansionFailsFast) {
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE items [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i < 10; ++i)
        text += "<!ENTITY l" + std::to_string(i) + " \"" + std::string() + [&] {
            std::string refs;
            for (int j = 0; j < 10; ++j)
                refs += "&l" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">\n";
    text += "]>\n<items><item><number>1</number><name>&l9;</name></item></items>";
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_FALSE(CXMLUtilities::ValidateBuffer(text.c_str(), kSchema.c_str(), error));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_THAT(error, HasSubstr("Fatal at line"));
    EXPECT_LT(error.size(), 2000u);
}

// ---------------------------------------------------------------- validation helpers

TEST(CXMLUtilities, ValidationRefusesNullArgumentsWithoutParsing) {
    const char *schema = kSchema.c_str();
    struct Case {
        const char *input;
        const char *schema;
    };
    for (const Case &c : {Case{nullptr, schema}, Case{kValid, nullptr}, Case{nullptr, nullptr}}) {
        std::string error = "old";
        EXPECT_FALSE(CXMLUtilities::ValidateBuffer(c.input, c.schema, error));
        EXPECT_EQ(error, "Validation failed: Input data was invalid.");
        error = "old";
        EXPECT_FALSE(CXMLUtilities::ValidateFile(c.input, c.schema, error));
        EXPECT_EQ(error, "Validation failed: Input data was invalid.");
    }
}

TEST(CXMLUtilities, ValidationKeepsTheErrorTextOnSuccessAndReplacesItOnFailure) {
    std::string error = "earlier";
    EXPECT_TRUE(CXMLUtilities::ValidateBuffer(kValid, kSchema.c_str(), error));
    EXPECT_TRUE(CXMLUtilities::ValidateFile(Fixture("items.xml").c_str(), kSchema.c_str(), error));
    EXPECT_EQ(error, "earlier");

    EXPECT_FALSE(CXMLUtilities::ValidateBuffer("", kSchema.c_str(), error));
    EXPECT_THAT(error, StartsWith("Validation with '" + kSchema + "' failed on 'src/common/DOMHelpers.cpp:"));
    EXPECT_FALSE(CXMLUtilities::ValidateFile(kSchema.c_str(), kSchema.c_str(), error));
    EXPECT_THAT(error, StartsWith("Validation of '" + kSchema + "' with '" + kSchema + "' failed on"));
}

TEST(CXMLUtilities, RemoveElementsTakesNestedElementsWithTheOuterOneAndNeverTheRoot) {
    const std::string text = "<items>"
                             "<item><number>1</number><item><number>11</number></item></item>"
                             "<item><number>2</number><name>Bank</name></item>"
                             "</items>";
    DOMBuilderFromBuffer builder(text, kSchema);
    std::string error;
    xercesc::DOMDocument *document = builder.Parse(error);
    ASSERT_NE(document, nullptr) << error;
    xercesc::DOMElement *root = document->getDocumentElement();

    CXMLUtilities::RemoveElements(nullptr, CTranscodedString("item"));
    CXMLUtilities::RemoveElements(root, nullptr);
    CXMLUtilities::RemoveElements(root, CTranscodedString("missing"));
    EXPECT_EQ(CountElements(document, "item"), 3u);

    CXMLUtilities::RemoveElements(root, CTranscodedString("name"));
    EXPECT_EQ(CountElements(document, "name"), 0u);
    EXPECT_EQ(CountElements(document, "number"), 3u);

    CXMLUtilities::RemoveElements(root, CTranscodedString("items"));
    EXPECT_EQ(document->getDocumentElement(), root);

    CXMLUtilities::RemoveElements(root, CTranscodedString("item"));
    EXPECT_EQ(CountElements(document, "item"), 0u);
    EXPECT_EQ(CountElements(document, "number"), 0u);
    EXPECT_FALSE(root->hasChildNodes());
}

// ---------------------------------------------------------------- writing

TEST(CXMLUtilities, WriteNodeUsesTheEncodingSetOnABuiltDocument) {
    const CXMLSession session;
    static const XMLCh kCore[] = {u'C', u'o', u'r', u'e', 0};
    xercesc::DOMImplementation *implementation =
        xercesc::DOMImplementationRegistry::getDOMImplementation(kCore);
    xercesc::DOMDocument *document =
        implementation->createDocument(nullptr, CTranscodedString("reply"), nullptr);
    CXMLUtilities::SetEncoding(document, "iso-8859-1");
    document->getDocumentElement()->setTextContent(CTranscodedString("H\xE4mta \x80"));

    const std::string written = CXMLUtilities::WriteNode(implementation, document);
    document->release();
    EXPECT_THAT(written, StartsWith("<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"no\" ?>"));
    // ISO-8859-1 has no euro sign: the writer escapes it as a character reference.
    EXPECT_THAT(written, HasSubstr("<reply>H\xE4mta &#x20AC;</reply>"));
}

TEST(CXMLUtilities, WriteNodeKeepsTheEncodingAParsedDocumentWasReadIn) {
    struct Case {
        std::string text;
        std::string declaration;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><items><item><number>1</number><name>K\xE4t</name>"
         "</item></items>",
         "encoding=\"ISO-8859-1\"", "<name>K\xE4t</name>"},
        {"<items><item><number>1</number><name>K\xC3\xA4t</name></item></items>", "encoding=\"UTF-8\"",
         "<name>K\xC3\xA4t</name>"},
    };
    for (const Case &c : cases) {
        DOMBuilderFromBuffer builder(c.text, kSchema);
        std::string error;
        xercesc::DOMDocument *document = builder.Parse(error);
        ASSERT_NE(document, nullptr) << error;
        const std::string written = CXMLUtilities::WriteNode(document->getImplementation(), document);
        EXPECT_THAT(written, HasSubstr(c.declaration)) << written;
        EXPECT_THAT(written, HasSubstr(c.name)) << written;
        // Pretty printing puts every element on a line of its own.
        EXPECT_THAT(written, HasSubstr("\n  <item>\n")) << written;
    }
}

// ---------------------------------------------------------------- text conversions

TEST(TextConversion, ConvertsWindows1252BothWays) {
    const CXMLSession session;
    const std::string narrow = "H\xE4mta \x80 \x9F\xFF";
    const CTranscodedString wide(narrow);
    const std::u16string expected = u"H\u00E4mta \u20AC \u0178\u00FF";
    EXPECT_EQ(std::u16string(wide.get()), expected);
    EXPECT_EQ(XmlToNarrow(wide), narrow);
    EXPECT_EQ(XmlToNarrow(u"\u4E00x"), "?x");
    EXPECT_EQ(XmlToNarrow(nullptr), "");
    EXPECT_EQ(std::u16string(CTranscodedString(static_cast<const char *>(nullptr)).get()), u"");
}

TEST(TextConversion, ConvertsFiftyMegabytesQuickly) {
    const CXMLSession session;
    std::string narrow(50u << 20, 'a');
    for (size_t i = 0; i < narrow.size(); i += 997)
        narrow[i] = (i % 2) ? '\xE4' : '\x80';
    const auto start = std::chrono::steady_clock::now();
    const CTranscodedString wide(narrow);
    const std::string back = XmlToNarrow(wide);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(back.size(), narrow.size());
    EXPECT_TRUE(back == narrow);
}

// The library's own parse decides what is a number; only the range is held to 32 bits, whatever
// width long has on the build.
TEST(TextConversion, ParseInt32ReadsWhatTheLibraryReadsWithinThirtyTwoBits) {
    const CXMLSession session;
    const std::pair<const char16_t *, int32_t> numbers[] = {{u"2147483647", 2147483647},
                                                            {u"-2147483648", INT32_MIN},
                                                            {u" \t+0042\r\n", 42},
                                                            {u"-0", 0},
                                                            {u"000000000002147483647", 2147483647}};
    for (const auto &[text, value] : numbers) {
        EXPECT_EQ(ParseInt32(text), value);
        EXPECT_EQ(ParseInt32(text), xercesc::XMLString::parseInt(text));
    }
    for (const char16_t *text : {u"", u" ", u"abc", u"1 2", u"+-1", u"12a", u"0x10", u"+", u"1.0"}) {
        EXPECT_THROW(xercesc::XMLString::parseInt(text), xercesc::NumberFormatException);
        EXPECT_THROW(ParseInt32(text), xercesc::NumberFormatException);
    }
    for (const char16_t *text :
         {u"2147483648", u"-2147483649", u" 4294970307 ", u"-4294964285", u"+99999999999999999999999"})
        EXPECT_THROW(ParseInt32(text), xercesc::NumberFormatException);
}
