// Fuzzes the engine's one entry with whole command documents.
#include "FuzzSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nolkrilm::fuzz::PrepareEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The engine takes a zero-terminated text, as the COM binding hands it over.
    std::string command(reinterpret_cast<const char *>(data), size);
    command.resize(command.find('\0') == std::string::npos ? command.size() : command.find('\0'));
    nolkrilm::fuzz::ExecuteAndCheck(command);
    return 0;
}
