/*
 * Checks the logger CLogManager from outside, by writing entries and reading the day's file back
 * from disk. A test builds its TestEnvironment and puts the level into the registry file before it
 * first asks for the logger, because the level is read only once. ReadLog turns the file into Line
 * records, which Texts and LineIs reduce to what a test compares. Expected counter values start
 * from 1, so these tests need a logger that no earlier test has written to. Work that might block,
 * or that needs a file held by another process, runs in a ChildProcess.
 */
#include "LogManager.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using nolkrilm::test::ChildProcess;
using nolkrilm::test::FileExists;
using nolkrilm::test::ReadWholeFile;
using nolkrilm::test::SplitLines;
using nolkrilm::test::TestEnvironment;
using nolkrilm::test::WriteWholeFile;
using testing::ElementsAre;

namespace {

struct Line {
    // Kept whole, so that one comparison covers time, level and counter together.
    std::string prefix;
    int level;
    int counter;
    std::string text;
};

// Every line of today's file, split into its 21-character prefix and its text.
std::vector<Line> ReadLog(const TestEnvironment &environment) {
    // No file gives no lines, which lets tests treat "nothing was logged" as an empty list.
    std::vector<Line> lines;
    if (!FileExists(environment.TodayLogPath()))
        return lines;
    // For example, "235959.123 02 00001: " is level 2, counter 1. The widths add up to 21: ten for
    // the time, two for the level, five for the counter and four for separators.
    static const std::regex prefix(
        "([01][0-9]|2[0-3])[0-5][0-9][0-5][0-9]\\.[0-9]{3} ([0-9]{2}) ([0-9]{5}): ");
    for (const std::string &line : SplitLines(ReadWholeFile(environment.TodayLogPath()))) {
        std::smatch match;
        const std::string head = line.substr(0, 21);
        // A line shorter than 21 characters gives a shorter head and fails here too, so the
        // substr(21) below stays within the line.
        if (!std::regex_match(head, match, prefix)) {
            // Fails the test without ending it, so the remaining lines are still returned and show
            // up in the report.
            ADD_FAILURE() << "malformed line: " << line;
            continue;
        }
        // Group 1 is the hour's alternation, so level and counter are groups 2 and 3.
        lines.push_back({head, std::stoi(match[2]), std::stoi(match[3]), line.substr(21)});
    }
    return lines;
}

// GoogleTest finds this by argument lookup when it reports a mismatch. PrintToString escapes
// control characters, so a stray carriage return can be seen.
void PrintTo(const Line &line, std::ostream *out) {
    *out << "line " << line.counter << " " << testing::PrintToString(line.text);
}

// A line whose counter value and text match.
template <class Counter> auto LineIs(Counter counter, const std::string &text) {
    // The counter may be a number or a matcher; testing::_ accepts whatever value the line has.
    return testing::AllOf(testing::Field("counter", &Line::counter, counter),
                          testing::Field("text", &Line::text, text));
}

std::vector<std::string> Texts(const std::vector<Line> &lines) {
    std::vector<std::string> texts;
    for (const Line &line : lines)
        texts.push_back(line.text);
    return texts;
}

// Replaces the whole registry file. The value is a raw line in the file's syntax, so a case can
// store the level under any type and length.
void WriteRegistry(const TestEnvironment &environment, const std::string &value) {
    WriteWholeFile(
        environment.RegistryDir() + "/HKEY_CURRENT_USER.reg",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Grennvik\\NolkRilm]\n" +
            value + "\n");
}

} // namespace

// ---------------------------------------------------------------- the configured level

struct LevelCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    const char *value; // the line of "LogLevel" in the registry file, or null for none
    int32_t level;
};

class LogLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(LogLevel, IsReadOnceFromTheRegistryAndDecidesWhatIsWritten) {
    TestEnvironment environment(false);
    if (GetParam().value)
        WriteRegistry(environment, GetParam().value);

    CLogManager *log = CLogManager::GetInstance();
    EXPECT_EQ(log, CLogManager::GetInstance());
    EXPECT_EQ(log->m_logLevel, GetParam().level);
    for (int32_t level = 1; level <= 3; ++level)
        log->Write(level, "entry " + std::to_string(level));

