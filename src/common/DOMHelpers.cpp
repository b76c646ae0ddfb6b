#include "DOMHelpers.h"

#include "Text.h"
#include "XMLErrorHandler.h"
#include "XMLUtilities.h"
#include "platform/Win32.h"

#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/dom/DOMLSParserFilter.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>

namespace {

// A file read through the platform's own file calls, so that the library opens files by the same
// narrow names as the rest of the engine and never treats a name as a network address.
class CFileInputStream : public xercesc::BinInputStream {
public:
    explicit CFileInputStream(HANDLE file) : m_file(file), m_position(0) {}
    ~CFileInputStream() override { CloseHandle(m_file); }
    CFileInputStream(const CFileInputStream &) = delete;
    CFileInputStream &operator=(const CFileInputStream &) = delete;

    XMLFilePos curPos() const override { return m_position; }
    XMLSize_t readBytes(XMLByte *const toFill, const XMLSize_t maxToRead) override {
        const DWORD wanted = static_cast<DWORD>(std::min<XMLSize_t>(maxToRead, 0x40000000));
        DWORD read = 0;
        if (!ReadFile(m_file, toFill, wanted, &read, nullptr))
            return 0;
        m_position += read;
        return read;
    }
    const XMLCh *getContentType() const override { return nullptr; }

private:
    HANDLE m_file;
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

// Stops a parse at an element nested deeper than any account document needs. The parser looks
// every element's prefix up through all the elements that enclose it, and the writer descends and
// indents once per level, so without a bound a small document costs time and memory that grow with
// the square of its depth.
class CDepthLimitFilter : public xercesc::DOMLSParserFilter {
public:
    static const unsigned kMaxDepth = 256;

    explicit CDepthLimitFilter(CXMLErrorHandler &handler)
        : m_handler(handler), m_depth(0), m_exceeded(false) {}

    bool Exceeded() const { return m_exceeded; }

    // The parser hands every element here when it starts and, since only elements are shown, to
    // acceptNode when it ends, so a count of the open elements is the depth; asking the tree for each
    // element's ancestors would cost a walk up per element.
    FilterAction startElement(xercesc::DOMElement *element) override {
        if (++m_depth > kMaxDepth) {
            m_exceeded = true;
            m_handler.AddFatal(FormatText("Element '%s' is nested more than %u deep.",
                                          XmlToNarrow(element->getTagName()).c_str(), kMaxDepth));
            return FILTER_INTERRUPT;
        }
        return FILTER_ACCEPT;
    }
    FilterAction acceptNode(xercesc::DOMNode *) override {
        --m_depth;
        return FILTER_ACCEPT;
    }
    xercesc::DOMNodeFilter::ShowType getWhatToShow() const override {
        return xercesc::DOMNodeFilter::SHOW_ELEMENT;
    }

private:
    CXMLErrorHandler &m_handler;
    unsigned m_depth;
    bool m_exceeded;
};

} // namespace

DOMBuilderHelper::DOMBuilderHelper() : m_initialized(false), m_builder(nullptr) {
    try {
        xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale, nullptr, nullptr,
                                              nullptr);
        m_initialized = true;
    } catch (...) {
        // A builder that could not start the platform refuses to parse; Parse reports it.
    }
}

// The derived destructors have released the parser and the input by now; the library counts
// start-ups, so this stops it only when no other builder lives.
DOMBuilderHelper::~DOMBuilderHelper() {
    xercesc::XMLPlatformUtils::Terminate();
}

void DOMBuilderHelper::ReleaseParser() {
    if (m_builder) {
        m_builder->release();
        m_builder = nullptr;
    }
}

xercesc::DOMDocument *DOMBuilderHelper::ParseInput(const xercesc::DOMLSInput *input,
                                                   const std::string &schema, CXMLErrorHandler &handler) {
    static const XMLCh kLS[] = {u'L', u'S', 0};
    xercesc::DOMImplementation *implementation =
        xercesc::DOMImplementationRegistry::getDOMImplementation(kLS);
    m_builder = implementation->createLSParser(xercesc::DOMImplementationLS::MODE_SYNCHRONOUS, nullptr,
                                               xercesc::XMLPlatformUtils::fgMemoryManager, nullptr);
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
    CDepthLimitFilter filter(handler);
    m_builder->setFilter(&filter);
    try {
        xercesc::DOMDocument *document = m_builder->parse(input);
        m_builder->setFilter(nullptr);
        return document;
    } catch (const xercesc::DOMLSException &) {
        m_builder->setFilter(nullptr);
        if (!filter.Exceeded())
            throw;
        return nullptr;
    }
}

DOMBuilderFromBuffer::DOMBuilderFromBuffer(const std::string &text, const std::string &schema)
    : m_text(text), m_schema(schema), m_input(nullptr) {}

DOMBuilderFromBuffer::~DOMBuilderFromBuffer() {
    ReleaseParser();
    if (m_input)
        m_input->release();
}

xercesc::DOMDocument *DOMBuilderFromBuffer::Parse(std::string &error) {
    if (!m_initialized) {
        error = FormatText("Xerces initialization failed on '%s:%d'.", SOURCE_PLACE);
        return nullptr;
    }
    // The terminating NUL is part of the input; the parser accepts it after the last element. The
    // parser reads the text in place: this object keeps it for as long as the parse runs.
    auto *source = new xercesc::MemBufInputSource(reinterpret_cast<const XMLByte *>(m_text.c_str()),
                                                  m_text.size() + 1, "CmdHndlrID", false);
    source->setCopyBufToStream(false);
    m_input = new xercesc::Wrapper4InputSource(source);

    CXMLErrorHandler handler;
    xercesc::DOMDocument *document = ParseInput(m_input, m_schema, handler);
    if (handler.HasErrors()) {
        error = FormatText("Validation with '%s' failed on '%s:%d'. Xerces error:\n%s", m_schema.c_str(),
                           SOURCE_PLACE, handler.GetMessages().c_str());
        return nullptr;
    }
    return document;
}

DOMBuilderFromURI::DOMBuilderFromURI(const std::string &uri, const std::string &schema)
    : m_uri(uri), m_schema(schema) {}

DOMBuilderFromURI::~DOMBuilderFromURI() {
    ReleaseParser();
}

xercesc::DOMDocument *DOMBuilderFromURI::Parse(std::string &error) {
    if (!m_initialized) {
        error = FormatText("Xerces initialization failed on '%s:%d'.", SOURCE_PLACE);
        return nullptr;
    }
    const CTranscodedString systemId(m_uri);
    xercesc::Wrapper4InputSource input(new CFileInputSource(m_uri, systemId.get()));

    CXMLErrorHandler handler;
    xercesc::DOMDocument *document = ParseInput(&input, m_schema, handler);
    if (handler.HasErrors()) {
        error = FormatText("Validation of '%s' with '%s' failed on '%s:%d'.\nXerces error:\n%s",
                           m_uri.c_str(), m_schema.c_str(), SOURCE_PLACE, handler.GetMessages().c_str());
        return nullptr;
    }
    return document;
}
