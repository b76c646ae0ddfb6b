// "KopplaKonton" through the engine's entry for growing accounts documents, beside one validating
// parse of the largest document with the XML library alone: the mapping must stay linear and cost a
// small multiple of what reading the document costs anyway.
#include "CommandHandler.h"
#include "DOMHelpers.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// A private data directory: the shipped schemas with the mapping tests' base accounts and rules.
class DataDirectory {
public:
    DataDirectory() {
        std::string pattern = (fs::temp_directory_path() / "nolkrilm-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        m_root = pattern;
        m_dataDir = m_root + "/common/Nolk Delade filer/Kopplingstabell/";
        fs::create_directories(m_dataDir);
        for (const char *schema : {"command.xsd", "Accounting.xsd", "kopplingsdata.xsd"})
            fs::copy_file(fs::path(NOLKRILM_SOURCE_DATA_DIR) / schema, m_dataDir + schema);
        for (const char *file : {"baskonton.xml", "kopplingsdata.xml"})
            fs::copy_file(fs::path(NOLKRILM_MAPPING_FIXTURES_DIR) / file, m_dataDir + file);
        // No registry value: logging stays off, as it is on a client's machine by default.
        ::setenv("CommonProgramFiles", (m_root + "/common").c_str(), 1);
        ::setenv("APPDATA", (m_root + "/appdata").c_str(), 1);
        ::setenv("NOLKRILM_REGISTRY", (m_root + "/registry").c_str(), 1);
    }
    ~DataDirectory() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    const std::string &Path() const { return m_dataDir; }

private:
    std::string m_root;
    std::string m_dataDir;
};

const DataDirectory &Data() {
    static const DataDirectory data;
    return data;
}

// Accounts of every kind the mapping meets: plain, split, split without a credit account, no rule;
// each with an old base account to remove.
std::string AccountsDocument(int count) {
    static const char *const kIds[] = {"3011", "2650", "2610", "4010", "301150"};
    std::ostringstream text;
    text << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Accounting>\n"
            "  <Accounts chartOfAccountsType=\"BAS96\">\n";
    for (int i = 0; i < count; ++i)
        text << "    <Account><Id>" << kIds[i % 5] << "</Id><Name>Konto " << i
             << "</Name><BaseName>Gammal</BaseName><BaseId>1000</BaseId></Account>\n";
    text << "  </Accounts>\n</Accounting>\n";
    return text.str();
}

std::string MapCommand(const std::string &accounts) {
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<document version=\"1\">\n"
           "<field type=\"Kommando\"><parameter name=\"Namn\">KopplaKonton</parameter></field>\n"
           "<field type=\"Data\"><parameter name=\"Konton\"><![CDATA[" +
           accounts + "]]></parameter></field>\n</document>\n";
}

void MapAccounts(benchmark::State &state) {
    Data();
    const std::string command = MapCommand(AccountsDocument(static_cast<int>(state.range(0))));
    CCommandHandler handler;
    std::string reply;
    if (!handler.Execute(command.c_str(), reply)) {
        state.SkipWithError(reply.c_str());
        return;
    }
    for (auto _ : state) {
        handler.Execute(command.c_str(), reply);
        benchmark::DoNotOptimize(reply.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ValidatingParse(benchmark::State &state) {
    const std::string accounts = AccountsDocument(static_cast<int>(state.range(0)));
    const std::string schema = Data().Path() + "Accounting.xsd";
    for (auto _ : state) {
        DOMBuilderFromBuffer builder(accounts, schema);
        std::string error;
        if (!builder.Parse(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(MapAccounts)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ValidatingParse)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
