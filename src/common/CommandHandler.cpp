/*
 * Takes one command as XML text and answers it with XML text. Execute parses the command, reads
 * its fields into a CCommand, picks the handler by name from a table and validates the reply that
 * comes back. Handlers rely on two things that Execute sets up first: the data directory, where
 * the schemas and data files are, and the open library session. On success they pass their result
 * to BuildSuccessReply, which wraps it in the common reply document; on failure they leave an
 * error reply in the same string.
 */
#include "CommandHandler.h"

#include "AccountEdit.h"
#include "AccountMapper.h"
#include "BaseAccounts.h"
#include "Command.h"
#include "DOMHelpers.h"
#include "ErrorMessage.h"
#include "FilePath.h"
#include "LogManager.h"
#include "SafeSave.h"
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

// The handlers are members, so a table entry needs an object to be called on; a new command must
// have this signature to fit into the table.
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

// A complete document of its own. It travels as character data inside the reply, so its XML
// declaration does not collide with the reply's.
const char kVersionDocument[] = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                                "<Version>\n"
                                "\t<Revision>" NOLKRILM_VERSION_TEXT "</Revision>\n"
                                "\t<Name>NolkRilm</Name>\n"
                                "</Version>\n";

// The value of the node's attribute, or null when it has none.
const XMLCh *AttributeValue(const xercesc::DOMNode *node, const XMLCh *name) {
    // Only elements have an attribute map; other kinds of node give null here. Going through the
    // map also tells an absent attribute from an empty one, which getAttribute would both return
    // as an empty string.
    const xercesc::DOMNamedNodeMap *attributes = node->getAttributes();
    if (!attributes)
        return nullptr;
    const xercesc::DOMNode *attribute = attributes->getNamedItem(name);
    return attribute ? attribute->getNodeValue() : nullptr;
}

} // namespace

CCommandHandler::CCommandHandler() = default;

CCommandHandler::~CCommandHandler() = default;

// Runs one command from text to reply. The result is the handler's own, so a well-formed error
// reply still returns what the handler returned. Exceptions that a handler lets through end in the
// catch at the bottom, whose reply carries no command name.
bool CCommandHandler::Execute(const char *command, std::string &reply) {
    if (FAILED(SetDataDirectory()))
        return ReplyWithError(reply, "", 7, "Failed to set data directory.");
    if (!command || !*command)
        return ReplyWithError(reply, "", 1, "Command is empty.");

    // The library stays started for the whole command: the handlers make its strings and documents
    // outside of any parse ("H\xE4mtaVersion" parses nothing at all).
    const CXMLSession session;
    const std::string schema = GetDataDirectory() + "command.xsd";
    // Declared after the session and therefore destroyed before it: the parser and its document
    // must be gone before the library shuts down.
    DOMBuilderFromBuffer builder(command, schema);
    try {
        std::string error;
        xercesc::DOMDocument *document = builder.Parse(error);
        if (!document)
            return ReplyWithError(reply, "", 1, error);

        CCommand parsed;
        // ReadCommand has already put its error in reply.
        if (!ReadCommand(document, parsed, reply))
            return false;
        std::string name;
        if (!parsed.GetParameter(kCommandNameParameter, name))
            return ReplyWithError(reply, "", 1, "Parameter 'Namn' is missing.");

        CLogManager *log = CLogManager::GetInstance();
        // The level is tested before the call so that the message, which at level 3 holds the
        // whole command, is not put together for nothing. At level 3 both lines are written.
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

        // Error replies from a handler are checked like successful ones. A reply that does not fit
        // the schema is replaced by an error about that, so the handler's own text is then lost.
        if (!CXMLUtilities::ValidateBuffer(reply.c_str(), schema.c_str(), error))
            return ReplyWithError(reply, name, 9, error);
        return result;
    } catch (...) {
        return ReplyWithError(reply, "", 4, XERCES_EXCEPTION_TEXT());
    }
}

// Sets the folder that the other methods put before their file names. They append the name
// directly, as in m_dataDir + "Accounting.xsd", so the path has to end in a separator. Execute
// calls this for every command, before anything that needs a schema.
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

