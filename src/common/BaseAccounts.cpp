/*
 * Loads the base accounts in two forms: the file's text, which goes back to a client whole, and a
 * table of names by number, which the account mapping looks up. Load comes first. It reads the
 * file into the buffer and then parses that same buffer into the table, and a step that fails
 * leaves its error in reply. The lookups at the end only read the table. The last function is the
 * command handler that returns the text to the client.
 */
#include "BaseAccounts.h"

#include "Command.h"
#include "CommandHandler.h"
#include "DOMHelpers.h"
#include "ErrorMessage.h"
#include "Text.h"
#include "Utilities.h"
#include "XMLUtilities.h"

#include "platform/Win32.h"

#include <xercesc/util/XMLString.hpp>

namespace {

// Only the starting size; the table grows on its own when there are more accounts.
constexpr size_t kBuckets = 17;

} // namespace

CBaseAccounts::CBaseAccounts() : m_names(kBuckets) {}

CBaseAccounts::~CBaseAccounts() = default;

// Both stores are emptied first, so nothing of an earlier load remains. A failed read skips the
// parsing, which keeps the read's error in reply. A failed parse still leaves the text in the
// buffer, so callers must go by this result.
bool CBaseAccounts::Load(const CCommand &command, const std::string &dataDir, std::string &reply) {
    m_names.clear();
    m_fileBuffer.reset();
    return ReadAccountFile(command, dataDir, reply) && ParseAccountFile(command, dataDir, reply);
}

bool CBaseAccounts::ReadAccountFile(const CCommand &command, const std::string &dataDir, std::string &reply) {
    const std::string name = CommandName(command);
    const std::string path = dataDir + "baskonton.xml";

    DWORD read = 0;
    if (const std::optional<FileStep> failed = ReadWholeFile(path, m_fileBuffer, read))
        return ReplyWithError(reply, name, 7, FileFailure(*failed, path, SOURCE_PLACE));
    return true;
}

bool CBaseAccounts::ParseAccountFile(const CCommand &command, const std::string &dataDir,
                                     std::string &reply) {
    const std::string name = CommandName(command);
    // The zero byte after the file's bytes makes an empty file start with '\0', so this one test
    // catches both a missing buffer and an empty file before the parser runs.
    if (!m_fileBuffer || m_fileBuffer[0] == '\0')
        return ReplyWithError(
            reply, name, 8,
            FormatText("Account file parsing failed on '%s:%d'.\nNo file was loaded.", SOURCE_PLACE));

    DOMBuilderFromBuffer builder(m_fileBuffer.get(), dataDir + "Accounting.xsd");
    try {
        std::string error;
        xercesc::DOMDocument *document = builder.Parse(error);
        if (!document)
            return ReplyWithError(reply, name, 8, error);
        return ReadAccounts(command, document, reply);
    } catch (...) {
        return ReplyWithError(reply, name, 4, XERCES_EXCEPTION_TEXT());
    }
}

bool CBaseAccounts::ReadAccounts(const CCommand &command, xercesc::DOMDocument *document,
                                 std::string &reply) {
    m_names.clear();
    try {
        const CTranscodedString baseIdTag("BaseId");
        const CTranscodedString nameTag("Name");
        xercesc::DOMNodeList *accounts = document->getElementsByTagName(CTranscodedString("Account"));

        // The length is asked for once, outside the loop condition, because finding it walks the
        // list.
        const XMLSize_t count = accounts->getLength();
        for (XMLSize_t i = 0; i < count; ++i) {
            auto *account = static_cast<xercesc::DOMElement *>(accounts->item(i));
            if (!account)
                continue;
            // An account without a number or a name is passed over and does not fail the load.
            const xercesc::DOMElement *baseId = FirstElementNamed(account, baseIdTag);
            const xercesc::DOMElement *nameElement = FirstElementNamed(account, nameTag);
            const XMLCh *number = baseId ? FirstChildData(baseId) : nullptr;
            const XMLCh *accountName = nameElement ? FirstChildData(nameElement) : nullptr;
            if (!number || !accountName)
                continue;
            std::string narrowName = XmlToNarrow(accountName);
            // A number that does not parse throws, and the catch below then empties the table.
            // When two accounts have the same number, the later name replaces the earlier.
            const auto key = static_cast<uint16_t>(ParseInt32(number));
            m_names[key] = std::move(narrowName);
        }
        return true;
    } catch (...) {
        // Either every usable account is stored or none is.
        m_names.clear();
        const std::string name = CommandName(command);
        return ReplyWithError(reply, name, 4, XERCES_EXCEPTION_TEXT());
    }
}

bool CBaseAccounts::GetAccounts(const CCommand &command, std::string &reply) const {
    const std::string name = CommandName(command);
    if (m_fileBuffer && m_fileBuffer[0] != '\0') {
        reply = m_fileBuffer.get();
        return true;
    }
    return ReplyWithError(reply, name, 8,
                          FormatText("GetAccounts() failed on '%s:%d'.\nNo file was loaded.", SOURCE_PLACE));
}

// For 1913 the candidates are 1913 and then 1910, since integer division drops the last digit. A
// number that already ends in zero is simply looked up twice.
bool CBaseAccounts::FindBaseAccount(int32_t number, int32_t &found) const {
    found = -1;
    // Only the account itself or its multiple of ten stands in for it, never a more distant one.
    for (const int32_t candidate : {number, number / 10 * 10}) {
        if (HasAccount(candidate)) {
            found = candidate;
            return true;
        }
    }
    return false;
}

bool CBaseAccounts::GetAccountName(int32_t number, std::string &name) const {
    const auto entry = m_names.find(static_cast<uint16_t>(number));
    if (entry == m_names.end())
        return false;
    name = entry->second;
    return true;
}

// The cast must match the one used when the names are stored, or keys would not be found.
bool CBaseAccounts::HasAccount(int32_t number) const {
    return m_names.find(static_cast<uint16_t>(number)) != m_names.end();
}

bool CCommandHandler::GetBaseAccounts(const CCommand &command, std::string &reply) {
    CBaseAccounts accounts;
    const std::string dataDir = GetDataDirectory();
    if (!accounts.Load(command, dataDir, reply) || !accounts.GetAccounts(command, reply))
        return false;

    // The text is converted from reply before BuildSuccessReply writes its own result over it.
    const CTranscodedString dataName("Konton");
    const CTranscodedString data(reply);
    return BuildSuccessReply(command, reply, data, dataName);
}
