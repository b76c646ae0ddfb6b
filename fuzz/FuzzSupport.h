// What both fuzz targets share: a private environment for the engine and the check of the invariant
// that every reply must keep, whatever the input.
#pragma once

#include <cstddef>
#include <string>

namespace nolkrilm::fuzz {

// Points the registry stand-in and the log folder at an empty temporary folder (under $TMPDIR, else
// /tmp), so no log is written and no user setting is read; the data directory stays the one staged
// beside the build. Returns that folder.
std::string PrepareEnvironment();

// Runs one command through the engine and aborts unless the reply is one well-formed `document`
// whose "Status" is "OK" or "Fel", with a "Felnr" of 1 to 9 when it is "Fel".
void ExecuteAndCheck(const std::string &command);

// The same, and hands back the reply's "Status" and, in the engine's code page, the character data of
// its parameter named dataName (every CDATA section and text child of it; empty when there is none).
std::string ExecuteAndCheck(const std::string &command, const char *dataName, std::string &data);

} // namespace nolkrilm::fuzz
