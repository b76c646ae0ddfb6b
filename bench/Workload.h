// What the benchmarks send: a private data directory with the shipped files, accounts documents of any
// size, and the command documents of the six commands.
#pragma once

#include <string>

namespace nolkrilm::bench {

// The shipped data directory, copied into a temporary folder on first use, with CommonProgramFiles,
// APPDATA and NOLKRILM_REGISTRY pointing there. The registry folder stays empty, so logging is off, as
// it is on a client's machine by default. A process started by this one inherits the environment and
// uses the same folder.
const std::string &DataDirectoryPath();
// A file name in the temporary folder, outside the data directory.
std::string ScratchPath(const std::string &name);

// An accounts document of count accounts for the chart type "BAS96": the chart's own account numbers,
// some as five- and six-digit sub-accounts, every third account with base accounts of an earlier
// mapping, names in Windows-1252 and one element per line, as clients write them.
std::string AccountsDocument(int count);

std::string VersionCommand();
std::string BaseAccountsCommand();
std::string ChartCommand(const std::string &chartType);
std::string MapCommand(const std::string &accounts);
std::string LoadTableCommand(const std::string &path);
std::string SaveTableCommand(const std::string &path, const std::string &table);

// Hostile or merely unusual shapes, sized by count: a version command with count empty fields or count
// parameters, one with count attributes on its root, an accounts document whose root carries count
// attributes, one whose single account wraps count empty elements in levels nested elements (the
// client's own, in its namespace), and a registry file with count values under the product's key.
std::string EmptyFieldsCommand(int count);
std::string ParametersCommand(int count);
std::string AttributesCommand(int count);
std::string AttributesAccountsDocument(int count);
std::string WrappedAccountsDocument(int levels, int count);
std::string RegistryWithValues(int count);
// Where the engine reads the current user's registry from, in the temporary folder.
std::string UserRegistryPath();

// The content of the reply's CDATA section: what a handler carries as its data.
std::string ReplyData(const std::string &reply);
std::string ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, const std::string &content);

} // namespace nolkrilm::bench
