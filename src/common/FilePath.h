// The two questions about a file's path that the saving of a table asks: the folder it sits in, and
// the file that an open handle holds.
#pragma once

#include "platform/Win32.h"

#include <string>

// The folder part of a path as PathRemoveFileSpecA finds it: empty for a bare name.
std::string FolderPart(const std::string &path);

// The path of the file that an open handle holds, links resolved, in the plain form ("C:\...",
// "\\server\..."); the path it was opened by when the system cannot tell.
std::string FinalPath(HANDLE file, const std::string &openedAs);
