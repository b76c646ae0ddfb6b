// Fuzzes the table commands: the input becomes the "Kopplingstabell" of a "SparaKopplingstabell" to a
// file in a scratch folder, then "LaddaKopplingstabell" reads that file back. Whenever the save says
// OK, the file holds the table as the command carried it and the load returns exactly that file.
#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string g_table; // the file every input is saved to and loaded from

std::string Escaped(const std::string &text) {
    std::string escaped;
    for (const char c : text)
        escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
    return escaped;
}

[[noreturn]] void Fail(const char *why, const std::string &expected, const std::string &found) {
    std::fprintf(stderr, "invariant broken: %s\nexpected (%zu bytes):\n%s\nfound (%zu bytes):\n%s\n", why,
                 expected.size(), expected.c_str(), found.size(), found.c_str());
    std::abort();
}

// Bytes that reach the file unchanged through a CDATA section of an ISO-8859-1 command: no carriage
// return (the parser turns line ends into line feeds), no control character, nothing outside ASCII
// (the code page and ISO-8859-1 differ above it).
bool PassesUnchanged(const std::string &text) {
    for (const unsigned char c : text)
        if (!(c == '\t' || c == '\n' || (c >= 0x20 && c < 0x7f)))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_table = nolkrilm::fuzz::PrepareEnvironment() + "/Kopplingstabell.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string table(reinterpret_cast<const char *>(data), size);
    table.resize(table.find('\0') == std::string::npos ? table.size() : table.find('\0'));
    // Keep the CDATA section whole: its end marker cannot occur inside it.
    for (std::string::size_type at = table.find("]]>"); at != std::string::npos; at = table.find("]]>", at))
        table.replace(at, 3, "]] >");
    std::remove(g_table.c_str());

    const std::string head = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"
                             "<document version=\"1\"><field type=\"Kommando\">"
                             "<parameter name=\"Namn\">";
    const std::string file =
        "</parameter><parameter name=\"Filnamn\">" + Escaped(g_table) + "</parameter></field>";
    std::string save = head + "SparaKopplingstabell" + file +
                       "<field type=\"Data\"><parameter name=\"Kopplingstabell\"><![CDATA[" + table +
                       "]]></parameter></field></document>";
    std::string ignored;
    if (nolkrilm::fuzz::ExecuteAndCheck(save, nullptr, ignored) != "OK")
        return 0;

    std::ifstream in(g_table, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        Fail("the saved table cannot be read", table, "");
    if (PassesUnchanged(table) && stored != table)
        Fail("the file is not the table sent", table, stored);

    std::string loaded;
    const std::string status = nolkrilm::fuzz::ExecuteAndCheck(
        head + "LaddaKopplingstabell" + file + "</document>", "Kopplingstabell", loaded);
    if (status != "OK")
        Fail("a saved table does not load", stored, "Status " + status);
    if (loaded != stored)
        Fail("the loaded table is not the one stored", stored, loaded);
    return 0;
}
