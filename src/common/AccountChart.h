// Charts of accounts: selection by type, reading, stripping of account types and writing.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <string>

class CCommand;

class CAccountChart {
public:
    explicit CAccountChart(const std::string &dataDir);
    virtual ~CAccountChart();

    // On true reply holds the written chart text itself.
    bool GetAccountChart(const CCommand &command, const std::string &chartType, std::string &reply);
    bool RemoveAccountTypes(xercesc::DOMDocument *document);
    bool SerializeChart(const CCommand &command, xercesc::DOMDocument *document, std::string &reply);

private:
    std::string m_dataDir;
};
