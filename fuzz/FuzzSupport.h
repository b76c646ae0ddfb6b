// What both fuzz targets share: a private environment for the engine and the check of the invariant
// that every reply must keep, whatever the input.
#pragma once

#include <cstddef>
#include <string>

namespace nolkrilm::fuzz {

// Points the registry stand-in and the log folder at an empty temporary folder, so no log is written
// and no user setting is read; the data directory stays the one staged beside the build.
void PrepareEnvironment();

// Runs one command through the engine and aborts unless the reply is one well-formed `document`
// whose "Status" is "OK" or "Fel", with a "Felnr" of 1 to 9 when it is "Fel".
void ExecuteAndCheck(const std::string& command);

} // namespace nolkrilm::fuzz
