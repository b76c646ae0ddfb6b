// Every command through the engine's entry beside its floor, the validating parses and serializations
// that the command must do, done with the XML library alone; then the peak memory of the largest
// "KopplaKonton" beside that of the accounts document's DOM, each measured in a process of its own;
// then hostile or merely unusual shapes at two sizes a factor of four apart, with their times, peak
// memory and reply sizes, and a "KopplaKonton" of a million accounts.
// Google Benchmark's own report goes to standard error, the summary table to standard output.
//
// bench_commands [Google Benchmark options]
// bench_commands --rss-child=dom|execute|hostile-N COUNT   (one memory measurement, started by the above)
#include "Floor.h"
#include "Workload.h"

#include "CommandHandler.h"
#include "platform/Win32.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace nolkrilm::bench;

namespace {

const int kLargestMapping = 100000;
const int kTableAccounts = 1000;
const int kMillionAccounts = 1000000;

std::string Schema(const char *name) {
    return DataDirectoryPath() + name;
}

std::string Execute(const std::string &command) {
    CCommandHandler handler;
    std::string reply;
    if (!handler.Execute(command.c_str(), reply))
        throw std::runtime_error("the command failed:\n" + reply);
    return reply;
}

struct Case {
    std::string label; // as the table shows it (UTF-8)
    std::string command;
    std::function<void()> floor;
};

Case VersionCase() {
    Case c{"HämtaVersion", VersionCommand(), {}};
    const std::string version = ReplyData(Execute(c.command));
    c.floor = [command = c.command, version] {
        Library library;
        ParseText(command, Schema("command.xsd"));
        ParseText(WriteReply("H\xE4mtaVersion", "Version", version), Schema("command.xsd"));
    };
    return c;
}

Case BaseAccountsCase() {
    Case c{"HämtaBaskonton", BaseAccountsCommand(), {}};
    Execute(c.command);
    c.floor = [command = c.command] {
        Library library;
        ParseText(command, Schema("command.xsd"));
        // The engine reads the file into memory and parses the bytes it read; the read is no parse.
        const std::string accounts = ReadWholeFile(DataDirectoryPath() + "baskonton.xml");
        ParseText(accounts, Schema("Accounting.xsd"));
        ParseText(WriteReply("H\xE4mtaBaskonton", "Konton", accounts), Schema("command.xsd"));
    };
    return c;
}

Case ChartCase(const std::string &chartType, const std::string &file) {
    Case c{"HämtaKontoplan " + chartType, ChartCommand(chartType), {}};
    const std::string stripped = ReplyData(Execute(c.command));
    c.floor = [command = c.command, file, stripped] {
        Library library;
        ParseText(command, Schema("command.xsd"));
        ParseFile(DataDirectoryPath() + file, Schema("Kontoplan.xsd"));
        // Writing the stripped chart, then validating what was written.
        const std::string written = ParseAndWrite(stripped, Schema("Accounting.xsd"));
        ParseText(WriteReply("H\xE4mtaKontoplan", "Kontoplan", written), Schema("command.xsd"));
    };
    return c;
}

// The floor of "KopplaKonton": the command, the base accounts, the accounts document and the rules
// parsed; the mapped document written and validated; the reply written and validated.
std::function<void()> MappingFloor(const std::string &command, const std::string &accounts,
                                   const std::string &mapped) {
    return [command, accounts, mapped] {
        Library library;
        ParseText(command, Schema("command.xsd"));
        ParseText(ReadWholeFile(DataDirectoryPath() + "baskonton.xml"), Schema("Accounting.xsd"));
        ParseText(accounts, Schema("Accounting.xsd"));
        ParseFile(DataDirectoryPath() + "kopplingsdata.xml", Schema("kopplingsdata.xsd"));
        const std::string written = ParseAndWrite(mapped, Schema("Accounting.xsd"));
        ParseText(WriteReply("KopplaKonton", "Konton", written), Schema("command.xsd"));
    };
}

Case MappingCase(int count) {
    const std::string accounts = AccountsDocument(count);
    Case c{"KopplaKonton " + std::to_string(count), MapCommand(accounts), {}};
    c.floor = MappingFloor(c.command, accounts, ReplyData(Execute(c.command)));
    return c;
}

// A mapping table as clients keep it: a mapped accounts document.
std::string MappingTable() {
    return ReplyData(Execute(MapCommand(AccountsDocument(kTableAccounts))));
}

Case LoadTableCase(const std::string &table) {
    const std::string path = ScratchPath("Ladda/Kopplingstabell.xml");
    Case c{"LaddaKopplingstabell " + std::to_string(kTableAccounts), LoadTableCommand(path), {}};
    Execute(SaveTableCommand(path, table));
    Execute(c.command);
    c.floor = [command = c.command, path, table] {
        Library library;
        ParseText(command, Schema("command.xsd"));
        ParseFile(path, Schema("Accounting.xsd"));
        ParseText(WriteReply("LaddaKopplingstabell", "Kopplingstabell", table), Schema("command.xsd"));
    };
    return c;
}

Case SaveTableCase(const std::string &table) {
    const std::string path = ScratchPath("Spara/Kopplingstabell.xml");
    Case c{"SparaKopplingstabell " + std::to_string(kTableAccounts), SaveTableCommand(path, table), {}};
    Execute(c.command);
    c.floor = [command = c.command, table] {
        Library library;
        ParseText(command, Schema("command.xsd"));
        ParseText(table, Schema("Accounting.xsd"));
        ParseText(WriteReply("SparaKopplingstabell", "", ""), Schema("command.xsd"));
    };
    return c;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back(VersionCase());
    cases.push_back(BaseAccountsCase());
    for (const auto &[type, file] : {std::pair<const char *, const char *>{"BAS95", "AB.KP.xml"},
                                     {"BAS96", "AB.KP.xml"},
                                     {"EUBAS", "ABBAS.KP.xml"},
                                     {"NE2007", "NE2007.KP.xml"}})
        cases.push_back(ChartCase(type, file));
    for (const int count : {100, 1000, 10000, kLargestMapping})
        cases.push_back(MappingCase(count));
    const std::string table = MappingTable();
    cases.push_back(LoadTableCase(table));
    cases.push_back(SaveTableCase(table));
    return cases;
}

// A shape that once cost time growing with the square of its size, or memory out of proportion to it.
// It is measured at count and at four times count.
struct HostileShape {
    std::string label;
    std::function<std::string(int)> command;
    int count;
    bool registry; // count is the number of values under the product's registry key
};

const std::vector<HostileShape> &HostileShapes() {
    static const std::vector<HostileShape> shapes = {
        {"empty fields", EmptyFieldsCommand, 20000, false},
        {"parameters", ParametersCommand, 5000, false},
        {"attributes of the command", AttributesCommand, 25000, false},
        {"attributes of the accounts",
         [](int count) { return MapCommand(AttributesAccountsDocument(count)); }, 25000, false},
        {"registry values", [](int) { return VersionCommand(); }, 10000, true},
        {"250 levels of empty elements",
         [](int count) { return MapCommand(WrappedAccountsDocument(250, count)); }, 62500, false},
        {"12 levels of empty elements",
         [](int count) { return MapCommand(WrappedAccountsDocument(12, count)); }, 62500, false},
    };
    return shapes;
}

// The log manager reads its level once in a process, in the first command: the registry shape reads
// it in every round, as a process that runs one command does.
void ReadLogLevel() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Grennvik\\NolkRilm", 0, KEY_READ, &key) != ERROR_SUCCESS)
        throw std::runtime_error("the product's registry key cannot be opened");
    BYTE data[4] = {};
    DWORD size = sizeof data;
    const LSTATUS status = RegQueryValueExA(key, "LogLevel", nullptr, nullptr, data, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("the log level cannot be read");
}

std::string HostileName(const HostileShape &shape, int count) {
    return "hostile/" + shape.label + " " + std::to_string(count);
}

// The registry file is in place only while its shape is measured.
class RegistryValues {
public:
    RegistryValues(const HostileShape &shape, int count) : m_active(shape.registry) {
        if (m_active) {
            std::filesystem::create_directories(std::filesystem::path(UserRegistryPath()).parent_path());
            WriteWholeFile(UserRegistryPath(), RegistryWithValues(count));
        }
    }
    ~RegistryValues() {
        if (m_active)
            std::filesystem::remove(UserRegistryPath());
    }
    RegistryValues(const RegistryValues &) = delete;
    RegistryValues &operator=(const RegistryValues &) = delete;

private:
    bool m_active;
};

// One validating parse of the 10,000-account document with the library alone, the yardstick of the
// mapping's cost beside the floor.
const int kParsedAccounts = 10000;
const char kSingleParse[] = "parse/Accounts 10000";

void Register(const std::vector<Case> &cases, const std::string &parsedAccounts) {
    benchmark::RegisterBenchmark(kSingleParse,
                                 [&parsedAccounts](benchmark::State &state) {
                                     for (auto _ : state) {
                                         Library library;
                                         ParseText(parsedAccounts, Schema("Accounting.xsd"));
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const Case &c : cases) {
        benchmark::RegisterBenchmark(("command/" + c.label).c_str(),
                                     [&c](benchmark::State &state) {
                                         CCommandHandler handler;
                                         std::string reply;
                                         for (auto _ : state) {
                                             handler.Execute(c.command.c_str(), reply);
                                             benchmark::DoNotOptimize(reply.data());
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("floor/" + c.label).c_str(),
                                     [&c](benchmark::State &state) {
                                         for (auto _ : state)
                                             c.floor();
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (size_t index = 0; index < HostileShapes().size(); ++index) {
        const HostileShape &shape = HostileShapes()[index];
        for (const int count : {shape.count, 4 * shape.count})
            benchmark::RegisterBenchmark(HostileName(shape, count).c_str(),
                                         [&shape, count](benchmark::State &state) {
                                             const std::string command = shape.command(count);
                                             const RegistryValues values(shape, count);
                                             CCommandHandler handler;
                                             std::string reply;
                                             for (auto _ : state) {
                                                 if (shape.registry)
                                                     ReadLogLevel();
                                                 handler.Execute(command.c_str(), reply);
                                                 benchmark::DoNotOptimize(reply.data());
                                             }
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    // Seconds per run: one run is enough to see it.
    benchmark::RegisterBenchmark(("command/KopplaKonton " + std::to_string(kMillionAccounts)).c_str(),
                                 [](benchmark::State &state) {
                                     const std::string command =
                                         MapCommand(AccountsDocument(kMillionAccounts));
                                     CCommandHandler handler;
                                     std::string reply;
                                     for (auto _ : state) {
                                         handler.Execute(command.c_str(), reply);
                                         benchmark::DoNotOptimize(reply.data());
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(1);
}

// Keeps every repetition's time per benchmark; the table shows their median.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }

    // Milliseconds, or a negative value when the benchmark did not run.
    double Median(const std::string &name) const {
        const auto found = m_times.find(name);
        if (found == m_times.end() || found->second.empty())
            return -1;
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> m_times;
};

// The high-water mark of this process's resident memory in kB. A process started with exec has a
// mark of its own, so a measurement child does not inherit the benchmark's.
long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::stol(line.substr(6));
    throw std::runtime_error("no VmHWM in /proc/self/status");
}

// What one measurement child reports: its peak before and after the measured work.
struct Peaks {
    long before = 0;
    long after = 0;
    long replyBytes = 0;
    long commandBytes = 0;
    long Growth() const { return after - before; }
};

// Runs this program as one memory measurement in a process of its own.
Peaks MeasureInChild(const char *mode, int count) {
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        throw std::runtime_error("cannot find this program");
    const std::string line = "'" + std::string(self, static_cast<size_t>(length)) + "' --rss-child=" + mode +
                             " " + std::to_string(count);
    FILE *child = ::popen(line.c_str(), "r");
    if (!child)
        throw std::runtime_error("cannot start a measurement");
    Peaks peaks;
    const int fields = std::fscanf(child, "%ld %ld %ld %ld", &peaks.before, &peaks.after, &peaks.commandBytes,
                                   &peaks.replyBytes);
    if (::pclose(child) != 0 || fields != 4)
        throw std::runtime_error(std::string("the measurement '") + mode + "' failed");
    return peaks;
}

// One measurement: the texts are made and the library is started first, so the peak before the work
// is the base that the work's peak stands on.
int MeasurementChild(const std::string &mode, int count) {
    const HostileShape *shape = nullptr;
    if (mode.compare(0, 8, "hostile-") == 0)
        shape = &HostileShapes().at(std::stoul(mode.substr(8)));
    const std::string accounts = shape ? "" : AccountsDocument(count);
    const std::string command = shape ? shape->command(count) : MapCommand(accounts);
    std::unique_ptr<RegistryValues> values(shape ? new RegistryValues(*shape, count) : nullptr);
    Library library;
    const long before = PeakResidentKb();
    std::string reply;
    if (mode == "dom") {
        ParseText(accounts, Schema("Accounting.xsd"));
    } else if (mode == "execute" || shape) {
        CCommandHandler handler;
        handler.Execute(command.c_str(), reply);
    } else {
        return 2;
    }
    std::printf("%ld %ld %zu %zu\n", before, PeakResidentKb(), command.size(), reply.size());
    return 0;
}

void PrintRow(const std::string &label, double command, double floor) {
    char line[160];
    std::snprintf(line, sizeof line, "| %-27s | %10.3f | %10.3f | %5.2f |", label.c_str(), command, floor,
                  command / floor);
    // The labels are UTF-8: widen the column by the bytes that do not show.
    std::string text = line;
    const auto extra = std::count_if(label.begin(), label.end(), [](char c) { return (c & 0xC0) == 0x80; });
    text.insert(text.find(" |", 2), static_cast<size_t>(extra), ' ');
    std::cout << text << "\n";
}

void PrintTable(const std::vector<Case> &cases, const CollectingReporter &reporter) {
    std::cout << "\n| command                     | command ms |   floor ms | ratio |\n"
                 "|-----------------------------|-----------:|-----------:|------:|\n";
    double worst = 0;
    std::string worstLabel;
    for (const Case &c : cases) {
        const double command = reporter.Median("command/" + c.label);
        const double floor = reporter.Median("floor/" + c.label);
        if (command <= 0 || floor <= 0)
            continue;
        PrintRow(c.label, command, floor);
        if (command / floor > worst) {
            worst = command / floor;
            worstLabel = c.label;
        }
    }
    if (worst > 0)
        std::printf("\nHighest ratio to the floor: %.2f (%s; target: at most 1.5)\n", worst,
                    worstLabel.c_str());

    const double large = reporter.Median("command/KopplaKonton " + std::to_string(kLargestMapping));
    const double medium = reporter.Median("command/KopplaKonton 10000");
    const double small = reporter.Median("command/KopplaKonton 1000");
    const double parse = reporter.Median(kSingleParse);
    if (medium > 0 && small > 0)
        std::printf("KopplaKonton 10,000 / 1,000 accounts: %.2f (target: at most 12)\n", medium / small);
    if (medium > 0 && parse > 0)
        std::printf("KopplaKonton 10,000 / one validating parse of its accounts document (%.3f ms): %.2f "
                    "(target: at most 4)\n",
                    parse, medium / parse);
    if (large > 0 && medium > 0) {
        const double largeFloor = reporter.Median("floor/KopplaKonton " + std::to_string(kLargestMapping));
        const double mediumFloor = reporter.Median("floor/KopplaKonton 10000");
        std::printf("KopplaKonton 100,000 / 10,000 accounts: command %.2f, floor %.2f (target: at most 11)\n",
                    large / medium, largeFloor / mediumFloor);
    }

    const Peaks dom = MeasureInChild("dom", kLargestMapping);
    const Peaks execute = MeasureInChild("execute", kLargestMapping);
    std::printf("\nPeak resident memory, KopplaKonton of 100,000 accounts (the growth of a fresh process's\n"
                "peak over its peak with the command text made and the library started):\n"
                "  the accounts document's DOM built by the library alone: %8ld kB\n"
                "  the command through the engine's entry:                 %8ld kB (peak %ld kB)\n"
                "  command / DOM: %.2f (target: at most 6)\n",
                dom.Growth(), execute.Growth(), execute.after,
                static_cast<double>(execute.Growth()) / static_cast<double>(dom.Growth()));

    std::cout << "\nHostile shapes, each at two sizes a factor of four apart (S: the command's size; the "
                 "peak is the\n"
                 "growth of a fresh process's peak resident memory; bounds: peak 200 * S + 64 MB, reply 20 * "
                 "S + 1 MB):\n\n"
                 "| shape                        |  count |    S kB | command ms | time x | peak MB | bound "
                 "MB | reply kB |\n"
                 "|------------------------------|-------:|--------:|-----------:|-------:|--------:|--------"
                 "-:|---------:|\n";
    // The registry shape's time is that of reading the log level and running the command.
    for (size_t index = 0; index < HostileShapes().size(); ++index) {
        const HostileShape &shape = HostileShapes()[index];
        double previous = 0;
        for (const int count : {shape.count, 4 * shape.count}) {
            const double time = reporter.Median(HostileName(shape, count));
            const Peaks peaks = MeasureInChild(("hostile-" + std::to_string(index)).c_str(), count);
            const double size = static_cast<double>(peaks.commandBytes);
            char growth[16] = "";
            if (previous > 0)
                std::snprintf(growth, sizeof growth, "%.2f", time / previous);
            char line[200];
            std::snprintf(line, sizeof line, "| %-28s | %6d | %7.1f | %10.3f | %6s | %7.1f | %8.1f | %8.1f |",
                          shape.label.c_str(), count, size / 1024, time, growth, peaks.Growth() / 1024.0,
                          (200 * size + 64 * 1048576.0) / 1048576,
                          static_cast<double>(peaks.replyBytes) / 1024);
            std::cout << line << "\n";
            previous = time;
        }
    }
    const double million = reporter.Median("command/KopplaKonton " + std::to_string(kMillionAccounts));
    const Peaks millionPeaks = MeasureInChild("execute", kMillionAccounts);
    std::printf(
        "\nKopplaKonton of %d accounts (%.1f MB): %.0f ms, peak growth %.0f MB (%.0f * S), reply %.1f MB\n",
        kMillionAccounts, millionPeaks.commandBytes / 1048576.0, million, millionPeaks.Growth() / 1024.0,
        millionPeaks.Growth() * 1024.0 / static_cast<double>(millionPeaks.commandBytes),
        millionPeaks.replyBytes / 1048576.0);
}

} // namespace

int main(int argc, char **argv) {
    try {
        if (argc == 3 && std::strncmp(argv[1], "--rss-child=", 12) == 0)
            return MeasurementChild(argv[1] + 12, std::stoi(argv[2]));

        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        const std::vector<Case> cases = Cases();
        const std::string parsedAccounts = AccountsDocument(kParsedAccounts);
        Register(cases, parsedAccounts);
        CollectingReporter reporter;
        reporter.SetOutputStream(&std::cerr);
        reporter.SetErrorStream(&std::cerr);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        PrintTable(cases, reporter);
        return 0;
    } catch (const std::exception &failure) {
        std::cerr << "bench_commands: " << failure.what() << "\n";
        return 1;
    }
}
