#include "SafeSave.h"

#include "FilePath.h"
#include "Text.h"

namespace {

// Failures to make a file beside the target that a write into the target itself does not meet: a
// folder the user may not write, or a name that the folder's path makes too long.
bool OnlyTheFolderRefuses(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_FILENAME_EXCED_RANGE ||
           error == ERROR_PATH_NOT_FOUND || error == ERROR_BUFFER_OVERFLOW || error == ERROR_INVALID_NAME;
}

// A regular file with no other name: a new file in its place is still what the path names for
// everyone. A device would become a file, and a hard link would keep the old text.
bool IsReplaceable(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
           information.nNumberOfLinks == 1;
}

// Writes all of the text at the file's position; false with the last error set when less went out.
bool WriteWhole(HANDLE file, const std::string &text) {
    DWORD written = 0;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        return false;
    if (written != text.size()) {
        SetLastError(ERROR_HANDLE_DISK_FULL);
        return false;
    }
    return true;
}

// Writes the text into the open file as a plain write does: a file is emptied first, a device is
// written to. Returns the step that failed, with the last error set, or none.
std::optional<FileStep> WriteInPlace(HANDLE file, const std::string &text) {
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;
    if (disk &&
        (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(file)))
        return FileStep::Create;
    // A device has nothing to flush.
    if (!WriteWhole(file, text) || (disk && !FlushFileBuffers(file)))
        return FileStep::Write;
    return std::nullopt;
}

// A failed step with the error it met: closing the files and removing the temporary one on the way
// out may change the last error.
struct CFailedStep {
    FileStep step;
    DWORD error;
};

std::optional<CFailedStep> Failed(FileStep step) {
    return CFailedStep{step, GetLastError()};
}

std::optional<CFailedStep> Save(const std::string &path, const std::string &text) {
    // Holding the target without sharing keeps the refusal of a file that another process has open.
    CFileHandle target(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target && GetLastError() != ERROR_FILE_NOT_FOUND)
        return Failed(FileStep::Create);

    // Where it can, the save keeps the old file whole until the new one is complete: the text goes to
    // a file beside it, which then takes its place in one step. A path through a symbolic link names
    // the file the link leads to: that file gets the new text, and the link stays.
    if (!target || IsReplaceable(target.Get())) {
        const std::string destination = target ? FinalPath(target.Get(), path) : path;
        CTemporaryFile temporary(FolderPart(destination));
        if (!temporary.IsOpen() && !OnlyTheFolderRefuses(GetLastError()))
            return Failed(FileStep::Create);
        if (temporary.IsOpen()) {
            if (!temporary.Write(text))
                return Failed(FileStep::Write);
            // A file held open without delete sharing cannot be replaced on every platform, our own
            // hold included.
            const bool existed = static_cast<bool>(target);
            target.Reset();
            if (existed ? temporary.Replace(destination) : temporary.MoveToNew(destination)) {
                temporary.RemoveLeftovers();
                return std::nullopt;
            }
            // A name that no file answered to and yet is taken is a link to nowhere, whose target the
            // text creates. A file that may be written but not replaced (a folder with the sticky bit,
            // a file without the right to delete it) is written as it is. Anything else leaves the old
            // file as it was.
            if (GetLastError() != (existed ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS))
                return Failed(FileStep::Create);
        }
    }

    // What cannot be replaced whole is written where it is, as a plain write would: the file the path
    // names gets the text, and a link, a device or another name of the file stays what it was.
    if (!target)
        target.Reset(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target)
        return Failed(FileStep::Create);
    if (const std::optional<FileStep> failed = WriteInPlace(target.Get(), text))
        return Failed(*failed);
    target.Reset();
    return std::nullopt;
}

} // namespace

std::optional<FileStep> SaveFile(const std::string &path, const std::string &text) {
    const std::optional<CFailedStep> failed = Save(path, text);
    if (!failed)
        return std::nullopt;
    SetLastError(failed->error);
    return failed->step;
}

CTemporaryFile::CTemporaryFile(const std::string &folder) : m_folder(folder) {
    for (unsigned slot = 0; slot < kSlots && !m_file; ++slot) {
        m_path = Name(slot);
        m_file.Reset(CreateFileA(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
        if (!m_file && GetLastError() != ERROR_FILE_EXISTS)
            break;
        if (!m_file)
            m_taken.push_back(slot);
    }
    m_created = static_cast<bool>(m_file);
}

CTemporaryFile::~CTemporaryFile() {
    m_file.Reset();
    if (m_created && !m_moved)
        DeleteFileA(m_path.c_str());
}

bool CTemporaryFile::Write(const std::string &text) {
    return WriteWhole(m_file.Get(), text) && FlushFileBuffers(m_file.Get()) != FALSE;
}

bool CTemporaryFile::Replace(const std::string &target) {
    m_file.Reset();
    m_moved = ReplaceFileA(target.c_str(), m_path.c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                           nullptr) != FALSE;
    // Without a backup name, this failure leaves the old file gone and ours still under its name.
    if (!m_moved && GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT)
        m_moved = MoveFileExA(m_path.c_str(), target.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    return m_moved;
}

bool CTemporaryFile::MoveToNew(const std::string &target) {
    m_file.Reset();
    m_moved = MoveFileExA(m_path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
    return m_moved;
}

void CTemporaryFile::RemoveLeftovers() const {
    for (auto slot = m_taken.rbegin(); slot != m_taken.rend(); ++slot) {
        const std::string path = Name(*slot);
        CFileHandle leftover(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!leftover)
            continue;
        leftover.Reset();
        DeleteFileA(path.c_str());
    }
}

std::string CTemporaryFile::Name(unsigned slot) const {
    const std::string name = FormatText("~nolkrilm-%u.tmp", slot);
    if (m_folder.empty())
        return name;
    const char last = m_folder.back();
    return last == NR_PATH_SEP[0] || last == '/' ? m_folder + name : m_folder + NR_PATH_SEP + name;
}
