#include "XMLUtilities.h"

#include "DOMHelpers.h"
#include "Text.h"

#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <memory>

namespace {

struct CReleaseSerializer {
    void operator()(xercesc::DOMLSSerializer *serializer) const { serializer->release(); }
};

struct CReleaseOutput {
    void operator()(xercesc::DOMLSOutput *output) const { output->release(); }
};

} // namespace

CXMLUtilities::~CXMLUtilities() = default;

bool CXMLUtilities::ValidateBuffer(const char *text, const char *schema, std::string &error) {
    if (!text || !schema) {
        error = "Validation failed: Input data was invalid.";
        return false;
    }
    DOMBuilderFromBuffer builder(text, schema);
    try {
        return builder.Parse(error) != nullptr;
    } catch (...) {
        error = FormatText("Xerces exception on '%s:%d'.", SOURCE_PLACE);
        return false;
    }
}

bool CXMLUtilities::ValidateFile(const char *file, const char *schema, std::string &error) {
    if (!file || !schema) {
        error = "Validation failed: Input data was invalid.";
        return false;
    }
    DOMBuilderFromURI builder(file, schema);
    try {
        return builder.Parse(error) != nullptr;
    } catch (...) {
        error = FormatText("Xerces exception on '%s:%d'.", SOURCE_PLACE);
        return false;
    }
}

void CXMLUtilities::RemoveElements(xercesc::DOMElement *root, const XMLCh *tagName) {
    if (!root || !tagName)
        return;
    try {
        // The list is live: removing an element also drops every element of the same name inside it.
        xercesc::DOMNodeList *elements = root->getElementsByTagName(tagName);
        while (xercesc::DOMNode *element = elements->item(0))
            element->getParentNode()->removeChild(element);
    } catch (...) {
        // What was removed stays removed; the caller validates the result anyway.
    }
}

std::string CXMLUtilities::WriteNode(xercesc::DOMImplementation *implementation,
                                     const xercesc::DOMNode *node) {
    std::unique_ptr<xercesc::DOMLSSerializer, CReleaseSerializer> serializer(
        implementation->createLSSerializer());
    xercesc::DOMConfiguration *configuration = serializer->getDomConfig();
    if (configuration->canSetParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, true))
        configuration->setParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, true);

    std::unique_ptr<xercesc::MemBufFormatTarget> target(
        new (xercesc::XMLPlatformUtils::fgMemoryManager)
            xercesc::MemBufFormatTarget(1023, xercesc::XMLPlatformUtils::fgMemoryManager));
    // No encoding on the output: the serializer then takes the document's own, the one it was read
    // in or, for a document built in memory, the one set on it.
    std::unique_ptr<xercesc::DOMLSOutput, CReleaseOutput> output(implementation->createLSOutput());
    output->setByteStream(target.get());
    serializer->write(node, output.get());
    return std::string(reinterpret_cast<const char *>(target->getRawBuffer()));
}

void CXMLUtilities::SetEncoding(xercesc::DOMDocument *document, const char *encoding) {
    // The library's documents all are DOMDocumentImpl; its public interface offers no setter.
    static_cast<xercesc::DOMDocumentImpl *>(document)->setXmlEncoding(CTranscodedString(encoding));
}

CTranscodedString::CTranscodedString(const char *text) : m_text(NarrowToXml(text)) {}

CTranscodedString::CTranscodedString(const std::string &text)
    : m_text(NarrowToXml(text.data(), text.size())) {}

CTranscodedString::~CTranscodedString() {
    xercesc::XMLString::release(&m_text);
}
