// The mapping rules of one chart-of-accounts type and the mapping of account numbers.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>

class CCommand;

struct DebitCreditPair {
    uint16_t debit;
    uint16_t credit;
};

class CAccountMapper {
public:
    CAccountMapper();
    virtual ~CAccountMapper();

    // Loads the rules of chartType from "kopplingsdata.xml" in dataDir. False with an error reply.
    bool Load(const CCommand &command, const std::string &chartType, const std::string &dataDir,
              std::string &reply);
    // True with a four-digit mapped number; false with -1.
    bool MapAccount(int32_t account, int32_t &mapped) const;
    // True with the pair the base account is split into; false with -1 in both.
    bool GetDebitCredit(int32_t base, int32_t &debit, int32_t &credit) const;

    bool ReadAccountMaps(const CCommand &command, xercesc::DOMDocument *document,
                         const std::string &chartType, std::string &reply);
    bool ReadDebitCreditMappings(const CCommand &command, xercesc::DOMDocument *document, std::string &reply);

private:
    std::unordered_map<uint16_t, uint16_t> m_accountMap;
    std::unordered_map<uint16_t, DebitCreditPair> m_debitCreditMap;
};
