#include "CommandHandler.h"

#include "AccountMapper.h"
#include "BaseAccounts.h"
#include "Command.h"
#include "DOMHelpers.h"
#include "ErrorMessage.h"
#include "LogManager.h"
#include "Text.h"
#include "Utilities.h"
#include "XMLUtilities.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

typedef bool (CCommandHandler::*CommandFunction)(const CCommand &, std::string &);

struct CommandEntry {
    const char *name;
    CommandFunction handler;
};

// Compared byte for byte, in this order; the names are Windows-1252 ("\xE4" is "ä").
const CommandEntry kCommands[] = {
    {"KopplaKonton", &CCommandHandler::MapAccounts},
    {"H\xE4mtaBaskonton", &CCommandHandler::GetBaseAccounts},
    {"H\xE4mtaVersion", &CCommandHandler::GetVersion},
    {"LaddaKopplingstabell", &CCommandHandler::LoadMappingTable},
    {"SparaKopplingstabell", &CCommandHandler::SaveMappingTable},
    {"H\xE4mtaKontoplan", &CCommandHandler::GetChartOfAccounts},
};

const char kVersionDocument[] = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                                "<Version>\n"
                                "\t<Revision>" NOLKRILM_VERSION_TEXT "</Revision>\n"
                                "\t<Name>NolkRilm</Name>\n"
                                "</Version>\n";

struct CReleaseDocument {
    void operator()(xercesc::DOMDocument *document) const { document->release(); }
};

// The value of the node's attribute, or null when it has none.
const XMLCh *AttributeValue(const xercesc::DOMNode *node, const XMLCh *name) {
    const xercesc::DOMNamedNodeMap *attributes = node->getAttributes();
    if (!attributes)
        return nullptr;
    const xercesc::DOMNode *attribute = attributes->getNamedItem(name);
    return attribute ? attribute->getNodeValue() : nullptr;
}

// An element that stood inside a removed one is no longer part of the document.
bool IsInDocument(const xercesc::DOMNode *node) {
    while (node && node->getNodeType() != xercesc::DOMNode::DOCUMENT_NODE)
        node = node->getParentNode();
    return node != nullptr;
}

// The element names of the mapping, made into library strings once for all the accounts of a command.
struct CMappingNames {
    const CTranscodedString id{"Id"};
    const CTranscodedString baseId{"BaseId"};
    const CTranscodedString baseName{"BaseName"};
    const CTranscodedString baseIdK{"BaseIdK"};
    const CTranscodedString baseNameK{"BaseNameK"};
};

void AppendElement(xercesc::DOMDocument *document, xercesc::DOMElement *account, const XMLCh *tagName,
                   const std::string &text) {
    CTranscodedString content(text);
    xercesc::DOMElement *element = document->createElement(tagName);
    xercesc::DOMText *node = document->createTextNode(content);
    // The same tree either way, but the library walks all the ancestors of the parent to rule out a
    // cycle whenever the node it appends has children: an element appended still empty spares that.
    account->appendChild(element);
    element->appendChild(node);
}

void AppendNamedAccount(xercesc::DOMDocument *document, xercesc::DOMElement *account,
                        const CBaseAccounts &base, int32_t number, const XMLCh *nameElement,
                        const XMLCh *idElement) {
    std::string name;
    if (base.GetAccountName(number, name))
        AppendElement(document, account, nameElement, name);
    AppendElement(document, account, idElement, FormatText("%u", static_cast<unsigned>(number)));
}

void MapAccount(xercesc::DOMDocument *document, xercesc::DOMElement *account, const CBaseAccounts &base,
                const CAccountMapper &mapper, const CMappingNames &names) {
    for (const XMLCh *old :
         {names.baseId.get(), names.baseName.get(), names.baseIdK.get(), names.baseNameK.get()})
        CXMLUtilities::RemoveElements(account, old);

    const xercesc::DOMElement *id = FirstElementNamed(account, names.id);
    const XMLCh *text = id ? FirstChildData(id) : nullptr;
    if (!text)
        return;
    // A text that is not a decimal integer of 32 bits throws; the command then fails as a whole.
    const int32_t number = ParseInt32(text);

    int32_t mapped = 0;
    int32_t found = 0;
    if (!mapper.MapAccount(number, mapped) || !base.FindBaseAccount(mapped, found))
        return;
    int32_t debit = 0;
    int32_t credit = 0;
    if (!mapper.GetDebitCredit(found, debit, credit)) {
        AppendNamedAccount(document, account, base, found, names.baseName, names.baseId);
        return;
    }
    if (!base.HasAccount(debit) || !base.HasAccount(credit))
        return;
    AppendNamedAccount(document, account, base, credit, names.baseNameK, names.baseIdK);
    AppendNamedAccount(document, account, base, debit, names.baseName, names.baseId);
}

