// Documents from a client that try to make the engine read a file it was not asked to read, validate
// against a schema of the client's choosing, or spend unbounded time and memory. Each is sent
// through Execute, in every place a client's document reaches a parser: the command itself, the
// accounts of "KopplaKonton", the table of "SparaKopplingstabell" and the file of
// "LaddaKopplingstabell".
#include "RobustnessSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nolkrilm::test;
using testing::HasSubstr;
using testing::Not;

namespace {

const char kVersionName[] = "H\xE4mtaVersion";

// Every entry of every level reaches the log, so a secret that leaked into any of them would be seen.
struct LoggedEnvironment : TestEnvironment {
    LoggedEnvironment() { SetLogLevel(3); }
    std::string Log() const { return FileExists(TodayLogPath()) ? ReadWholeFile(TodayLogPath()) : ""; }
    std::string TablePath() const { return Root() + "/table.xml"; }
};

// A client's accounts document: one account of the shipped chart type, with extra content after its
// name (where the schema lets a client keep elements of its own namespace) and a prologue.
std::string Accounts(const std::string &prologue, const std::string &rootAttributes, const std::string &extra,
                     const std::string &name = "Kassa") {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + prologue +
           "<Accounting xmlns:c=\"urn:example:client\"" + rootAttributes +
           "><Accounts chartOfAccountsType=\"BAS96\"><Account><Id>1910</Id><Name>" + name + "</Name>" +
           extra + "</Account></Accounts></Accounting>\n";
}

std::string MapCommand(const std::string &accounts) {
    return CommandDocument({{"Namn", "KopplaKonton"}}, {{"Konton", accounts}});
}

// A version command with a prologue, attributes on its root and content after its field.
std::string VersionCommand(const std::string &prologue, const std::string &rootAttributes = "",
                           const std::string &extra = "", const std::string &name = kVersionName) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + prologue + "<document version=\"1\"" +
           rootAttributes + "><field type=\"Kommando\"><parameter name=\"Namn\">" + name +
           "</parameter></field>" + extra + "</document>\n";
}

const char kSchemaInstance[] = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// One hostile document and what the engine must answer: the command to send, or a file to load.
struct HostileCase {
    const char *what;
    std::string command;
    std::string fileContent; // written to the table path before the command, when not empty
    std::string status;      // "OK" or "Fel"
    int code;                // when "Fel"
    std::string name;        // the "Namn" of the reply
};

void ExpectReply(const std::string &text, const HostileCase &c) {
    ASSERT_TRUE(IsValidReply(text)) << text;
    const Reply reply = ReadReply(text);
    EXPECT_EQ(reply.Status(), c.status) << text;
    if (c.status == "Fel") {
        EXPECT_EQ(reply.Code(), c.code) << text;
    }
    EXPECT_EQ(reply.Name(), c.name);
}

// Builds a billion-laughs document type: ten levels, each entity ten references to the one below.
std::string EntityBomb(const std::string &root) {
    std::string doctype = "<!DOCTYPE " + root + " [\n<!ENTITY l0 \"lol\">\n";
    for (int level = 1; level < 10; ++level) {
        doctype += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            doctype += "&l" + std::to_string(level - 1) + ";";
        doctype += "\">\n";
    }
    return doctype + "]>\n";
}

} // namespace

TEST(HostileDocument, ExternalEntityNamingASecretIsNeverRead) {
    LoggedEnvironment environment;
    const std::string secret = "SECRET-7d1e-NEVER-IN-A-REPLY";
    const std::string secretPath = environment.Root() + "/secret.txt";
    WriteWholeFile(secretPath, secret);
    const std::string entity = "<!DOCTYPE %s [<!ENTITY s SYSTEM \"file://" + secretPath + "\">]>\n";
    auto doctype = [&](const char *root) { return FormatText(entity.c_str(), root); };

    const std::vector<HostileCase> cases = {
        {"entity as the command's name", VersionCommand(doctype("document"), "", "", "&s;"), "", "Fel", 1,
         ""},
        {"entity by plain path",
         VersionCommand("<!DOCTYPE document [<!ENTITY s SYSTEM \"" + secretPath + "\">]>\n", "", "",
                        "H\xE4mta&s;"),
         "", "Fel", 1, ""},
        {"parameter entity",
         VersionCommand("<!DOCTYPE document [<!ENTITY % p SYSTEM \"" + secretPath + "\"> %p;]>\n"), "", "Fel",
         1, ""},
        {"entity in the accounts", MapCommand(Accounts(doctype("Accounting"), "", "", "&s;")), "", "Fel", 3,
         "KopplaKonton"},
        {"entity in a table to save",
         SaveCommand(environment.TablePath(), Accounts(doctype("Accounting"), "", "", "&s;")), "", "Fel", 3,
         "SparaKopplingstabell"},
        {"entity in a table to load", LoadCommand(environment.TablePath()),
         Accounts(doctype("Accounting"), "", "", "&s;"), "Fel", 5, "LaddaKopplingstabell"},
        // An inclusion is content of the client's own namespace to the schema; it is passed through.
        {"inclusion in the accounts",
         MapCommand(Accounts("", " xmlns:xi=\"http://www.w3.org/2001/XInclude\"",
                             "<xi:include href=\"" + secretPath + "\" parse=\"text\"/>")),
         "", "OK", 0, "KopplaKonton"},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(environment.TablePath());
        if (!c.fileContent.empty())
            WriteWholeFile(environment.TablePath(), c.fileContent);
        OpenProbe probe(secretPath);
        ASSERT_TRUE(probe.Watching());

        const std::string reply = Execute(c.command.c_str());

        ExpectReply(reply, c);
        EXPECT_THAT(reply, Not(HasSubstr(secret)));
        EXPECT_FALSE(probe.Touched()) << "the secret's file was opened";
        EXPECT_EQ(FileExists(environment.TablePath()), !c.fileContent.empty()) << "a table was written";
    }
    const std::string log = environment.Log();
    EXPECT_THAT(log, HasSubstr("Received command \"KopplaKonton\" with content:"));
    EXPECT_THAT(log, Not(HasSubstr(secret)));
}

