// Saving a text as a file so that a failure part way leaves the old file whole where it can: the text
// goes to a temporary file beside the target, which then takes the target's place in one step.
#pragma once

#include "Utilities.h"

#include <optional>
#include <string>
#include <vector>

// Writes text as the file that path names, whose folder exists. A file that is a regular file with no
// other name, or no file yet, is replaced whole; a path through a symbolic link replaces the file the
// link leads to and keeps the link. A device, a file with other names, or a file that may be written
// but not replaced, is written where it is, as a plain write does. On failure the result is the step
// that failed, with the last error telling why, and the old file stays as it was wherever the save
// did not have to write into it; none on success.
std::optional<FileStep> SaveFile(const std::string &path, const std::string &text);

// A file created in the target's folder to receive the new text; it is deleted unless it took the
// target's place, so a failed save leaves nothing behind. Its name is short and our own,
// "~nolkrilm-<n>.tmp" with the first free n, so that it fits wherever the target's name fits and
// never is a name a user chose. A name already taken belongs to a save under way in the same
// folder, or to one that died before it could clean up, and once a save has put its file in place it
// removes those that nobody holds.
class CTemporaryFile {
public:
    // An empty folder is the current one. When no file could be made, IsOpen is false and the last
    // error says why.
    explicit CTemporaryFile(const std::string &folder);
    ~CTemporaryFile();
    CTemporaryFile(const CTemporaryFile &) = delete;
    CTemporaryFile &operator=(const CTemporaryFile &) = delete;

    bool IsOpen() const { return static_cast<bool>(m_file); }
    const std::string &Path() const { return m_path; }

    // The whole text reaches the disk, or the result is false with the last error set.
    bool Write(const std::string &text);
    // Takes the place of an existing file, which hands on to it its attributes, owner and security.
    bool Replace(const std::string &target);
    // Takes a name that nothing has; fails with ERROR_ALREADY_EXISTS when something has it now.
    bool MoveToNew(const std::string &target);
    // A save under way holds its file without sharing; what can be opened so is left over. The names
    // go from the top down, so those that a save dying meanwhile leaves are still the lowest, where
    // the next save finds them before its own.
    void RemoveLeftovers() const;

    static constexpr unsigned kSlots = 100;

private:
    std::string Name(unsigned slot) const;

    std::string m_folder;
    std::vector<unsigned> m_taken;
    std::string m_path;
    CFileHandle m_file;
    bool m_created = false;
    bool m_moved = false;
};
