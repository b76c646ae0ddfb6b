#include "AccountMapper.h"

#include "Command.h"
#include "DOMHelpers.h"
#include "ErrorMessage.h"
#include "Text.h"
#include "XMLUtilities.h"

#include <xercesc/util/XMLString.hpp>

namespace {

// The tables are small and filled once per command; this many buckets keeps them from growing.
constexpr size_t kBuckets = 17;

// An attribute's value as a number, kept as its low 16 bits. A value that is not a decimal integer,
// or one beyond 32 bits, throws the library's exception, which ends the reading.
uint16_t ReadNumber(const xercesc::DOMElement *element, const XMLCh *attribute) {
    return static_cast<uint16_t>(ParseInt32(element->getAttribute(attribute)));
}

} // namespace

CAccountMapper::CAccountMapper() : m_accountMap(kBuckets), m_debitCreditMap(kBuckets) {}

CAccountMapper::~CAccountMapper() = default;

bool CAccountMapper::Load(const CCommand &command, const std::string &chartType, const std::string &dataDir,
                          std::string &reply) {
    const std::string name = CommandName(command);
    m_accountMap.clear();
    m_debitCreditMap.clear();

    DOMBuilderFromURI builder(dataDir + "kopplingsdata.xml", dataDir + "kopplingsdata.xsd");
    try {
        std::string error;
        xercesc::DOMDocument *document = builder.Parse(error);
        if (!document)
            return ReplyWithError(reply, name, 8, error);
        return ReadAccountMaps(command, document, chartType, reply) &&
               ReadDebitCreditMappings(command, document, reply);
    } catch (...) {
        return ReplyWithError(reply, name, 4, XERCES_EXCEPTION_TEXT());
    }
}

bool CAccountMapper::ReadAccountMaps(const CCommand &command, xercesc::DOMDocument *document,
                                     const std::string &chartType, std::string &reply) {
    const std::string name = CommandName(command);
    m_accountMap.clear();

    try {
        const CTranscodedString accountmapTag("Accountmap");
        const CTranscodedString mappingTag("Mapping");
        const CTranscodedString nameAttribute("name");
        const CTranscodedString fromAttribute("from");
        const CTranscodedString toAttribute("to");
        const CTranscodedString type(chartType);

        // Our own walks, in the library's list order: a list asked for its length walks it all.
        for (xercesc::DOMElement *accountmap : ElementsNamed(document, accountmapTag)) {
            if (!accountmap->hasAttribute(nameAttribute) ||
                !xercesc::XMLString::equals(accountmap->getAttribute(nameAttribute), type))
                continue;

            for (const xercesc::DOMElement *mapping : ElementsNamed(accountmap, mappingTag)) {
                if (!mapping->hasAttribute(fromAttribute) || !mapping->hasAttribute(toAttribute))
                    continue;
                const uint16_t from = ReadNumber(mapping, fromAttribute);
                m_accountMap[from] = ReadNumber(mapping, toAttribute);
            }
            // A group of this name without one complete rule leaves the choice to a later group.
            if (!m_accountMap.empty())
                return true;
        }
    } catch (...) {
        m_accountMap.clear();
        m_debitCreditMap.clear();
        return ReplyWithError(reply, name, 4, XERCES_EXCEPTION_TEXT());
    }
    return ReplyWithError(reply, name, 3,
                          FormatText("No maps found for account type '%s'.", chartType.c_str()));
}

bool CAccountMapper::ReadDebitCreditMappings(const CCommand &command, xercesc::DOMDocument *document,
                                             std::string &reply) {
    const std::string name = CommandName(command);
    m_debitCreditMap.clear();

    try {
        const CTranscodedString debitCreditTag("DebitCredit");
        const CTranscodedString dcMappingTag("DCMapping");
        const CTranscodedString baseAttribute("base");
        const CTranscodedString debitAttribute("debit");
        const CTranscodedString creditAttribute("credit");

        // The splits hold for every chart type, so more than one holder would leave them ambiguous.
        const std::vector<xercesc::DOMElement *> holders = ElementsNamed(document, debitCreditTag);
        if (holders.size() != 1)
            return true;

        for (const xercesc::DOMElement *mapping : ElementsNamed(holders.front(), dcMappingTag)) {
            if (!mapping->hasAttribute(baseAttribute) || !mapping->hasAttribute(debitAttribute) ||
                !mapping->hasAttribute(creditAttribute))
                continue;
            const uint16_t base = ReadNumber(mapping, baseAttribute);
            const DebitCreditPair pair{ReadNumber(mapping, debitAttribute),
                                       ReadNumber(mapping, creditAttribute)};
            m_debitCreditMap[base] = pair;
        }
        return true;
    } catch (...) {
        m_accountMap.clear();
        m_debitCreditMap.clear();
        return ReplyWithError(reply, name, 4, XERCES_EXCEPTION_TEXT());
    }
}

bool CAccountMapper::MapAccount(int32_t account, int32_t &mapped) const {
    mapped = -1;

    // Sub-accounts of five and six digits belong to the four-digit account they start with.
    int32_t number = account;
    if (account >= 100000 && account <= 999999)
        number = account / 100;
    else if (account >= 10000 && account <= 99999)
        number = account / 10;
    if (number < 1000 || number > 9999)
        return false;

    // The longest prefix with a rule decides, even when its rule maps to nothing.
    for (int32_t prefix = number; prefix > 0; prefix /= 10) {
        const auto rule = m_accountMap.find(static_cast<uint16_t>(prefix));
        if (rule == m_accountMap.end())
            continue;

        // The replacement's own digit count says how many leading digits it replaces.
        const int32_t replacement = rule->second;
        if (replacement == 0 || replacement >= 10000)
            return false;
        if (replacement < 10)
            mapped = replacement * 1000 + number % 1000;
        else if (replacement < 100)
            mapped = replacement * 100 + number % 100;
        else if (replacement < 1000)
            mapped = replacement * 10 + number % 10;
        else
            mapped = replacement;
        return true;
    }
    return false;
}

bool CAccountMapper::GetDebitCredit(int32_t base, int32_t &debit, int32_t &credit) const {
    debit = -1;
    credit = -1;
    const auto pair = m_debitCreditMap.find(static_cast<uint16_t>(base));
    if (pair == m_debitCreditMap.end())
        return false;
    debit = pair->second.debit;
    credit = pair->second.credit;
    return true;
}