// The data directory's schema decides, whatever schema or document type a document names: each of
// these documents would pass the one it names, and fails the engine's own.
TEST(HostileDocument, SchemaOrDocumentTypeNamedByTheDocumentIsNeverLoaded) {
    LoggedEnvironment environment;
    const std::string anything = RobustnessFixture("anything.xsd");
    const std::string noNamespace =
        kSchemaInstance + std::string(" xsi:noNamespaceSchemaLocation=\"") + anything + "\"";
    const std::string foreign = "<c:extra xmlns:c=\"urn:example:client\"/>";
    const std::string refusedAccount = "<Unknown/>";

    const std::vector<HostileCase> cases = {
        {"external document type",
         VersionCommand("<!DOCTYPE document SYSTEM \"" + RobustnessFixture("anything.dtd") + "\">\n"), "",
         "Fel", 1, ""},
        {"no-namespace schema location", VersionCommand("", noNamespace, foreign), "", "Fel", 1, ""},
        {"schema location with its namespace",
         VersionCommand(
             "",
             std::string(kSchemaInstance) +
                 " xmlns=\"urn:nolkrilm:test:anything\" xsi:schemaLocation=\"urn:nolkrilm:test:anything " +
                 RobustnessFixture("anything-ns.xsd") + "\""),
         "", "Fel", 1, ""},
        // The attribute itself is allowed: the command is valid against the engine's schema and runs.
        {"schema location on a valid command", VersionCommand("", noNamespace), "", "OK", 0, kVersionName},
        {"schema location in the accounts", MapCommand(Accounts("", noNamespace, refusedAccount)), "", "Fel",
         3, "KopplaKonton"},
        {"schema location in a table to save",
         SaveCommand(environment.TablePath(), Accounts("", noNamespace, refusedAccount)), "", "Fel", 3,
         "SparaKopplingstabell"},
        {"schema location in a table to load", LoadCommand(environment.TablePath()),
         Accounts("", noNamespace, refusedAccount), "Fel", 5, "LaddaKopplingstabell"},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(environment.TablePath());
        if (!c.fileContent.empty())
            WriteWholeFile(environment.TablePath(), c.fileContent);
        OpenProbe probe(RobustnessFixture(""));
        ASSERT_TRUE(probe.Watching());

        ExpectReply(Execute(c.command.c_str()), c);

        EXPECT_FALSE(probe.Touched()) << "a schema or document type the document names was opened";
        EXPECT_EQ(FileExists(environment.TablePath()), !c.fileContent.empty()) << "a table was written";
    }
}

// Fully expanded, the entity would be three thousand million characters.
TEST(HostileDocument, EntityExpansionIsRefusedInBoundedTimeAndMemory) {
    LoggedEnvironment environment;
    const std::vector<HostileCase> cases = {
        {"in the command", VersionCommand(EntityBomb("document"), "", "", "&l9;"), "", "Fel", 1, ""},
        {"in the accounts", MapCommand(Accounts(EntityBomb("Accounting"), "", "", "&l9;")), "", "Fel", 3,
         "KopplaKonton"},
        {"in a table to save",
         SaveCommand(environment.TablePath(), Accounts(EntityBomb("Accounting"), "", "", "&l9;")), "", "Fel",
         3, "SparaKopplingstabell"},
        {"in a table to load", LoadCommand(environment.TablePath()),
         Accounts(EntityBomb("Accounting"), "", "", "&l9;"), "Fel", 5, "LaddaKopplingstabell"},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(environment.TablePath());
        if (!c.fileContent.empty())
            WriteWholeFile(environment.TablePath(), c.fileContent);

        const ChildOutcome outcome = RunInChild([&] { return Execute(c.command.c_str()); }, 30, 512);

        ASSERT_TRUE(outcome.finished) << "overran: " << outcome.overran << ", signal " << outcome.signal
                                      << ", " << outcome.seconds << " s, " << outcome.peakGrowthKb << " kB";
        ExpectReply(outcome.output, c);
        EXPECT_LT(outcome.seconds, 5.0);
        EXPECT_LT(outcome.peakGrowthKb, 64 * 1024);
    }
}