    std::vector<std::string> expected;
    // An entry is written when its level is not above the configured one. Level 2 gives entries 1
    // and 2; level 5 is capped at 3 because no higher entry was written; a negative level gives
    // none.
    for (int32_t level = 1; level <= std::min(GetParam().level, 3); ++level)
        expected.push_back("entry " + std::to_string(level));
    EXPECT_EQ(Texts(ReadLog(environment)), expected);
    // When logging is off, not even the folder may appear.
    if (GetParam().level <= 0) {
        EXPECT_FALSE(FileExists(environment.LogFolder()));
    }
}

// The stored bytes count, not their type: the text "2" gives 0x32, the character's code, and dword
// 80000000 turns negative as a signed number. Five bytes do not fit into the four-byte number, so
// the level stays 0 although the first byte is 3.
INSTANTIATE_TEST_SUITE_P(
    Registry, LogLevel,
    testing::Values(LevelCase{"Missing", nullptr, 0}, LevelCase{"Zero", "\"LogLevel\"=dword:00000000", 0},
                    LevelCase{"Two", "\"LogLevel\"=dword:00000002", 2},
                    LevelCase{"Five", "\"LogLevel\"=dword:00000005", 5},
                    LevelCase{"TopBitSet", "\"LogLevel\"=dword:80000000", INT32_MIN},
                    LevelCase{"LongerThanFourBytes", "\"LogLevel\"=hex:03,00,00,00,00", 0},
                    // Fewer bytes fill the number from its low end.
                    LevelCase{"OneByte", "\"LogLevel\"=hex:02", 2},
                    LevelCase{"FourBytesOfAnyType", "\"LogLevel\"=hex:01,00,00,00", 1},
                    LevelCase{"StringBytes", "\"LogLevel\"=\"2\"", 0x32}),
    [](const testing::TestParamInfo<LevelCase> &info) { return std::string(info.param.name); });

// The value sits in the parent key, from where it must not be picked up.
TEST(LogLevelKey, MissingKeyLogsNothing) {
    TestEnvironment environment(false);
    WriteWholeFile(environment.RegistryDir() + "/HKEY_CURRENT_USER.reg",
                   "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Grennvik]\n"
                   "\"LogLevel\"=dword:00000003\n");
    CLogManager::GetInstance()->Write(1, "nothing");
    EXPECT_EQ(CLogManager::GetInstance()->m_logLevel, 0);
    EXPECT_FALSE(FileExists(environment.LogFolder()));
}

// ---------------------------------------------------------------- entries and lines

TEST(LogEntries, SplitTextsAtLineFeedsUnderOnePrefix) {
    TestEnvironment environment(false);
    environment.SetLogLevel(3);
    CLogManager *log = CLogManager::GetInstance();
    log->Write(2, "abc");
    log->Write(3, "one\ntwo");
    log->Write(3, "one\ntwo\n");
    log->Write(3, "one\n\ntwo");
    log->Write(3, "\n");
    log->Write(3, "");
    log->Write(1, "crlf\r\nends\r\n");
    log->Write(1, "after empty");

    const std::vector<Line> lines = ReadLog(environment);
    // A line feed at the very end adds no line, so the second and third entries both give "one"
    // and "two". A lone line feed gives one empty line and an empty text none. Carriage returns
    // stay in the text, since only line feeds split it.
    ASSERT_THAT(Texts(lines), ElementsAre("abc", "one", "two", "one", "two", "one", "", "two", "", "crlf\r",
                                          "ends\r", "after empty"));
    std::vector<std::pair<int, int>> counterAndLevel;
    for (const Line &line : lines)
        counterAndLevel.emplace_back(line.counter, line.level);
    // The jump from 5 to 7 is the empty text: it wrote no line but used counter value 6.
    EXPECT_THAT(counterAndLevel,
                ElementsAre(std::pair(1, 2), std::pair(2, 3), std::pair(2, 3), std::pair(3, 3),
                            std::pair(3, 3), std::pair(4, 3), std::pair(4, 3), std::pair(4, 3),
                            std::pair(5, 3), std::pair(7, 1), std::pair(7, 1), std::pair(8, 1)));
    // The lines of one entry share one time as well.
    EXPECT_EQ(lines[5].prefix, lines[7].prefix);
    // Nothing but the entries: no carriage return added, no header.
    EXPECT_EQ(ReadWholeFile(environment.TodayLogPath()).substr(21, 4), "abc\n");
}

