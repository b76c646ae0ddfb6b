#include "DOMHelpers.h"

#include "Text.h"
#include "Utilities.h"
#include "XMLErrorHandler.h"
#include "platform/Win32.h"

#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/parsers/DOMLSParserImpl.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLDOMMsg.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>

namespace {

// A file read through the platform's own file calls, so that the library opens files by the same
// narrow names as the rest of the engine and never treats a name as a network address.
class CFileInputStream : public xercesc::BinInputStream {
public:
    explicit CFileInputStream(HANDLE file) : m_file(file), m_position(0) {}

    XMLFilePos curPos() const override { return m_position; }
    XMLSize_t readBytes(XMLByte *const toFill, const XMLSize_t maxToRead) override {
        const DWORD wanted = static_cast<DWORD>(std::min<XMLSize_t>(maxToRead, 0x40000000));
        DWORD read = 0;
        if (!ReadFile(m_file.Get(), toFill, wanted, &read, nullptr))
            return 0;
        m_position += read;
        return read;
    }
    const XMLCh *getContentType() const override { return nullptr; }

private:
    CFileHandle m_file;
    XMLFilePos m_position;
};

class CFileInputSource : public xercesc::InputSource {
public:
    CFileInputSource(const std::string &path, const XMLCh *systemId) : InputSource(systemId), m_path(path) {}

    // A file that cannot be opened gives no stream, which the parser reports as a message.
    xercesc::BinInputStream *makeStream() const override {
        HANDLE file = CreateFileA(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return nullptr;
        return new (getMemoryManager()) CFileInputStream(file);
    }

private:
    std::string m_path;
};

// Stands in for a resource the parser may not read: it has no content, so the parser reports that
// it cannot open it and goes on without it.
class CRefusedInputSource : public xercesc::InputSource {
public:
    explicit CRefusedInputSource(const XMLCh *systemId) : InputSource(systemId) {}
    xercesc::BinInputStream *makeStream() const override { return nullptr; }
};

// Documents come from clients: the one resource a parse may read besides its input is the schema
// that the caller configured. A DTD, an external entity or any other schema is refused.
class CSchemaOnlyResolver : public xercesc::DOMLSResourceResolver {
public:
    CSchemaOnlyResolver(const std::string &schema, const XMLCh *schemaId)
        : m_schema(schema), m_schemaId(schemaId) {}

    xercesc::DOMLSInput *resolveResource(const XMLCh *const, const XMLCh *const, const XMLCh *const,
                                         const XMLCh *const systemId, const XMLCh *const) override {
        if (systemId && xercesc::XMLString::equals(systemId, m_schemaId))
            return new xercesc::Wrapper4InputSource(new CFileInputSource(m_schema, m_schemaId));
        return new xercesc::Wrapper4InputSource(new CRefusedInputSource(systemId));
    }

private:
    std::string m_schema;
    const XMLCh *m_schemaId;
};

// The library's parser, stopped at an element that would cost more than any document of this system
// needs, before the library builds it. Command documents nest three levels and account documents four,
// with whatever a client keeps in its own elements below an account; none carries more than a few
// attributes on an element.
// - Depth: the parser looks every element's prefix up through all the elements that enclose it, and
//   the pretty-printing writer indents every line by two blanks per level. At 16 levels (an account's
//   own four and twelve for a client's elements below it) an element that took four bytes to send
//   ("<a/>") is written in at most 2 * 16 + 5 bytes, so what the writer produces stays within about
//   nine times what was sent, and a command's peak memory within about 150 times its size.
// - Attributes: the library finds an attribute's place among those of its element by walking them
//   all, so one element with n attributes costs n * n / 2 comparisons. At 64 that is at most about
//   five comparisons per byte sent: a "KopplaKonton" made of nothing but such elements costs about
//   twice per byte what one of ordinary accounts does, where 50,000 on one element took seconds.
class CBoundedParser : public xercesc::DOMLSParserImpl {
public:
    static const unsigned kMaxDepth = 16;
    static const unsigned kMaxAttributes = 64;

    explicit CBoundedParser(CXMLErrorHandler &handler)
        : DOMLSParserImpl(nullptr, xercesc::XMLPlatformUtils::fgMemoryManager, nullptr), m_handler(handler),
          m_depth(0), m_exceeded(false) {}

    // A parse stopped here ends with the library's own abort, which the caller catches.
    bool Exceeded() const { return m_exceeded; }

    // Empty elements end through endElement as well, so a count of the open elements is the depth;
    // asking the tree for each element's ancestors would cost a walk up per element.
    void startElement(const xercesc::XMLElementDecl &declaration, const unsigned int uriId,
                      const XMLCh *const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr> &attributes,
                      const XMLSize_t attributeCount, const bool isEmpty, const bool isRoot) override {
        if (++m_depth > kMaxDepth)
            Refuse(FormatText("Element '%s' is nested more than %u deep.",
                              TagName(declaration, prefix).c_str(), kMaxDepth));
        if (attributeCount > kMaxAttributes)
            Refuse(FormatText("Element '%s' has more than %u attributes.",
                              TagName(declaration, prefix).c_str(), kMaxAttributes));
        DOMLSParserImpl::startElement(declaration, uriId, prefix, attributes, attributeCount, isEmpty,
                                      isRoot);
    }
    void endElement(const xercesc::XMLElementDecl &declaration, const unsigned int uriId, const bool isRoot,
                    const XMLCh *const prefix) override {
        --m_depth;
        DOMLSParserImpl::endElement(declaration, uriId, isRoot, prefix);
    }

private:
    // The element's name as the document spells it, as the library names the element it builds.
    static std::string TagName(const xercesc::XMLElementDecl &declaration, const XMLCh *prefix) {
        const std::string local = XmlToNarrow(declaration.getBaseName());
        return prefix && *prefix ? XmlToNarrow(prefix) + ":" + local : local;
    }

