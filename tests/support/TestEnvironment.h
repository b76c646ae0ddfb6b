// A private world for one test: temporary folders for the common program-files folder (with a copy
// of the shipped data directory), the application-data folder and the registry stand-in, and the
// environment variables that point the engine at them. Everything is restored and removed at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nolkrilm::test {

class TestEnvironment {
public:
    // withData: copy the shipped data directory into place.
    explicit TestEnvironment(bool withData = true);
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

    const std::string &Root() const { return m_root; }            // the temporary folder, no trailing '/'
    const std::string &CommonFolder() const { return m_common; }  // $CommonProgramFiles
    const std::string &AppData() const { return m_appData; }      // $APPDATA
    const std::string &RegistryDir() const { return m_registry; } // $NOLKRILM_REGISTRY
    // <common>/Nolk Delade filer/Kopplingstabell/ (with the trailing separator, as the engine has it).
    std::string DataDir() const;
    // <appdata>/Nolk/ and the path of today's log file in it.
    std::string LogFolder() const;
    std::string TodayLogPath() const;

    // Writes "LogLevel"=dword:<level> under HKEY_CURRENT_USER\Software\Grennvik\NolkRilm.
    void SetLogLevel(uint32_t level) const;
    // Replaces (or with remove, deletes) one file of the data directory.
    void WriteDataFile(const std::string &name, const std::string &content) const;
    void RemoveDataFile(const std::string &name) const;

private:
    std::string m_root;
    std::string m_common;
    std::string m_appData;
    std::string m_registry;
    std::vector<std::pair<std::string, std::string>> m_savedEnvironment; // name, value ("\x01" = unset)
};

std::string ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, const std::string &content);
bool FileExists(const std::string &path);
// The shipped data directory of the source tree, with a trailing '/'.
std::string SourceDataDir();
// Splits a log file into its lines (without the line feeds).
std::vector<std::string> SplitLines(const std::string &text);

} // namespace nolkrilm::test
