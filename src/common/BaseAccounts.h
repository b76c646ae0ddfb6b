// The base accounts of "baskonton.xml": the file's bytes and a table of names by number.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class CCommand;

class CBaseAccounts {
public:
    CBaseAccounts();
    virtual ~CBaseAccounts();

    bool Load(const CCommand &command, const std::string &dataDir, std::string &reply);
    bool ReadAccountFile(const CCommand &command, const std::string &dataDir, std::string &reply);
    bool ParseAccountFile(const CCommand &command, const std::string &dataDir, std::string &reply);
    bool ReadAccounts(const CCommand &command, xercesc::DOMDocument *document, std::string &reply);
    // The file text exactly as read as the whole reply.
    bool GetAccounts(const CCommand &command, std::string &reply) const;

    bool FindBaseAccount(int32_t number, int32_t &found) const;
    bool GetAccountName(int32_t number, std::string &name) const;
    bool HasAccount(int32_t number) const;

private:
    // The file's bytes followed by one zero byte, or null.
    std::unique_ptr<char[]> m_fileBuffer;
    std::unordered_map<uint16_t, std::string> m_names;
};