// Fifty megabytes of the client's own content inside one account: the whole road, from the parse of the
// command through the mapping, the writing, both validations and the success reply, carries it.
TEST(HostileDocument, FiftyMegabyteAccountsDocumentGetsItsReply) {
    LoggedEnvironment environment;
    const std::string content = "<c:notes>" + std::string(50u << 20, 'x') + "</c:notes>";
    const std::string command = MapCommand(Accounts("", "", content));

    const ChildOutcome outcome = RunInChild([&] { return Execute(command.c_str()); }, 120, 6144);

    ASSERT_TRUE(outcome.finished) << "overran: " << outcome.overran << ", signal " << outcome.signal;
    const Reply reply = ReadReply(outcome.output);
    EXPECT_EQ(reply.Status(), "OK");
    const std::string accounts = reply.Value("Data", "Konton");
    EXPECT_THAT(accounts, HasSubstr(content));
    EXPECT_THAT(accounts, HasSubstr("<BaseId>1910</BaseId>"));
}

// A hundred thousand nested elements, where each kind of client document lets a client put elements
// of its own. The parser looks every element's prefix up through all the elements that enclose it,
// and the writer descends and indents once per level, so a nesting this deep would cost seconds to
// parse and gigabytes to write: it is refused as the parse's message, before either cost is paid. A
// table as deep as the bound allows is still stored.
TEST(HostileDocument, ElementsNestedAHundredThousandDeepAreRefusedQuickly) {
    LoggedEnvironment environment;
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<c:n>";
        for (int i = 0; i < depth; ++i)
            text += "</c:n>";
        return text;
    };
    const std::string deep = nested(100000);
    const std::string field = "<field type=\"Egen\" xmlns:c=\"urn:example:client\"><parameter name=\"x\">" +
                              deep + "</parameter></field>";
    // Below the account come its three enclosing elements.
    const int kLimit = 16 - 3;
    std::string siblings;
    for (int i = 0; i < 1000; ++i)
        siblings += "<c:e/><c:f>x</c:f>";

    const std::vector<HostileCase> cases = {
        {"in the command", VersionCommand("", "", field), "", "Fel", 1, ""},
        {"in the accounts", MapCommand(Accounts("", "", deep)), "", "Fel", 3, "KopplaKonton"},
        {"in a table to save", SaveCommand(environment.TablePath(), Accounts("", "", deep)), "", "Fel", 3,
         "SparaKopplingstabell"},
        {"in a table to load", LoadCommand(environment.TablePath()), Accounts("", "", deep), "Fel", 5,
         "LaddaKopplingstabell"},
        {"one beyond the bound", SaveCommand(environment.TablePath(), Accounts("", "", nested(kLimit + 1))),
         "", "Fel", 3, "SparaKopplingstabell"},
        {"at the bound", SaveCommand(environment.TablePath(), Accounts("", "", nested(kLimit))), "", "OK", 0,
         "SparaKopplingstabell"},
        // Elements that end, empty or not, no longer count.
        {"at the bound after many elements",
         SaveCommand(environment.TablePath(), Accounts("", "", siblings + nested(kLimit))), "", "OK", 0,
         "SparaKopplingstabell"},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(environment.TablePath());
        if (!c.fileContent.empty())
            WriteWholeFile(environment.TablePath(), c.fileContent);

        const ChildOutcome outcome = RunInChild([&] { return Execute(c.command.c_str()); }, 20, 1024);

        ASSERT_TRUE(outcome.finished) << "overran: " << outcome.overran << ", signal " << outcome.signal
                                      << ", " << outcome.peakGrowthKb << " kB";
        ExpectReply(outcome.output, c);
        EXPECT_LT(outcome.seconds, 2.0);
        EXPECT_EQ(FileExists(environment.TablePath()), c.status == "OK" || !c.fileContent.empty())
            << "a table was written, or none";
    }
    EXPECT_THAT(environment.Log(), HasSubstr("Element 'c:n' is nested more than 16 deep."));
}

