#include "Workload.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace nolkrilm::bench {

namespace {

const char kDataSubdirectory[] = "/common/Nolk Delade filer/Kopplingstabell/";
const char kRootVariable[] = "NOLKRILM_BENCH_ROOT";

std::string Parameter(const std::string &name, const std::string &value) {
    return "\t\t<parameter name=\"" + name + "\">" + value + "</parameter>\n";
}

std::string Command(const std::string &kommando, const std::string &data = "") {
    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<document version=\"1\">\n"
                       "\t<field type=\"Kommando\">\n" +
                       kommando + "\t</field>\n";
    if (!data.empty())
        text += "\t<field type=\"Data\">\n" + data + "\t</field>\n";
    return text + "</document>\n";
}

// The CDATA section follows the start tag directly: only the parameter's first child counts.
std::string CDataParameter(const std::string &name, const std::string &document) {
    return "\t\t<parameter name=\"" + name + "\"><![CDATA[" + document + "]]></parameter>\n";
}

// Removes the temporary folder when the process that made it ends.
class DataDirectory {
public:
    DataDirectory();
    ~DataDirectory();
    DataDirectory(const DataDirectory &) = delete;
    DataDirectory &operator=(const DataDirectory &) = delete;

    const std::string &Path() const { return m_dataDir; }

private:
    std::string m_root;
    std::string m_dataDir;
};

// The account numbers of the shipped chart "AB.KP.xml".
std::vector<std::string> ChartAccountNumbers() {
    const std::string chart = ReadWholeFile(DataDirectoryPath() + "AB.KP.xml");
    std::vector<std::string> numbers;
    for (size_t at = chart.find("<Id>"); at != std::string::npos; at = chart.find("<Id>", at)) {
        at += 4;
        numbers.push_back(chart.substr(at, chart.find('<', at) - at));
    }
    if (numbers.empty())
        throw std::runtime_error("the shipped chart holds no account numbers");
    return numbers;
}

} // namespace

DataDirectory::DataDirectory() {
    std::string pattern = (fs::temp_directory_path() / "nolkrilm-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_root = pattern;
    m_dataDir = m_root + kDataSubdirectory;
    fs::create_directories(m_dataDir);
    fs::create_directories(m_root + "/appdata");
    fs::create_directories(m_root + "/registry");
    for (const auto &entry : fs::directory_iterator(NOLKRILM_SOURCE_DATA_DIR))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), m_dataDir + entry.path().filename().string());
    ::setenv("CommonProgramFiles", (m_root + "/common").c_str(), 1);
    ::setenv("APPDATA", (m_root + "/appdata").c_str(), 1);
    ::setenv("NOLKRILM_REGISTRY", (m_root + "/registry").c_str(), 1);
    ::setenv(kRootVariable, m_root.c_str(), 1);
}

