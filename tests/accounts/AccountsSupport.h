// Helpers of the account tests: commands, fixtures, and the detail texts that errors leave in the log.
#pragma once

#include "Command.h"
#include "support/ReplyReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace nolkrilm::test {

// A test environment with the shipped data and logging at level 1, so every error's detail text
// reaches the log.
class LoggedEnvironment : public TestEnvironment {
public:
    LoggedEnvironment() { SetLogLevel(1); }
};

inline std::string AccountFixture(const std::string &name) {
    return ReadWholeFile(std::string(NOLKRILM_TEST_FIXTURES_DIR) + "/accounts/" + name);
}

inline CCommand NamedCommand(const std::string &name) {
    CCommand command;
    command.SetParameter("Namn", name);
    return command;
}

// A detail text as the log gives it back: the log keeps lines, so a final line feed is not seen.
inline std::string AsLogged(std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The text with the line of every source place ("src/common/X.cpp:123") replaced by N.
inline std::string WithoutLines(const std::string &text) {
    static const std::regex place("(src/common/[A-Za-z]+\\.cpp):[0-9]+");
    return std::regex_replace(text, place, "$1:N");
}

// The line of the first source place in text, or 0.
inline int PlaceLine(const std::string &text) {
    static const std::regex place("src/common/[A-Za-z]+\\.cpp:([0-9]+)");
    std::smatch match;
    return std::regex_search(text, match, place) ? std::stoi(match[1]) : 0;
}

// How often what occurs in text.
inline size_t Count(const std::string &text, const std::string &what) {
    size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

inline void ExpectErrorReply(const std::string &reply, const std::string &name, int code) {
    const Reply parsed = ReadReply(reply);
    EXPECT_EQ(parsed.Name(), name);
    EXPECT_EQ(parsed.Status(), "Fel");
    EXPECT_EQ(parsed.Code(), code);
}

} // namespace nolkrilm::test
