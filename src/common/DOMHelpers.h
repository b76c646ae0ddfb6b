// Validating parses: an XML text in memory or an XML file, each checked against a schema file in the
// same parse, with the parser's messages collected as text. One builder object serves one parse and
// owns the document it returns.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <string>

class CXMLErrorHandler;

class DOMBuilderHelper {
public:
    DOMBuilderHelper();
    virtual ~DOMBuilderHelper();
    DOMBuilderHelper(const DOMBuilderHelper &) = delete;
    DOMBuilderHelper &operator=(const DOMBuilderHelper &) = delete;

    // The validated document, owned by this object, or null with the failure in error.
    // On success error keeps what the caller had put in it.
    virtual xercesc::DOMDocument *Parse(std::string &error) = 0;

protected:
    // Creates the parser in m_builder, configured for a validating parse against schema, and parses
    // input with it; every message of the parse goes to handler. The parser reads nothing but the
    // input and the schema: no DTD, no external entity, no schema that the document names.
    xercesc::DOMDocument *ParseInput(const xercesc::DOMLSInput *input, const std::string &schema,
                                     CXMLErrorHandler &handler);
    void ReleaseParser();

    bool m_initialized;
    xercesc::DOMLSParser *m_builder;
};

class DOMBuilderFromBuffer : public DOMBuilderHelper {
public:
    DOMBuilderFromBuffer(const std::string &text, const std::string &schema);
    ~DOMBuilderFromBuffer() override;
    xercesc::DOMDocument *Parse(std::string &error) override;

private:
    std::string m_text;
    std::string m_schema;
    xercesc::DOMLSInput *m_input;
};

class DOMBuilderFromURI : public DOMBuilderHelper {
public:
    DOMBuilderFromURI(const std::string &uri, const std::string &schema);
    ~DOMBuilderFromURI() override;
    xercesc::DOMDocument *Parse(std::string &error) override;

private:
    std::string m_uri;
    std::string m_schema;
};
