#include "support/TestEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// The engine's hook for tests (src/common/LogManager.cpp): the log level is read once per process, and
// every environment starts with it unread.
void NolkRilmForgetLogManagerForTests();

namespace nolkrilm::test {

namespace {
const char *const kUnset = "\x01";

void SetVariable(const char *name, const std::string &value) {
    ::setenv(name, value.c_str(), 1);
}
} // namespace

TestEnvironment::TestEnvironment(bool withData) {
    NolkRilmForgetLogManagerForTests();
    std::string pattern = (fs::temp_directory_path() / "nolkrilm-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_root = pattern;
    m_common = m_root + "/common";
    m_appData = m_root + "/appdata";
    m_registry = m_root + "/registry";
    fs::create_directories(m_common);
    fs::create_directories(m_appData);
    fs::create_directories(m_registry);

    for (const char *name : {"CommonProgramFiles", "APPDATA", "NOLKRILM_REGISTRY"}) {
        const char *old = std::getenv(name);
        m_savedEnvironment.emplace_back(name, old ? old : kUnset);
    }
    SetVariable("CommonProgramFiles", m_common);
    SetVariable("APPDATA", m_appData);
    SetVariable("NOLKRILM_REGISTRY", m_registry);

    fs::create_directories(DataDir());
    if (withData) {
        for (const auto &entry : fs::directory_iterator(NOLKRILM_SOURCE_DATA_DIR))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), DataDir() + entry.path().filename().string(),
                              fs::copy_options::overwrite_existing);
    }
}

TestEnvironment::~TestEnvironment() {
    NolkRilmForgetLogManagerForTests();
    for (const auto &[name, value] : m_savedEnvironment) {
        if (value == kUnset)
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so the tree can go.
    for (auto it = fs::recursive_directory_iterator(m_root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_root, ignored);
}

std::string TestEnvironment::DataDir() const {
    return m_common + "/Nolk Delade filer/Kopplingstabell/";
}

std::string TestEnvironment::LogFolder() const {
    return m_appData + "/Nolk/";
}

std::string TestEnvironment::TodayLogPath() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[64];
    std::snprintf(name, sizeof name, "NolkRilm-%04d%02d%02d.log", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return LogFolder() + name;
}

void TestEnvironment::SetLogLevel(uint32_t level) const {
    char value[16];
    std::snprintf(value, sizeof value, "%08x", level);
    WriteWholeFile(m_registry + "/HKEY_CURRENT_USER.reg",
                   std::string("Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Grennvik\\NolkRilm]\n"
                               "\"LogLevel\"=dword:") +
                       value + "\n");
}

void TestEnvironment::WriteDataFile(const std::string &name, const std::string &content) const {
    WriteWholeFile(DataDir() + name, content);
}

void TestEnvironment::RemoveDataFile(const std::string &name) const {
    fs::remove(DataDir() + name);
}

std::string ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteWholeFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << content;
}

bool FileExists(const std::string &path) {
    return fs::exists(path);
}

std::string SourceDataDir() {
    return std::string(NOLKRILM_SOURCE_DATA_DIR) + "/";
}

std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace nolkrilm::test
