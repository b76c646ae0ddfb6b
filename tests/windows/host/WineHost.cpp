// The Windows test host, cross-built and run under Wine by the Wine test driver.
//
//   wine_host codepage        succeeds when the process's ANSI code page is Windows-1252
//   wine_host engine FILE     runs the command document FILE through the engine, reply on standard output
#include "CommandHandler.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr UINT kWindows1252 = 1252;

int CheckCodePage() {
    const UINT codePage = GetACP();
    std::printf("ANSI code page %u\n", codePage);
    return codePage == kWindows1252 ? 0 : 1;
}

int RunEngine(const char *path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 2;
    }
    const std::string command((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string reply;
    CCommandHandler handler;
    handler.Execute(command.c_str(), reply);
    // The reply's bytes are Windows-1252: no newline translation on the way out.
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "codepage") == 0)
        return CheckCodePage();
    if (argc == 3 && std::strcmp(argv[1], "engine") == 0)
        return RunEngine(argv[2]);
    std::fprintf(stderr, "usage: wine_host codepage | engine FILE\n");
    return 2;
}