    [[noreturn]] void Refuse(const std::string &message) {
        m_exceeded = true;
        m_handler.AddFatal(message);
        throw xercesc::DOMLSException(xercesc::DOMLSException::PARSE_ERR,
                                      xercesc::XMLDOMMsg::LSParser_ParsingAborted, getMemoryManager());
    }

    CXMLErrorHandler &m_handler;
    unsigned m_depth;
    bool m_exceeded;
};

} // namespace

CXMLSession::CXMLSession() {
    try {
        xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale, nullptr, nullptr,
                                              nullptr);
        m_started = true;
    } catch (...) {
        // A session that could not start the library says so; a builder then refuses to parse.
    }
}

CXMLSession::~CXMLSession() {
    if (m_started)
        xercesc::XMLPlatformUtils::Terminate();
}

DOMBuilderHelper::DOMBuilderHelper() = default;

DOMBuilderHelper::~DOMBuilderHelper() = default;

xercesc::DOMDocument *DOMBuilderHelper::ParseInput(xercesc::DOMLSInput *input, const std::string &schema,
                                                   CXMLErrorHandler &handler) {
    // An earlier parse's parser goes, with its document, before its input.
    m_builder.Reset();
    m_input.Reset(input);
    // What the library's own factory makes for a synchronous parser with no schema type and no
    // grammar pool, with the bounds above.
    auto *parser = new CBoundedParser(handler);
    m_builder.Reset(parser);
    xercesc::DOMConfiguration *configuration = m_builder->getDomConfig();
    configuration->setParameter(xercesc::XMLUni::fgXercesSchema, true);
    configuration->setParameter(xercesc::XMLUni::fgDOMNamespaces, true);
    configuration->setParameter(xercesc::XMLUni::fgXercesSchemaFullChecking, true);
    configuration->setParameter(xercesc::XMLUni::fgDOMValidate, true);
    const CTranscodedString schemaId(schema);
    configuration->setParameter(xercesc::XMLUni::fgXercesSchemaExternalNoNameSpaceSchemaLocation,
                                schemaId.get());

    // A DOCTYPE is a fatal error, which also rules out entity expansion; the schema locations that
    // a document names are not followed, and whatever else is asked for goes to the resolver.
    configuration->setParameter(xercesc::XMLUni::fgDOMDisallowDoctype, true);
    configuration->setParameter(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
    configuration->setParameter(xercesc::XMLUni::fgXercesLoadSchema, false);
    CSchemaOnlyResolver resolver(schema, schemaId.get());
    configuration->setParameter(xercesc::XMLUni::fgDOMResourceResolver,
                                static_cast<xercesc::DOMLSResourceResolver *>(&resolver));

    configuration->setParameter(xercesc::XMLUni::fgDOMErrorHandler,
                                static_cast<xercesc::DOMErrorHandler *>(&handler));
    try {
        return m_builder->parse(m_input.Get());
    } catch (const xercesc::DOMLSException &) {
        if (!parser->Exceeded())
            throw;
        return nullptr;
    }
}

DOMBuilderFromBuffer::DOMBuilderFromBuffer(const std::string &text, const std::string &schema)
    : m_text(text), m_schema(schema) {}

xercesc::DOMDocument *DOMBuilderFromBuffer::Parse(std::string &error) {
    if (!m_session.IsStarted()) {
        error = FormatText("Xerces initialization failed on '%s:%d'.", SOURCE_PLACE);
        return nullptr;
    }
    // The terminating NUL is part of the input; the parser accepts it after the last element. The
    // parser reads the text in place: this object keeps it for as long as the parse runs.
    auto *source = new xercesc::MemBufInputSource(reinterpret_cast<const XMLByte *>(m_text.c_str()),
                                                  m_text.size() + 1, "CmdHndlrID", false);
    source->setCopyBufToStream(false);

    CXMLErrorHandler handler;
    xercesc::DOMDocument *document = ParseInput(new xercesc::Wrapper4InputSource(source), m_schema, handler);
    if (handler.HasErrors()) {
        error = FormatText("Validation with '%s' failed on '%s:%d'. Xerces error:\n%s", m_schema.c_str(),
                           SOURCE_PLACE, handler.GetMessages().c_str());
        return nullptr;
    }
    return document;
}

DOMBuilderFromURI::DOMBuilderFromURI(const std::string &uri, const std::string &schema)
    : m_uri(uri), m_schema(schema) {}

xercesc::DOMDocument *DOMBuilderFromURI::Parse(std::string &error) {
    if (!m_session.IsStarted()) {
        error = FormatText("Xerces initialization failed on '%s:%d'.", SOURCE_PLACE);
        return nullptr;
    }
    const CTranscodedString systemId(m_uri);

    CXMLErrorHandler handler;
    xercesc::DOMDocument *document = ParseInput(
        new xercesc::Wrapper4InputSource(new CFileInputSource(m_uri, systemId.get())), m_schema, handler);
    if (handler.HasErrors()) {
        error = FormatText("Validation of '%s' with '%s' failed on '%s:%d'.\nXerces error:\n%s",
                           m_uri.c_str(), m_schema.c_str(), SOURCE_PLACE, handler.GetMessages().c_str());
        return nullptr;
    }
    return document;
}
