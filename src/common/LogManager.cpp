#include "LogManager.h"

#include "Text.h"
#include "Utilities.h"

#include <atomic>

namespace {

std::atomic<CLogManager *> g_instance{nullptr};
std::mutex g_creationLock;

} // namespace

CLogManager *CLogManager::GetInstance() {
    CLogManager *instance = g_instance.load(std::memory_order_acquire);
    if (instance)
        return instance;
    std::lock_guard<std::mutex> creation(g_creationLock);
    instance = g_instance.load(std::memory_order_relaxed);
    if (!instance) {
        // Never deleted: writers may log up to the very end of the process.
        instance = new CLogManager();
        g_instance.store(instance, std::memory_order_release);
    }
    return instance;
}

// The test suites run many tests in one process, each with a registry and a log folder of its own, and
// each expects the level read afresh and the counter at its start. This makes the next GetInstance
// create the instance anew. No header of the engine declares it (the tests declare it themselves) and
// the module exports only its entry points, so no host can reach it; it must not run while another
// thread may log.
void NolkRilmForgetLogManagerForTests() {
    std::lock_guard<std::mutex> creation(g_creationLock);
    delete g_instance.exchange(nullptr, std::memory_order_acq_rel);
}

CLogManager::CLogManager() : m_logLevel(0), m_sequence(0) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Grennvik\\NolkRilm", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    // Whatever the value's type: up to four bytes, little-endian, a shorter value filling the low end.
    BYTE data[4] = {0, 0, 0, 0};
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, "LogLevel", nullptr, nullptr, data, &size) == ERROR_SUCCESS)
        m_logLevel =
            static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                                 static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
    RegCloseKey(key);
}

CLogManager::~CLogManager() = default;

void CLogManager::Write(int32_t level, const std::string &text) {
    if (m_logLevel < level)
        return;
    std::lock_guard<std::mutex> entry(m_lock);
    // Closes the day's file on every way out of an entry, a failed allocation included.
    const CFileHandle file(OpenLogFile());
    if (!file)
        return;
    WriteEntry(file.Get(), level, text);
}

HANDLE CLogManager::OpenLogFile() {
    char folder[MAX_PATH] = "";
    if (FAILED(CUtilities::GetFolderPath(nullptr, CSIDL_APPDATA, nullptr, 0, folder)))
        return INVALID_HANDLE_VALUE;
    if (!PathAppendA(folder, NR_PATH_SEP "Nolk" NR_PATH_SEP))
        return INVALID_HANDLE_VALUE;
    m_folder = folder;
    std::string ignored;
    if (!CUtilities::CreateFolder(m_folder.c_str(), ignored))
        return INVALID_HANDLE_VALUE;

    SYSTEMTIME today;
    GetLocalTime(&today);
    const std::string name =
        FormatText("%sNolkRilm-%02u%02u%02u.log", m_folder.c_str(), today.wYear, today.wMonth, today.wDay);
    // No sharing: the entries of several processes must not interleave. A busy file loses the entry.
    CFileHandle file(
        CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || SetFilePointer(file.Get(), 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER)
        return INVALID_HANDLE_VALUE;
    return file.Release();
}

void CLogManager::WriteEntry(HANDLE file, int32_t level, const std::string &text) {
    if (file == INVALID_HANDLE_VALUE)
        return;
    ++m_sequence;
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::string prefix =
        FormatText("%02u%02u%02u.%03u %02u %05u: ", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                   static_cast<unsigned>(level), m_sequence);
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = prefix + text.substr(start, end - start) + '\n';
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        start = end + 1;
    }
}
