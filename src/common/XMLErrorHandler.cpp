#include "XMLErrorHandler.h"

#include "Text.h"

#include <xercesc/dom/DOMError.hpp>
#include <xercesc/dom/DOMLocator.hpp>

CXMLErrorHandler::CXMLErrorHandler() : m_hasErrors(false), m_messages("No errors.") {}

CXMLErrorHandler::~CXMLErrorHandler() = default;

void CXMLErrorHandler::Add(const std::string &message) {
    if (!m_hasErrors) {
        m_messages.clear();
        m_hasErrors = true;
    }
    m_messages += message;
}

void CXMLErrorHandler::AddFatal(const std::string &message) {
    Add(FormatText("Fatal, message:\n%s\n", message.c_str()));
}

bool CXMLErrorHandler::handleError(const xercesc::DOMError &error) {
    const std::string message = XmlToNarrow(error.getMessage());
    const char *kind = "Fatal";
    if (error.getSeverity() == xercesc::DOMError::DOM_SEVERITY_WARNING)
        kind = "Warning";
    else if (error.getSeverity() == xercesc::DOMError::DOM_SEVERITY_ERROR)
        kind = "Error";
    unsigned line = 0;
    unsigned column = 0;
    if (const xercesc::DOMLocator *location = error.getLocation()) {
        line = static_cast<unsigned>(location->getLineNumber());
        column = static_cast<unsigned>(location->getColumnNumber());
    }
    Add(FormatText("%s at line %u, char %u, message:\n%s\n", kind, line, column, message.c_str()));
    // Every further message of the parse is wanted too.
    return true;
}

std::string CXMLErrorHandler::GetMessages() const {
    return m_messages;
}

bool CXMLErrorHandler::HasErrors() const {
    return m_hasErrors;
}
