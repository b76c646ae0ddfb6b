#include "AccountChart.h"

#include "Command.h"
#include "CommandHandler.h"
#include "DOMHelpers.h"
#include "ErrorMessage.h"
#include "Text.h"
#include "XMLUtilities.h"

namespace {

struct ChartFile {
    const char *type;
    const char *file;
};

// The only files a chart request ever opens: the client's type selects a row, it never becomes a path.
constexpr ChartFile kChartFiles[] = {
    {"BAS95", "AB.KP.xml"},
    {"BAS96", "AB.KP.xml"},
    {"EUBAS", "ABBAS.KP.xml"},
    {"NE2007", "NE2007.KP.xml"},
};

const char *FindChartFile(const std::string &chartType) {
    for (const ChartFile &row : kChartFiles)
        if (chartType == row.type)
            return row.file;
    return nullptr;
}

} // namespace

CAccountChart::CAccountChart(const std::string &dataDir) : m_dataDir(dataDir) {}

CAccountChart::~CAccountChart() = default;

bool CAccountChart::GetAccountChart(const CCommand &command, const std::string &chartType,
                                    std::string &reply) {
    const std::string name = CommandName(command);

    const char *file = FindChartFile(chartType);
    if (!file)
        return ReplyWithError(reply, name, 3, FormatText("Account chart not found '%s'.", chartType.c_str()));

    try {
        DOMBuilderFromURI builder(m_dataDir + file, m_dataDir + "Kontoplan.xsd");
        std::string error;
        xercesc::DOMDocument *document = builder.Parse(error);
        if (!document)
            return ReplyWithError(reply, name, 8, error);
        return RemoveAccountTypes(document) && SerializeChart(command, document, reply);
    } catch (...) {
        return ReplyWithError(reply, name, 4, XERCES_EXCEPTION_TEXT());
    }
}

bool CAccountChart::RemoveAccountTypes(xercesc::DOMDocument *document) {
    const CTranscodedString accountType("AccountType");
    CXMLUtilities::RemoveElements(document->getDocumentElement(), accountType);
    return true;
}

bool CAccountChart::SerializeChart(const CCommand &command, xercesc::DOMDocument *document,
                                   std::string &reply) {
    const std::string name = CommandName(command);

    try {
        static const XMLCh ls[] = {u'L', u'S', 0};
        const std::string written =
            CXMLUtilities::WriteNode(xercesc::DOMImplementationRegistry::getDOMImplementation(ls), document);

        std::string error;
        if (!CXMLUtilities::ValidateBuffer(written.c_str(), (m_dataDir + "Accounting.xsd").c_str(), error))
            return ReplyWithError(reply, name, 9, error);
        reply = written;
        return true;
    } catch (...) {
        return ReplyWithError(reply, name, 4, XERCES_EXCEPTION_TEXT());
    }
}

bool CCommandHandler::GetChartOfAccounts(const CCommand &command, std::string &reply) {
    CAccountChart chart(GetDataDirectory());
    const std::string name = CommandName(command);

    std::string chartType;
    if (!command.GetParameter("Kontoplanstyp", chartType))
        return ReplyWithError(reply, name, 1, "Parameter 'Kontoplanstyp' is missing.");
    if (!chart.GetAccountChart(command, chartType, reply))
        return false;

    const CTranscodedString data(reply);
    const CTranscodedString dataName("Kontoplan");
    return BuildSuccessReply(command, reply, data, dataName);
}
