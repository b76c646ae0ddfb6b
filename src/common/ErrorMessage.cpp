#include "ErrorMessage.h"

#include "LogManager.h"
#include "Text.h"

namespace {
// The reply declares ISO-8859-1 but is narrow text like every text of the engine: the name goes in
// unconverted, with only the markup characters escaped.
std::string EscapeCharacterData(const std::string &text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}
} // namespace

CErrorMessage::CErrorMessage(const char *commandName, int32_t code, const char *details)
    : m_commandName(commandName ? commandName : ""), m_details(details ? details : ""), m_code(code) {}

CErrorMessage::~CErrorMessage() = default;

std::string CErrorMessage::BuildReply() {
    const std::string support =
        FormatText("Internt fel - kontakta Nolk Support (felkod RILM%02u).", static_cast<unsigned>(m_code));

    std::string reply = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<document version=\"1\">\n";
    reply += "\t<field type=\"Kommando\">\n";
    reply += "\t\t<parameter name=\"Namn\">" + EscapeCharacterData(m_commandName) + "</parameter>\n";
    reply += "\t\t<parameter name=\"Status\">Fel</parameter>\n";
    reply += "\t\t<parameter name=\"Felnr\">" + std::to_string(m_code) + "</parameter>\n";
    reply += "\t\t<parameter name=\"Feltext\">" + support + "</parameter>\n";
    reply += "\t\t<parameter name=\"Feldetaljer\">" + support + "</parameter>\n";
    reply += "\t</field>\n</document>";

    CLogManager *log = CLogManager::GetInstance();
    if (log->m_logLevel >= 1)
        log->Write(1,
                   "Generated error message for command \"" + m_commandName + "\" with content:\n" + reply);
    if (log->m_logLevel >= 1)
        log->Write(1, "Error log message for command \"" + m_commandName + "\"\nError description: \"" +
                          GetErrorText(m_code) + "\"\nError details:\n" + m_details);
    return reply;
}

std::string CErrorMessage::GetErrorText(int32_t code) const {
    // Windows-1252 bytes, like all narrow text of the engine.
    switch (code) {
    case 1:
        return "Kommandot har felaktig syntax.";
    case 2:
        return "Kommandot st\xF6"
               "ds ej av denna version.";
    case 3:
        return "Data har felaktig syntax.";
    case 4:
        return "Ett internt fel har uppst\xE5tt i XML-hanteringen.";
    case 5:
        return "Anv\xE4ndardata har felaktig syntax.";
    case 6:
        return "Ett filfel har uppst\xE5tt vid hantering av anv\xE4ndardata.";
    case 7:
        return "Ett internt fel har uppst\xE5tt vid hantering av datafiler.";
    case 8:
        return "Intern data har felaktig syntax eller \xE4r korrupt.";
    case 9:
        return "Resultatet har felaktig syntax.";
    default:
        return "Ok\xE4nt fel.";
    }
}

bool ReplyWithError(std::string &reply, const std::string &commandName, int32_t code,
                    const std::string &details) {
    CErrorMessage error(commandName.c_str(), code, details.c_str());
    reply = error.BuildReply();
    return false;
}
