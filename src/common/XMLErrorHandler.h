// Collects every warning, error and fatal error of one parse as text.
#pragma once

#include <xercesc/dom/DOMErrorHandler.hpp>

#include <string>

class CXMLErrorHandler : public xercesc::DOMErrorHandler {
public:
    CXMLErrorHandler();
    ~CXMLErrorHandler() override;

    bool handleError(const xercesc::DOMError& error) override;
    std::string GetMessages() const;
    bool HasErrors() const;

private:
    bool m_hasErrors;
    std::string m_messages;
};
