// Fuzzes the accounts document of "KopplaKonton": the input becomes the "Konton" data of a valid
// command, so the mapping code is explored and not only the command parser.
#include "FuzzSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nolkrilm::fuzz::PrepareEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string konton(reinterpret_cast<const char *>(data), size);
    konton.resize(konton.find('\0') == std::string::npos ? konton.size() : konton.find('\0'));
    // Keep the CDATA section whole: its end marker cannot occur inside it.
    for (std::string::size_type at = konton.find("]]>"); at != std::string::npos; at = konton.find("]]>", at))
        konton.replace(at, 3, "]] >");
    std::string command = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"
                          "<document version=\"1\"><field type=\"Kommando\">"
                          "<parameter name=\"Namn\">KopplaKonton</parameter></field>"
                          "<field type=\"Data\"><parameter name=\"Konton\"><![CDATA[";
    command += konton;
    command += "]]></parameter></field></document>";
    nolkrilm::fuzz::ExecuteAndCheck(command);
    return 0;
}
