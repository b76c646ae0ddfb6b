// The process-wide diagnostic log: one file a day under the user's application-data folder, written
// at the level that the registry value "LogLevel" sets when the instance is created.
#pragma once

#include "platform/Win32.h"

#include <cstdint>
#include <mutex>
#include <string>

class CLogManager {
public:
    // Never null. Created on first use under a process-wide lock; never destroyed.
    static CLogManager *GetInstance();
    virtual ~CLogManager();

    // Appends the entry when m_logLevel >= level; an entry that cannot be written is lost silently.
    void Write(int32_t level, const std::string &text);

    // Writers test this before they build an entry's text.
    int32_t m_logLevel;

private:
    CLogManager();
    CLogManager(const CLogManager &) = delete;
    CLogManager &operator=(const CLogManager &) = delete;

    HANDLE OpenLogFile();
    void WriteEntry(HANDLE file, int32_t level, const std::string &text);

    uint16_t m_sequence;
    std::string m_folder;
    std::mutex m_lock;
};
