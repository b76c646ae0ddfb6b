// The command engine: one command document in, one reply document out.
#pragma once

#include "platform/Win32.h"

#include <xercesc/dom/DOM.hpp>

#include <string>

class CCommand;

class CCommandHandler {
public:
    CCommandHandler();
    virtual ~CCommandHandler();

    // The engine's one entry. command may be null. On return reply holds exactly one complete reply
    // document; the result is true when a handler succeeded and its reply passed validation.
    virtual bool Execute(const char *command, std::string &reply);
    // Recomputes the data directory; negative on failure.
    virtual HRESULT SetDataDirectory();
    // The data directory, ending with the path separator.
    virtual std::string GetDataDirectory() const;

    bool ReadCommand(xercesc::DOMDocument *document, CCommand &command, std::string &reply);
    bool BuildSuccessReply(const CCommand &command, std::string &reply, const XMLCh *data,
                           const XMLCh *dataName);

    // The six command handlers. Each leaves one complete reply document in reply.
    bool GetVersion(const CCommand &command, std::string &reply);
    bool GetBaseAccounts(const CCommand &command, std::string &reply);
    bool MapAccounts(const CCommand &command, std::string &reply);
    bool GetChartOfAccounts(const CCommand &command, std::string &reply);
    bool LoadMappingTable(const CCommand &command, std::string &reply);
    bool SaveMappingTable(const CCommand &command, std::string &reply);

private:
    std::string m_dataDir;
};