// The path of the file that an open handle holds, links resolved; the path it was opened by when the
// system cannot tell.
std::string FinalPath(HANDLE file, const std::string &openedAs) {
    std::string path(MAX_PATH, '\0');
    DWORD length = GetFinalPathNameByHandleA(file, path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= path.size()) {
        path.resize(length);
        length = GetFinalPathNameByHandleA(file, path.data(), static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= path.size())
        return openedAs;
    path.resize(length);
    // The system gives the long form ("\\?\C:\...", "\\?\UNC\server\..."); the plain one names the
    // same file.
    if (path.compare(0, 8, "\\\\?\\UNC\\") == 0)
        path.replace(0, 8, "\\\\");
    else if (path.compare(0, 4, "\\\\?\\") == 0)
        path.erase(0, 4);
    return path;
}

// The data as CDATA sections, which the parameter holds one after the other. A section cannot hold
// "]]>", so the data is split inside each one: the section before ends with "]]", the next begins
// with ">". The writer would split such a section by itself, but it drops the three characters
// there. Data without "]]>" is one section. Empty when the library gives no section.
std::vector<xercesc::DOMCDATASection *> CDATASections(xercesc::DOMDocument *document, const XMLCh *data) {
    std::vector<xercesc::DOMCDATASection *> sections;
    const XMLCh *start = data;
    std::basic_string<XMLCh> piece;
    for (const XMLCh *at = data; *at; ++at) {
        if (at[0] != u']' || at[1] != u']' || at[2] != u'>')
            continue;
        piece.assign(start, at + 2);
        sections.push_back(document->createCDATASection(piece.c_str()));
        start = at + 2;
    }
    if (start == data) {
        sections.push_back(document->createCDATASection(data));
    } else {
        piece.assign(start);
        sections.push_back(document->createCDATASection(piece.c_str()));
    }
    for (const xercesc::DOMCDATASection *section : sections)
        if (!section)
            return {};
    return sections;
}

// The folder part of a path as PathRemoveFileSpecA finds it: empty for a bare name.
std::string FolderPart(const std::string &path) {
    std::string folder(path);
    folder.resize(std::max<size_t>(path.size(), MAX_PATH) + 1, '\0');
    PathRemoveFileSpecA(folder.data());
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

// A file created in the target's folder to receive the new text; it is deleted unless it took the
// target's place, so a failed save leaves nothing behind. Its name is short and our own,
// "~nolkrilm-<n>.tmp" with the first free n, so that it fits wherever the target's name fits and
// never is a name a user chose. A name already taken belongs to a save under way in the same
// folder, or to one that died before it could clean up, and once a save has put its file in place it
// removes those that nobody holds.
class CTemporaryFile {
public:
    explicit CTemporaryFile(const std::string &folder) : m_folder(folder) {
        for (unsigned slot = 0; slot < kSlots && !m_file.IsOpen(); ++slot) {
            m_path = Name(slot);
            m_file.Reset(CreateFileA(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!m_file.IsOpen() && GetLastError() != ERROR_FILE_EXISTS)
                break;
            if (!m_file.IsOpen())
                m_taken.push_back(slot);
        }
        m_created = m_file.IsOpen();
    }
    ~CTemporaryFile() {
        m_file.Close();
        if (m_created && !m_moved)
            DeleteFileA(m_path.c_str());
    }
    CTemporaryFile(const CTemporaryFile &) = delete;
    CTemporaryFile &operator=(const CTemporaryFile &) = delete;

    bool IsOpen() const { return m_file.IsOpen(); }

    // The whole text reaches the disk, or the result is false with the last error set.
    bool Write(const std::string &text) {
        DWORD written = 0;
        if (!WriteFile(m_file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
            return false;
        if (written != text.size()) {
            SetLastError(ERROR_HANDLE_DISK_FULL);
            return false;
        }
        return FlushFileBuffers(m_file.Get()) != FALSE;
    }

    // Takes the place of an existing file, which hands on to it its attributes, owner and security.
    bool Replace(const std::string &target) {
        m_file.Close();
        m_moved = ReplaceFileA(target.c_str(), m_path.c_str(), nullptr,
                               REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                               nullptr) != FALSE;
        // Without a backup name, this failure leaves the old file gone and ours still under its name.
        if (!m_moved && GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT)
            m_moved = MoveFileExA(m_path.c_str(), target.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        return m_moved;
    }

    // Takes a name that nothing has; fails with ERROR_ALREADY_EXISTS when something has it now.
    bool MoveToNew(const std::string &target) {
        m_file.Close();
        m_moved = MoveFileExA(m_path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
        return m_moved;
    }

    // A save under way holds its file without sharing; what can be opened so is left over. The names
    // go from the top down, so those that a save dying meanwhile leaves are still the lowest, where
    // the next save finds them before its own.
    void RemoveLeftovers() const {
        for (auto slot = m_taken.rbegin(); slot != m_taken.rend(); ++slot) {
            const std::string path = Name(*slot);
            CFileHandle leftover(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!leftover.IsOpen())
                continue;
            leftover.Close();
            DeleteFileA(path.c_str());
        }
    }

private:
    static const unsigned kSlots = 100;

    std::string Name(unsigned slot) const {
        const std::string name = FormatText("~nolkrilm-%u.tmp", slot);
        if (m_folder.empty())
            return name;
        const char last = m_folder.back();
        return last == NR_PATH_SEP[0] || last == '/' ? m_folder + name : m_folder + NR_PATH_SEP + name;
    }

    std::string m_folder;
    std::vector<unsigned> m_taken;
    std::string m_path;
    CFileHandle m_file;
    bool m_created = false;
    bool m_moved = false;
};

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

// Writes the text into the open file as a plain write does: a file is emptied first, a device is
// written to. Returns the step that failed, with the last error set, or none.
std::optional<FileStep> WriteInPlace(HANDLE file, const std::string &text) {
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;
    if (disk &&
        (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(file)))
        return FileStep::Create;
    DWORD written = 0;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        return FileStep::Write;
    if (written != text.size()) {
        SetLastError(ERROR_HANDLE_DISK_FULL);
        return FileStep::Write;
    }
    if (disk && !FlushFileBuffers(file))
        return FileStep::Write;
    return std::nullopt;
}

} // namespace

CCommandHandler::CCommandHandler() = default;

CCommandHandler::~CCommandHandler() = default;

bool CCommandHandler::Execute(const char *command, std::string &reply) {
    if (FAILED(SetDataDirectory()))
        return ReplyWithError(reply, "", 7, "Failed to set data directory.");
    if (!command || !*command)
        return ReplyWithError(reply, "", 1, "Command is empty.");

    const std::string schema = GetDataDirectory() + "command.xsd";
    DOMBuilderFromBuffer builder(command, schema);
    try {
        std::string error;
        xercesc::DOMDocument *document = builder.Parse(error);
        if (!document)
            return ReplyWithError(reply, "", 1, error);

        CCommand parsed;
        if (!ReadCommand(document, parsed, reply))
            return false;
        std::string name;
        if (!parsed.GetParameter(kCommandNameParameter, name))
            return ReplyWithError(reply, "", 1, "Parameter 'Namn' is missing.");

        CLogManager *log = CLogManager::GetInstance();
        if (log->m_logLevel >= 2)
            log->Write(2, "Received command \"" + name + "\"");
        if (log->m_logLevel >= 3)
            log->Write(3, "Received command \"" + name + "\" with content:\n" + command);

        bool result = false;
        const CommandEntry *entry = nullptr;
        for (const CommandEntry &candidate : kCommands) {
            if (name == candidate.name) {
                entry = &candidate;
                break;
            }
        }
        if (entry)
            result = (this->*entry->handler)(parsed, reply);
        else
            result = ReplyWithError(reply, name, 2, FormatText("Command '%s' is unknown.", name.c_str()));

        if (!CXMLUtilities::ValidateBuffer(reply.c_str(), schema.c_str(), error))
            return ReplyWithError(reply, name, 9, error);
        return result;
    } catch (...) {
        return ReplyWithError(reply, "", 4, XERCES_EXCEPTION_TEXT());
    }
}

HRESULT CCommandHandler::SetDataDirectory() {
    m_dataDir.clear();
    char buffer[MAX_PATH] = {};
    HRESULT result = CUtilities::GetFolderPath(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, buffer);
    if (SUCCEEDED(result) &&
        !PathAppendA(buffer, NR_PATH_SEP "Nolk Delade filer" NR_PATH_SEP "Kopplingstabell" NR_PATH_SEP))
        result = E_FAIL;
    m_dataDir = buffer;
    return result;
}

std::string CCommandHandler::GetDataDirectory() const {
    return m_dataDir;
}

bool CCommandHandler::ReadCommand(xercesc::DOMDocument *document, CCommand &command, std::string &reply) {
    try {
        const CTranscodedString fieldTag("field");
        const CTranscodedString parameterTag("parameter");
        const CTranscodedString typeAttribute("type");
        const CTranscodedString nameAttribute("name");
        const CTranscodedString commandType("Kommando");
        const CTranscodedString dataType("Data");

        // The same elements in the same order as the library's element lists, whose length costs a
        // walk of the whole list each time it is asked for.
        for (xercesc::DOMElement *field : ElementsNamed(document, fieldTag)) {
            const XMLCh *type = AttributeValue(field, typeAttribute);
            if (!type)
                continue;
            void (CCommand::*store)(const std::string &, std::string) = nullptr;
            if (xercesc::XMLString::equals(type, commandType))
                store = &CCommand::SetParameter;
            else if (xercesc::XMLString::equals(type, dataType))
                store = &CCommand::SetData;
            else
                continue;

            for (const xercesc::DOMNode *parameter : ElementsNamed(field, parameterTag)) {
                const XMLCh *name = AttributeValue(parameter, nameAttribute);
                const CCharacterData value(name ? parameter : nullptr);
                if (value)
                    (command.*store)(XmlToNarrow(name), XmlToNarrow(value));
            }
        }
        return true;
    } catch (...) {
        return ReplyWithError(reply, "", 4, XERCES_EXCEPTION_TEXT());
    }
}

bool CCommandHandler::BuildSuccessReply(const CCommand &command, std::string &reply, const XMLCh *data,
                                        const XMLCh *dataName) {
    const std::string name = CommandName(command);

    const CTranscodedString core("Core");
    xercesc::DOMImplementation *implementation =
        xercesc::DOMImplementationRegistry::getDOMImplementation(core);
    std::unique_ptr<xercesc::DOMDocument, CReleaseDocument> document;
    if (implementation)
        document.reset(implementation->createDocument(nullptr, CTranscodedString("document"), nullptr,
                                                      xercesc::XMLPlatformUtils::fgMemoryManager));
    xercesc::DOMElement *root = document ? document->getDocumentElement() : nullptr;
    if (!root)
        return ReplyWithError(reply, name, 4,
                              FormatText("Xerces allocation failed on '%s:%d'.", SOURCE_PLACE));

    try {
        // The writer takes its encoding, and that of the declaration, from the document.
        CXMLUtilities::SetEncoding(document.get(), "iso-8859-1");

        const CTranscodedString fieldTag("field");
        const CTranscodedString parameterTag("parameter");
        const CTranscodedString typeAttribute("type");
        const CTranscodedString nameAttribute("name");
        root->setAttribute(CTranscodedString("version"), CTranscodedString("1"));

        if (xercesc::DOMElement *field = document->createElement(fieldTag)) {
            field->setAttribute(typeAttribute, CTranscodedString("Kommando"));
            root->appendChild(field);
            const std::pair<const char *, std::string> parameters[] = {{kCommandNameParameter, name},
                                                                       {"Status", "OK"}};
            for (const auto &[parameterName, value] : parameters) {
                xercesc::DOMElement *parameter = document->createElement(parameterTag);
                xercesc::DOMText *text = document->createTextNode(CTranscodedString(value));
                if (parameter && text) {
                    parameter->setAttribute(nameAttribute, CTranscodedString(parameterName));
                    parameter->appendChild(text);
                    field->appendChild(parameter);
                }
            }
        }
        if (data && dataName) {
            if (xercesc::DOMElement *field = document->createElement(fieldTag)) {
                field->setAttribute(typeAttribute, CTranscodedString("Data"));
                root->appendChild(field);
                xercesc::DOMElement *parameter = document->createElement(parameterTag);
                const std::vector<xercesc::DOMCDATASection *> sections = CDATASections(document.get(), data);
                if (parameter && !sections.empty()) {
                    parameter->setAttribute(nameAttribute, dataName);
                    field->appendChild(parameter);
                    for (xercesc::DOMCDATASection *section : sections)
                        parameter->appendChild(section);
                }
            }
        }

        reply = CXMLUtilities::WriteNode(implementation, document.get());

        CLogManager *log = CLogManager::GetInstance();
        if (log->m_logLevel >= 2)
            log->Write(2, "Generated success reply for command \"" + name + "\"");
        if (log->m_logLevel >= 3)
            log->Write(3, "Generated success reply for command \"" + name + "\" with content:\n" + reply);
        return true;
    } catch (...) {
        return ReplyWithError(reply, name, 4, XERCES_EXCEPTION_TEXT());
    }
}

bool CCommandHandler::GetVersion(const CCommand &command, std::string &reply) {
    reply = kVersionDocument;
    const CTranscodedString data(reply);
    const CTranscodedString dataName("Version");
    return BuildSuccessReply(command, reply, data, dataName);
}

bool CCommandHandler::MapAccounts(const CCommand &command, std::string &reply) {
    CBaseAccounts baseAccounts;
    const std::string name = CommandName(command);

    std::string accounts;
    if (!command.GetData("Konton", accounts))
        return ReplyWithError(reply, name, 1, "Parameter 'Konton' is missing");
    if (!baseAccounts.Load(command, m_dataDir, reply))
        return false;

    const std::string accountingSchema = m_dataDir + "Accounting.xsd";
    // The accounts' document goes as soon as it is written (see below).
    std::optional<DOMBuilderFromBuffer> builder(std::in_place, accounts, accountingSchema);
    xercesc::DOMDocument *document = nullptr;
    try {
        std::string error;
        document = builder->Parse(error);
        if (!document)
            return ReplyWithError(reply, name, 3, error);
    } catch (...) {
        return ReplyWithError(reply, name, 4, XERCES_EXCEPTION_TEXT());
    }

    std::string chartType;
    const xercesc::DOMNodeList *charts = document->getElementsByTagName(CTranscodedString("Accounts"));
    if (const xercesc::DOMNode *first = charts->item(0))
        chartType = XmlToNarrow(AttributeValue(first, CTranscodedString("chartOfAccountsType")));
    if (chartType.empty())
        return ReplyWithError(reply, name, 3, "Attribute 'chartOfAccountsType' is missing.");

    CAccountMapper mapper;
    if (!mapper.Load(command, chartType, m_dataDir, reply))
        return false;

    const CMappingNames names;
    for (xercesc::DOMElement *account : ElementsNamed(document, CTranscodedString("Account")))
        if (IsInDocument(account))
            MapAccount(document, account, baseAccounts, mapper, names);

    try {
        xercesc::DOMImplementation *implementation =
            xercesc::DOMImplementationRegistry::getDOMImplementation(CTranscodedString("LS"));
        const std::string written = CXMLUtilities::WriteNode(implementation, document);
        // Only the written text counts from here on. Validating it builds a second document as large
        // as the first or larger (the writer's line breaks and indentation become text nodes), and
        // with both alive a client's document of nothing but empty elements took over 200 times its
        // size.
        builder.reset();
        std::string error;
        if (!CXMLUtilities::ValidateBuffer(written.c_str(), accountingSchema.c_str(), error))
            return ReplyWithError(reply, name, 9, error);
        const CTranscodedString data(written);
        const CTranscodedString dataName("Konton");
        return BuildSuccessReply(command, reply, data, dataName);
    } catch (...) {
        return ReplyWithError(reply, name, 4, XERCES_EXCEPTION_TEXT());
    }
}

bool CCommandHandler::LoadMappingTable(const CCommand &command, std::string &reply) {
    const std::string name = CommandName(command);
    std::string path;
    if (!command.GetParameter("Filnamn", path))
        return ReplyWithError(reply, name, 1, "Parameter 'Filnamn' is missing.");

    const std::string schema = m_dataDir + "Accounting.xsd";
    std::string error;
    if (!CXMLUtilities::ValidateFile(path.c_str(), schema.c_str(), error))
        return ReplyWithError(reply, name, 5,
                              FormatText("Validation of '%s' with '%s' failed on '%s:%d'.\nXerces error:\n%s",
                                         path.c_str(), schema.c_str(), SOURCE_PLACE, error.c_str()));

    std::unique_ptr<char[]> buffer;
    DWORD read = 0;
    if (const std::optional<FileStep> failed = ReadWholeFile(path, buffer, read))
        return ReplyWithError(reply, name, 6, FileFailure(*failed, path, SOURCE_PLACE));

    // The reply carries narrow text: a zero byte (a file in UTF-16, for one) would cut the table short.
    if (std::memchr(buffer.get(), 0, read))
        return ReplyWithError(reply, name, 5,
                              FormatText("'%s' holds a zero byte and cannot be returned as text on '%s:%d'.\n"
                                         "The table must be stored in the local code page or in ASCII.",
                                         path.c_str(), SOURCE_PLACE));

    const CTranscodedString dataName("Kopplingstabell");
    const CTranscodedString data(std::string(buffer.get(), read));
    return BuildSuccessReply(command, reply, data, dataName);
}

bool CCommandHandler::SaveMappingTable(const CCommand &command, std::string &reply) {
    const std::string name = CommandName(command);
    std::string path;
    if (!command.GetParameter("Filnamn", path))
        return ReplyWithError(reply, name, 1, "Parameter 'Filnamn' is missing");
    std::string table;
    if (!command.GetData("Kopplingstabell", table))
        return ReplyWithError(reply, name, 3, "Parameter 'Kopplingstabell' is missing");

    const std::string schema = m_dataDir + "Accounting.xsd";
    std::string error;
    if (!CXMLUtilities::ValidateBuffer(table.c_str(), schema.c_str(), error))
        return ReplyWithError(reply, name, 3,
                              FormatText("Validation with '%s' failed on '%s:%d'.\nXerces error:\n%s",
                                         schema.c_str(), SOURCE_PLACE, error.c_str()));

    const std::string folder = FolderPart(path);
    if (!PathIsDirectoryA(folder.c_str()) && !CUtilities::CreateFolder(folder.c_str(), error))
        return ReplyWithError(reply, name, 6,
                              FormatText("Failed to create folder '%s' on '%s:%d'.\n%s", folder.c_str(),
                                         SOURCE_PLACE, error.c_str()));

    // Holding the target without sharing keeps the refusal of a file that another process has open.
    CFileHandle target(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target.IsOpen() && GetLastError() != ERROR_FILE_NOT_FOUND)
        return ReplyWithError(reply, name, 6,
                              FileFailure(FileStep::Create, path, SOURCE_PLACE));

    // Where it can, the save keeps the old table whole until the new one is complete: the text goes to
    // a file beside it, which then takes its place in one step. A path through a symbolic link names
    // the file the link leads to: that file gets the new table, and the link stays.
    if (!target.IsOpen() || IsReplaceable(target.Get())) {
        const std::string destination = target.IsOpen() ? FinalPath(target.Get(), path) : path;
        CTemporaryFile temporary(FolderPart(destination));
        if (!temporary.IsOpen() && !OnlyTheFolderRefuses(GetLastError()))
            return ReplyWithError(reply, name, 6,
                                  FileFailure(FileStep::Create, path, SOURCE_PLACE));
        if (temporary.IsOpen()) {
            if (!temporary.Write(table))
                return ReplyWithError(
                    reply, name, 6, FileFailure(FileStep::Write, path, SOURCE_PLACE));
            // A file held open without delete sharing cannot be replaced on every platform, our own
            // hold included.
            const bool existed = target.IsOpen();
            target.Close();
            if (existed ? temporary.Replace(destination) : temporary.MoveToNew(destination)) {
                temporary.RemoveLeftovers();
                return BuildSuccessReply(command, reply, nullptr, nullptr);
            }
            // A name that no file answered to and yet is taken is a link to nowhere, whose target the
            // table creates. A file that may be written but not replaced (a folder with the sticky bit,
            // a file without the right to delete it) is written as it is. Anything else leaves the old
            // table as it was.
            if (GetLastError() != (existed ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS))
                return ReplyWithError(
                    reply, name, 6, FileFailure(FileStep::Create, path, SOURCE_PLACE));
        }
    }

    // What cannot be replaced whole is written where it is, as a plain write would: the file the path
    // names gets the table, and a link, a device or another name of the file stays what it was.
    if (!target.IsOpen())
        target.Reset(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target.IsOpen())
        return ReplyWithError(reply, name, 6,
                              FileFailure(FileStep::Create, path, SOURCE_PLACE));
    if (const std::optional<FileStep> failed = WriteInPlace(target.Get(), table))
        return ReplyWithError(reply, name, 6, FileFailure(*failed, path, SOURCE_PLACE));
    target.Close();

    return BuildSuccessReply(command, reply, nullptr, nullptr);
}