DataDirectory::~DataDirectory() {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

const std::string &DataDirectoryPath() {
    static const std::string path = [] {
        if (const char *root = std::getenv(kRootVariable))
            return std::string(root) + kDataSubdirectory;
        static const DataDirectory data;
        return data.Path();
    }();
    return path;
}

std::string ScratchPath(const std::string &name) {
    const std::string &data = DataDirectoryPath();
    return data.substr(0, data.size() - (sizeof kDataSubdirectory - 1)) + "/" + name;
}

std::string AccountsDocument(int count) {
    static const std::vector<std::string> numbers = ChartAccountNumbers();
    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Accounting>\n"
                       "  <Accounts chartOfAccountsType=\"BAS96\">\n";
    text.reserve(text.size() + static_cast<size_t>(count) * 120);
    char line[256];
    for (int i = 0; i < count; ++i) {
        std::string number = numbers[static_cast<size_t>(i) % numbers.size()];
        if (i % 5 == 3)
            number += std::to_string(i % 10);
        else if (i % 5 == 4)
            number += std::to_string(10 + i % 90);
        const char *name = i % 7 == 0 ? "F\xF6rs\xE4ljning" : "Konto";
        std::snprintf(line, sizeof line, "    <Account><Id>%s</Id><Name>%s %d</Name>", number.c_str(), name,
                      i);
        text += line;
        if (i % 3 == 0)
            text += "<BaseName>Tidigare konto</BaseName><BaseId>1000</BaseId>";
        text += "</Account>\n";
    }
    return text + "  </Accounts>\n</Accounting>\n";
}

std::string VersionCommand() {
    return Command(Parameter("Namn", "H\xE4mtaVersion"));
}

std::string BaseAccountsCommand() {
    return Command(Parameter("Namn", "H\xE4mtaBaskonton"));
}

std::string ChartCommand(const std::string &chartType) {
    return Command(Parameter("Namn", "H\xE4mtaKontoplan") + Parameter("Kontoplanstyp", chartType));
}

std::string MapCommand(const std::string &accounts) {
    return Command(Parameter("Namn", "KopplaKonton"), CDataParameter("Konton", accounts));
}

std::string LoadTableCommand(const std::string &path) {
    return Command(Parameter("Namn", "LaddaKopplingstabell") + Parameter("Filnamn", path));
}

std::string SaveTableCommand(const std::string &path, const std::string &table) {
    return Command(Parameter("Namn", "SparaKopplingstabell") + Parameter("Filnamn", path),
                   CDataParameter("Kopplingstabell", table));
}

namespace {

std::string Repeat(const std::string &text, int count) {
    std::string result;
    result.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

std::string ClientAttributes(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " c:a" + std::to_string(i) + "=\"\"";
    return text;
}

const char kClientNamespace[] = " xmlns:c=\"urn:example:client\"";

} // namespace

std::string EmptyFieldsCommand(int count) {
    std::string text = VersionCommand();
    return text.insert(text.rfind("</document>"), Repeat("<field/>", count));
}

std::string ParametersCommand(int count) {
    std::string parameters = Parameter("Namn", "H\xE4mtaVersion");
    for (int i = 0; i < count; ++i)
        parameters += Parameter("p" + std::to_string(i), "v");
    return Command(parameters);
}

std::string AttributesCommand(int count) {
    std::string text = VersionCommand();
    return text.insert(text.find("<document") + 9, kClientNamespace + ClientAttributes(count));
}

std::string AttributesAccountsDocument(int count) {
    return std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Accounting") + kClientNamespace +
           ClientAttributes(count) +
           "><Accounts chartOfAccountsType=\"BAS96\"><Account><Id>1910</Id><Name>Kassa</Name></Account>"
           "</Accounts></Accounting>\n";
}

// The client's namespace is the default one inside the account's own content, so that each empty
// element takes four bytes.
std::string WrappedAccountsDocument(int levels, int count) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Accounting><Accounts "
           "chartOfAccountsType=\"BAS96\">"
           "<Account><Id>1910</Id><Name>Kassa</Name><w xmlns=\"urn:example:client\">" +
           Repeat("<w>", levels - 1) + Repeat("<e/>", count) + Repeat("</w>", levels) +
           "</Account></Accounts></Accounting>\n";
}

std::string RegistryWithValues(int count) {
    std::string text =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Grennvik\\NolkRilm]\n";
    for (int i = 0; i < count; ++i)
        text += "\"Value" + std::to_string(i) + "\"=\"x\"\n";
    // Logging stays off, as in every other measurement.
    return text + "\"LogLevel\"=dword:00000000\n";
}

std::string UserRegistryPath() {
    return ScratchPath("registry/HKEY_CURRENT_USER.reg");
}

std::string ReplyData(const std::string &reply) {
    const size_t begin = reply.find("<![CDATA[");
    const size_t end = reply.rfind("]]>");
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        throw std::runtime_error("the reply carries no data");
    return reply.substr(begin + 9, end - begin - 9);
}

std::string ReadWholeFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string &path, const std::string &content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

} // namespace nolkrilm::bench