// Shapes that once cost time growing with the square of their size, or memory far out of proportion
// to it: many empty fields or many parameters in a command, many attributes on one element, many
// values under the registry key that every command reads, and an account whose own content wraps many
// empty elements in as many levels as it may. For a command of S bytes each must end in seconds, with
// its peak memory grown by at most 200 * S + 64 MB and a reply of at most 20 * S + 1 MB.
TEST(HostileDocument, CostStaysInProportionToWhatWasSent) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's checks slow every access, and its shadow and quarantine hold several times what
    // each allocation asks for.
    const double kSlowdown = 4;
#else
    const double kSlowdown = 1;
#endif
    LoggedEnvironment environment;
    auto repeat = [](const std::string &text, int count) {
        std::string result;
        result.reserve(text.size() * static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            result += text;
        return result;
    };
    auto attributes = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += " c:a" + std::to_string(i) + "=\"\"";
        return text;
    };
    // Below the account come its three enclosing elements; the client's namespace is the default one
    // in here, so an element costs four bytes.
    auto wrapped = [&](int levels, int elements) {
        return "<w xmlns=\"urn:example:client\">" + repeat("<w>", levels - 1) + repeat("<e/>", elements) +
               repeat("</w>", levels);
    };
    std::vector<std::pair<std::string, std::string>> parameters = {{"Namn", kVersionName}};
    for (int i = 0; i < 20000; ++i)
        parameters.emplace_back("p" + std::to_string(i), "v");
    std::string registry = "Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_CURRENT_USER\\Software\\Grennvik\\NolkRilm]\n";
    for (int i = 0; i < 20000; ++i)
        registry += "\"Value" + std::to_string(i) + "\"=\"x\"\n";
    registry += "\"LogLevel\"=dword:00000001\n";

    struct CostCase {
        const char *what;
        std::string command;
        std::string registry; // the user's registry file during the command, when not empty
        std::string status;
        int code;
        std::string name;
        std::string details; // of the logged error
    };
    const char kTooManyAttributes[] = "has more than 64 attributes.";
    const std::vector<CostCase> cases = {
        {"40,000 empty fields", VersionCommand("", "", repeat("<field/>", 40000)), "", "OK", 0, kVersionName,
         ""},
        {"20,000 parameters", CommandDocument(parameters), "", "OK", 0, kVersionName, ""},
        {"100,000 attributes on the command's root",
         VersionCommand("", " xmlns:c=\"urn:example:client\"" + attributes(100000)), "", "Fel", 1, "",
         std::string("Element 'document' ") + kTooManyAttributes},
        {"100,000 attributes on the accounts' root", MapCommand(Accounts("", attributes(100000), "")), "",
         "Fel", 3, "KopplaKonton", std::string("Element 'Accounting' ") + kTooManyAttributes},
        // The namespace declaration is one of them.
        {"attributes at the bound", MapCommand(Accounts("", attributes(63), "")), "", "OK", 0, "KopplaKonton",
         ""},
        {"one attribute beyond the bound", MapCommand(Accounts("", attributes(64), "")), "", "Fel", 3,
         "KopplaKonton", std::string("Element 'Accounting' ") + kTooManyAttributes},
        {"20,000 values under the product's key", VersionCommand(""), registry, "OK", 0, kVersionName, ""},
        {"250 levels around 250,000 empty elements", MapCommand(Accounts("", "", wrapped(250, 250000))), "",
         "Fel", 3, "KopplaKonton", "Element 'w' is nested more than 16 deep."},
        {"12 levels around 250,000 empty elements", MapCommand(Accounts("", "", wrapped(12, 250000))), "",
         "OK", 0, "KopplaKonton", ""},
    };
    for (const CostCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Errors and their details only: the log of a command's whole text would measure the log.
        if (!c.registry.empty())
            WriteWholeFile(environment.RegistryDir() + "/HKEY_CURRENT_USER.reg", c.registry);
        else
            environment.SetLogLevel(1);
        std::filesystem::remove(environment.TodayLogPath());

        const ChildOutcome outcome = RunInChild([&] { return Execute(c.command.c_str()); }, 60, 4096);

        ASSERT_TRUE(outcome.finished) << "overran: " << outcome.overran << ", signal " << outcome.signal
                                      << ", " << outcome.seconds << " s, " << outcome.peakGrowthKb << " kB";
        ExpectReply(outcome.output, {c.what, c.command, "", c.status, c.code, c.name});
        const double size = static_cast<double>(c.command.size());
        EXPECT_LT(outcome.seconds, 5.0 * kSlowdown);
        EXPECT_LT(outcome.peakGrowthKb * 1024.0, (200 * size + 64 * 1048576.0) * kSlowdown)
            << outcome.peakGrowthKb << " kB for " << size << " bytes";
        EXPECT_LE(outcome.output.size(), 20 * size + 1048576);
        if (!c.details.empty()) {
            EXPECT_THAT(environment.Log(), HasSubstr(c.details));
        }
    }
}
