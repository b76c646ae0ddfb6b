// Validating parses: an XML text in memory or an XML file, each checked against a schema file in the
// same parse, with the parser's messages collected as text. One builder object serves one parse and
// owns the document it returns.
#pragma once

#include "platform/Owned.h"

#include <xercesc/dom/DOM.hpp>

#include <memory>
#include <string>

class CXMLErrorHandler;

// The library started for as long as the object lives. The library counts its start-ups, so sessions
// nest: it stops when the last one ends. Everything made by the library (its strings, among them
// CTranscodedString, its documents, parsers and writers) must go before the session that was alive
// when it was made.
class CXMLSession {
public:
    CXMLSession();
    ~CXMLSession();
    CXMLSession(const CXMLSession &) = delete;
    CXMLSession &operator=(const CXMLSession &) = delete;

    // False when the library could not start; nothing of it may be used then.
    bool IsStarted() const { return m_started; }

private:
    bool m_started = false;
};

// The owner of one of the library's objects, which all end through their own release().
template <class T> using XMLOwned = nolkrilm::platform::OwnedObject<T>;

class DOMBuilderHelper {
public:
    DOMBuilderHelper();
    virtual ~DOMBuilderHelper();
    DOMBuilderHelper(const DOMBuilderHelper &) = delete;
    DOMBuilderHelper &operator=(const DOMBuilderHelper &) = delete;

    // The validated document, owned by this object, or null with the failure in error. A second
    // parse ends the document of the first. On success error keeps what the caller had put in it.
    virtual xercesc::DOMDocument *Parse(std::string &error) = 0;

protected:
    // Creates the parser in m_builder, configured for a validating parse against schema, and parses
    // the input, which m_input then holds, with it; every message of the parse goes to handler. The
    // parser reads nothing but the input and the schema: no DTD, no external entity, no schema that
    // the document names.
    xercesc::DOMDocument *ParseInput(xercesc::DOMLSInput *input, const std::string &schema,
                                     CXMLErrorHandler &handler);

    // Declared first, so that it ends last: the parser and the input are the library's.
    CXMLSession m_session;
    // The parser owns the document it returned; the input goes after it.
    XMLOwned<xercesc::DOMLSInput> m_input;
    XMLOwned<xercesc::DOMLSParser> m_builder;
};

class DOMBuilderFromBuffer : public DOMBuilderHelper {
public:
    DOMBuilderFromBuffer(const std::string &text, const std::string &schema);
    xercesc::DOMDocument *Parse(std::string &error) override;

private:
    std::string m_text;
    std::string m_schema;
};

class DOMBuilderFromURI : public DOMBuilderHelper {
public:
    DOMBuilderFromURI(const std::string &uri, const std::string &schema);
    xercesc::DOMDocument *Parse(std::string &error) override;

private:
    std::string m_uri;
    std::string m_schema;
};