// The counter behaves as a 16-bit number: "first" takes 1, the empty texts take 2 to 65535, the
// next entry gets 0 and the one after it 1 again. Zero therefore appears only after a wrap.
TEST(LogEntries, CounterStartsAtOneAndWrapsAfter65535) {
    TestEnvironment environment(false);
    environment.SetLogLevel(1);
    CLogManager *log = CLogManager::GetInstance();
    log->Write(1, "first");
    // Empty texts use a counter value each without writing a line.
    for (int i = 2; i <= 65535; ++i)
        log->Write(1, "");
    log->Write(1, "65536th");
    log->Write(1, "65537th");

    const std::vector<Line> lines = ReadLog(environment);
    EXPECT_THAT(lines, ElementsAre(LineIs(1, "first"), LineIs(0, "65536th"), LineIs(1, "65537th")));
}

TEST(LogEntries, RecreateADeletedLogFolder) {
    TestEnvironment environment(false);
    environment.SetLogLevel(1);
    CLogManager::GetInstance()->Write(1, "before");
    ASSERT_TRUE(FileExists(environment.TodayLogPath()));
    // Pulls the folder away under a logger already in use, so the next entry has to create folder
    // and file anew.
    std::filesystem::remove_all(environment.LogFolder());

    CLogManager::GetInstance()->Write(1, "after");
    const std::vector<Line> lines = ReadLog(environment);
    // The counter belongs to the logger, not to the file: the new file starts with 2.
    EXPECT_THAT(lines, ElementsAre(LineIs(2, "after")));
}

TEST(LogEntries, AnUnusableFolderLosesOnlyTheEntry) {
    TestEnvironment environment(false);
    environment.SetLogLevel(1);
    // A file where the log folder belongs: the folder cannot be created.
    WriteWholeFile(environment.AppData() + "/Nolk", "not a folder");
    CLogManager::GetInstance()->Write(1, "lost");
    // With the obstacle gone the same logger has to recover by itself; a failed entry must not
    // switch logging off.
    std::filesystem::remove(environment.AppData() + "/Nolk");

    CLogManager::GetInstance()->Write(1, "kept");
    const std::vector<Line> lines = ReadLog(environment);
    // Counter 1 shows that the lost entry did not use up a value.
    EXPECT_THAT(lines, ElementsAre(LineIs(1, "kept")));
}

// Runs body in a child process under an alarm; the child's exit code, or -1 when the alarm ended it.
int InChildWithAlarm(const std::function<bool()> &body) {
    // A write that blocks would hang the whole test run, so it happens in a child that can be
    // ended from outside.
    ChildProcess child([&] {
        // SIGALRM ends a process by default, so a body still blocked after five seconds is
        // stopped.
        alarm(5);
        return body() ? 0 : 1;
    });
    // Keeps -2 for a child that never started, apart from -1 for the alarm and 1 for a body that
    // returned false.
    return child.Started() ? child.Wait() : -2;
}

// A FIFO as the day's file, or as the registry file that holds the level: the entry is lost, or
// logging stays off, and nothing waits for the FIFO's other end.
TEST(LogEntries, AFifoAsTheLogFileLosesTheEntryWithoutWaiting) {
    TestEnvironment environment(false);
    environment.SetLogLevel(1);
    // Normally the logger creates the folder, but the FIFO has to be in place before the first
    // entry.
    std::filesystem::create_directories(environment.LogFolder());
    const std::string fifo = environment.TodayLogPath();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(InChildWithAlarm([&] {
                  CLogManager::GetInstance()->Write(1, "lost");
                  // Frees the name, so that the next entry can create a regular file there.
                  std::filesystem::remove(fifo);
                  CLogManager::GetInstance()->Write(1, "kept");
                  return true;
              }),
              0)
        << "-1: the entry waited until the alarm";
    // Reading a FIFO that a killed child left would wait here.
    if (std::filesystem::is_fifo(fifo))
        std::filesystem::remove(fifo);
    // The child's logger wrote the file, so the parent can check the result only through the disk.
    const std::vector<Line> lines = ReadLog(environment);
    EXPECT_THAT(lines, ElementsAre(LineIs(1, "kept")));
}

