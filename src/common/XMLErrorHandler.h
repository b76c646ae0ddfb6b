// Collects every warning, error and fatal error of one parse as text.
#pragma once

#include <xercesc/dom/DOMErrorHandler.hpp>

#include <string>

class CXMLErrorHandler : public xercesc::DOMErrorHandler {
public:
    CXMLErrorHandler();
    ~CXMLErrorHandler() override;

    bool handleError(const xercesc::DOMError &error) override;
    // A fatal error that the caller found itself, which has no place in the input.
    void AddFatal(const std::string &message);
    std::string GetMessages() const;
    bool HasErrors() const;

private:
    void Add(const std::string &message);

    bool m_hasErrors;
    std::string m_messages;
};