// Sorts the parameters of the parsed document into the two tables of the command, by the type of
// the field they stand in. Fields of another type, or of none, are ignored. A name that comes
// twice in the same table keeps its last value.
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
            // The setter is chosen once per field, so the loop over the parameters is the same for
            // both types.
            void (CCommand::*store)(const std::string &, std::string) = nullptr;
            if (xercesc::XMLString::equals(type, commandType))
                store = &CCommand::SetParameter;
            else if (xercesc::XMLString::equals(type, dataType))
                store = &CCommand::SetData;
            else
                continue;

            for (const xercesc::DOMNode *parameter : ElementsNamed(field, parameterTag)) {
                const XMLCh *name = AttributeValue(parameter, nameAttribute);
                // A parameter without a name hands on null, which leaves a single test to decide
                // whether to store. What is not stored is later reported as absent by GetParameter
                // or GetData.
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

// Builds the reply with one field for the command's name and the status "OK" and, when both data
// and dataName are given, a second field with the data. Passing null for them gives a reply with
// the status alone. Reply is written only once the document is complete, after data has been used.
bool CCommandHandler::BuildSuccessReply(const CCommand &command, std::string &reply, const XMLCh *data,
                                        const XMLCh *dataName) {
    const std::string name = CommandName(command);

    const CTranscodedString core("Core");
    xercesc::DOMImplementation *implementation =
        xercesc::DOMImplementationRegistry::getDOMImplementation(core);
    // A document from createDocument belongs to the caller, so it is held by an owner that covers
    // the early returns and the exceptions.
    XMLOwned<xercesc::DOMDocument> document;
    if (implementation)
        document.Reset(implementation->createDocument(nullptr, CTranscodedString("document"), nullptr,
                                                      xercesc::XMLPlatformUtils::fgMemoryManager));
    // One test covers both failures: without an implementation no document is made, and without a
    // document there is no root.
    xercesc::DOMElement *root = document ? document->getDocumentElement() : nullptr;
    if (!root)
        return ReplyWithError(reply, name, 4,
                              FormatText("Xerces allocation failed on '%s:%d'.", SOURCE_PLACE));

    try {
        // The writer takes its encoding, and that of the declaration, from the document.
        CXMLUtilities::SetEncoding(document.Get(), "iso-8859-1");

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
            // The name comes first and then the status. A parameter is attached only together with
            // its text, so no empty one gets into the reply.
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
                // One CDATA section cannot contain "]]>", so the data comes as a list of sections.
                // Appended in order under one parameter, they read as one text again. With an
                // empty list the field stays in the reply without a parameter.
                const std::vector<xercesc::DOMCDATASection *> sections = CDATASections(document.Get(), data);
                if (parameter && !sections.empty()) {
                    parameter->setAttribute(nameAttribute, dataName);
                    field->appendChild(parameter);
                    for (xercesc::DOMCDATASection *section : sections)
                        parameter->appendChild(section);
                }
            }
        }

        reply = CXMLUtilities::WriteNode(implementation, document.Get());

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

// Its library strings live in the session that Execute holds.
bool CCommandHandler::GetVersion(const CCommand &command, std::string &reply) {
    // Reply serves as the narrow text for the conversion and is then overwritten with the finished
    // reply.
    reply = kVersionDocument;
    const CTranscodedString data(reply);
    const CTranscodedString dataName("Version");
    return BuildSuccessReply(command, reply, data, dataName);
}

// Maps the accounts of a client's document. The base accounts are loaded first, then the client's
// document is parsed, and its chart type decides which mapping rules are loaded. The document is
// edited in place, written to text, validated against the same schema it was read with, and sent
// back as data. The loaders put their own errors in reply, so a failed load just returns.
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
    // The document belongs to the builder and is gone after builder.reset() below; nothing may use
    // this pointer from there on.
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
    // The first Accounts element decides the chart type for the whole document. Without such an
    // element the type stays empty and the command ends with the error below.
    const xercesc::DOMNodeList *charts = document->getElementsByTagName(CTranscodedString("Accounts"));
    if (const xercesc::DOMNode *first = charts->item(0))
        chartType = XmlToNarrow(AttributeValue(first, CTranscodedString("chartOfAccountsType")));
    if (chartType.empty())
        return ReplyWithError(reply, name, 3, "Attribute 'chartOfAccountsType' is missing.");

    CAccountMapper mapper;
    if (!mapper.Load(command, chartType, m_dataDir, reply))
        return false;

    const CMappingNames names;
    // The list is collected before the first edit, while MapAccount removes elements as it goes.
    // An Account nested inside a removed BaseId, for example, is still in the list but no longer
    // in the document, and the test skips it. An Id that does not parse throws out of this method
    // to the catch in Execute.
    for (xercesc::DOMElement *account : ElementsNamed(document, CTranscodedString("Account")))
        if (IsInDocument(account))
            MapAccount(document, account, baseAccounts, mapper, names);

    try {
        // Writing needs an implementation with the load and save feature, "LS"; the reply
        // document, by contrast, is created through "Core".
        xercesc::DOMImplementation *implementation =
            xercesc::DOMImplementationRegistry::getDOMImplementation(CTranscodedString("LS"));
        const std::string written = CXMLUtilities::WriteNode(implementation, document);
        // Only the written text counts from here on. Validating it builds a second document as large
        // as the first or larger (the writer's line breaks and indentation become text nodes), and
        // with both alive a client's document of nothing but empty elements took over 200 times its
        // size.
        builder.reset();
        // The written text is a string of its own, so it outlives the document released just
        // above.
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

// Returns a mapping table file named by the client. The file must pass the schema before its bytes
// are read, and those bytes are then sent as they stand instead of being written anew from a
// parsed document.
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
    // Counts the file's own bytes without the zero that closes the buffer, so the search below
    // finds only a zero that stands in the file itself.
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
    // Built with the explicit length, so the string holds exactly the bytes that were read and
    // checked.
    const CTranscodedString data(std::string(buffer.get(), read));
    return BuildSuccessReply(command, reply, data, dataName);
}

// Stores a mapping table sent by the client under the file name it gives. Validation comes before
// any work on the disk, so a table that does not fit the schema neither creates a folder nor
// touches a file already there.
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
    // An existing folder is used as it is; only a missing one is created, and its failure text
    // then goes into the reply.
    if (!PathIsDirectoryA(folder.c_str()) && !CUtilities::CreateFolder(folder.c_str(), error))
        return ReplyWithError(reply, name, 6,
                              FormatText("Failed to create folder '%s' on '%s:%d'.\n%s", folder.c_str(),
                                         SOURCE_PLACE, error.c_str()));

    // The file could not be created (or emptied), or the text not written: each step reports from its
    // own place.
    if (const std::optional<FileStep> failed = SaveFile(path, table)) {
        // Any failed step other than the write is reported as a failure to create the file.
        if (*failed == FileStep::Write)
            return ReplyWithError(reply, name, 6, FileFailure(FileStep::Write, path, SOURCE_PLACE));
        return ReplyWithError(reply, name, 6, FileFailure(FileStep::Create, path, SOURCE_PLACE));
    }
    // There is nothing to send back, so the two nulls leave out the data field and the client gets
    // only the command's name and its status.
    return BuildSuccessReply(command, reply, nullptr, nullptr);
}