TEST(LogLevelKey, AFifoAsTheRegistryFileLogsNothing) {
    TestEnvironment environment(false);
    const std::string fifo = environment.RegistryDir() + "/HKEY_CURRENT_USER.reg";
    // mkfifo fails on a name that exists, so a registry file already there has to go first.
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The level is compared inside the child, because the logger that read it exists only there;
    // the exit code carries the answer back.
    EXPECT_EQ(InChildWithAlarm([] {
                  CLogManager *log = CLogManager::GetInstance();
                  log->Write(1, "nothing");
                  return log->m_logLevel == 0;
              }),
              0)
        << "-1: the level's read waited until the alarm";
    EXPECT_FALSE(FileExists(environment.LogFolder()));
}

// The parameter is the share mode with which the other process opens the file.
class LogFileHeldElsewhere : public testing::TestWithParam<DWORD> {};

TEST_P(LogFileHeldElsewhere, LosesEveryEntryUntilTheFileIsClosed) {
    TestEnvironment environment(false);
    environment.SetLogLevel(1);
    CLogManager *log = CLogManager::GetInstance();
    log->Write(1, "before");

    // The child opens the file, reports "y" or "n" and keeps the handle open; it is deliberately
    // not closed here.
    ChildProcess holder([&](std::string &opened) {
        HANDLE file = CreateFileA(environment.TodayLogPath().c_str(), GENERIC_READ, GetParam(), nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        opened = file == INVALID_HANDLE_VALUE ? "n" : "y";
        return 0;
    });
    // Waits until the file is really held. Without this the entries below could be written before
    // the child opens it.
    ASSERT_TRUE(holder.WaitReady());
    ASSERT_EQ(holder.Output(), "y");
    log->Write(1, "lost");
    log->Write(1, "lost too");
    // The child's exit closes the file.
    EXPECT_EQ(holder.Wait(), 0);

    log->Write(1, "after");
    const std::vector<Line> lines = ReadLog(environment);
    // A lost entry never reached its file, so it used no counter value.
    EXPECT_THAT(lines, ElementsAre(LineIs(testing::_, "before"), LineIs(2, "after")));
}

// Neither mode includes FILE_SHARE_WRITE: 0 shares nothing and FILE_SHARE_READ admits only
// readers, so the logger cannot open the file for writing.
INSTANTIATE_TEST_SUITE_P(ShareModes, LogFileHeldElsewhere, testing::Values(DWORD{0}, DWORD{FILE_SHARE_READ}));

TEST(LogEntries, EntriesOfConcurrentWritersNeverInterleave) {
    TestEnvironment environment(false);
    environment.SetLogLevel(3);
    // Each entry repeats its writer's name on three lines, which makes a foreign line in between
    // recognisable. The test body does not call GetInstance() itself, so both threads may reach it
    // at the same time.
    auto writer = [](const char *name) {
        for (int i = 0; i < 200; ++i)
            CLogManager::GetInstance()->Write(2, std::string(name) + "\n" + name + "\n" + name);
    };
    std::thread first(writer, "first");
    std::thread second(writer, "second");
    // Both threads must have ended before the file is read, or the count below would depend on
    // timing.
    first.join();
    second.join();

    const std::vector<Line> lines = ReadLog(environment);
    // Two writers with 200 entries of three lines each.
    ASSERT_EQ(lines.size(), 1200u);
    std::map<int, int> seen;
    // Steps from entry to entry. A line of the other writer inside a group would differ in its
    // prefix or its text.
    for (size_t i = 0; i < lines.size(); i += 3) {
        EXPECT_EQ(lines[i].prefix, lines[i + 1].prefix);
        EXPECT_EQ(lines[i].prefix, lines[i + 2].prefix);
        EXPECT_EQ(lines[i].text, lines[i + 2].text);
        ++seen[lines[i].counter];
    }
    // 400 different values with 1 as the lowest and 400 as the highest leave no gap: each entry
    // got its own counter value, and none was used twice or skipped.
    EXPECT_EQ(seen.size(), 400u);
    EXPECT_EQ(seen.begin()->first, 1);
    EXPECT_EQ(seen.rbegin()->first, 400);
}
