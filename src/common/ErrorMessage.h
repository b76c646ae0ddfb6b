// The error record of a failed command and its reply document.
#pragma once

#include <cstdint>
#include <string>

class CErrorMessage {
public:
    // A null text is stored as an empty one.
    CErrorMessage(const char *commandName, int32_t code, const char *details);
    virtual ~CErrorMessage();

    // The error reply document; also writes the error to the log at level 1.
    std::string BuildReply();
    // The description of a code, which goes only to the log.
    std::string GetErrorText(int32_t code) const;

private:
    std::string m_commandName;
    std::string m_details;
    int32_t m_code;
};

// Replaces the whole reply with the error reply of (name, code, details) and returns false, the
// way every failing command-level operation ends.
bool ReplyWithError(std::string &reply, const std::string &commandName, int32_t code,
                    const std::string &details);
