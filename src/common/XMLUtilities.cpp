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

// The descendants of a node in document order. The walk keeps the path from its root itself, since
// the library answers getParentNode slowly, and it can step past the current node's subtree, so
// the current node may be taken out of the tree once the walk has moved on.
class CDescendantWalk {
public:
    explicit CDescendantWalk(xercesc::DOMNode *root) : m_node(root->getFirstChild()) {
        m_path.push_back(root);
    }

    xercesc::DOMNode *Current() const { return m_node; }
    xercesc::DOMNode *Parent() const { return m_path.back(); }

    void Next() {
        if (xercesc::DOMNode *child = m_node->getFirstChild()) {
            m_path.push_back(m_node);
            m_node = child;
            return;
        }
        SkipSubtree();
    }

    void SkipSubtree() {
        for (xercesc::DOMNode *node = m_node;; node = m_path.back(), m_path.pop_back()) {
            if (xercesc::DOMNode *sibling = node->getNextSibling()) {
                m_node = sibling;
                return;
            }
            if (m_path.size() == 1) {
                m_node = nullptr;
                return;
            }
        }
    }

private:
    xercesc::DOMNode *m_node;
    std::vector<xercesc::DOMNode *> m_path;
};

bool IsElementNamed(const xercesc::DOMNode *node, const XMLCh *tagName) {
    return node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
           xercesc::XMLString::equals(node->getNodeName(), tagName);
}

bool IsText(const xercesc::DOMNode *node) {
    return node->getNodeType() == xercesc::DOMNode::TEXT_NODE ||
           node->getNodeType() == xercesc::DOMNode::CDATA_SECTION_NODE;
}

bool IsWhiteSpaceText(const xercesc::DOMNode *node) {
    if (node->getNodeType() != xercesc::DOMNode::TEXT_NODE)
        return false;
    for (const XMLCh *at = static_cast<const xercesc::DOMText *>(node)->getData(); *at; ++at)
        if (*at != u' ' && *at != u'\t' && *at != u'\r' && *at != u'\n')
            return false;
    return true;
}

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
        error = XERCES_EXCEPTION_TEXT();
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
        error = XERCES_EXCEPTION_TEXT();
        return false;
    }
}

void CXMLUtilities::RemoveElements(xercesc::DOMElement *root, const XMLCh *tagName) {
    if (!root || !tagName)
        return;
    try {
        // An element inside a removed one goes with it, so the walk does not enter what it removes.
        for (CDescendantWalk walk(root); xercesc::DOMNode *node = walk.Current();) {
            if (!IsElementNamed(node, tagName)) {
                walk.Next();
                continue;
            }
            xercesc::DOMNode *parent = walk.Parent();
            walk.SkipSubtree();
            parent->removeChild(node);
        }
    } catch (...) {
        // What was removed stays removed; the caller validates the result anyway.
    }
}

std::string CXMLUtilities::WriteNode(xercesc::DOMImplementation *implementation,
                                     const xercesc::DOMNode *node) {
    const XMLOwned<xercesc::DOMLSSerializer> serializer(implementation->createLSSerializer());
    xercesc::DOMConfiguration *configuration = serializer->getDomConfig();
    if (configuration->canSetParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, true))
        configuration->setParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, true);
    // The writer's "split-cdata-sections" stays on, as it comes: it is what writes a character that
    // the encoding lacks as a character reference between two sections, where without it such a
    // character fails the write. Its split at a "]]>" inside a section drops those three characters,
    // so no section may reach it holding them: the parser never makes one, and the replies split
    // their data themselves.

    std::unique_ptr<xercesc::MemBufFormatTarget> target(
        new (xercesc::XMLPlatformUtils::fgMemoryManager)
            xercesc::MemBufFormatTarget(1023, xercesc::XMLPlatformUtils::fgMemoryManager));
    // No encoding on the output: the serializer then takes the document's own, the one it was read
    // in or, for a document built in memory, the one set on it.
    const XMLOwned<xercesc::DOMLSOutput> output(implementation->createLSOutput());
    output->setByteStream(target.get());
    serializer->write(node, output.Get());
    return std::string(reinterpret_cast<const char *>(target->getRawBuffer()));
}

void CXMLUtilities::SetEncoding(xercesc::DOMDocument *document, const char *encoding) {
    // The library's documents all are DOMDocumentImpl; its public interface offers no setter. The
    // writer prefers the encoding a document was read in, so a built document gets both.
    auto *implementation = static_cast<xercesc::DOMDocumentImpl *>(document);
    const CTranscodedString name(encoding);
    implementation->setInputEncoding(name);
    implementation->setXmlEncoding(name);
}

const XMLCh *FirstChildData(const xercesc::DOMNode *node) {
    const xercesc::DOMNode *child = node->getFirstChild();
    if (!child)
        return nullptr;
    switch (child->getNodeType()) {
    case xercesc::DOMNode::TEXT_NODE:
    case xercesc::DOMNode::CDATA_SECTION_NODE:
    case xercesc::DOMNode::COMMENT_NODE:
        return static_cast<const xercesc::DOMCharacterData *>(child)->getData();
    default:
        return nullptr;
    }
}

CCharacterData::CCharacterData(const xercesc::DOMNode *node) {
    const xercesc::DOMNode *first = node ? node->getFirstChild() : nullptr;
    if (!first)
        return;
    m_data = FirstChildData(node);
    if (!m_data || !IsText(first) || IsWhiteSpaceText(first))
        return;
    const xercesc::DOMNode *next = first->getNextSibling();
    if (!next || !IsText(next) || IsWhiteSpaceText(next))
        return;
    // Most values are one node: only a value of several is copied.
    m_joined = m_data;
    for (; next && IsText(next) && !IsWhiteSpaceText(next); next = next->getNextSibling())
        m_joined += static_cast<const xercesc::DOMCharacterData *>(next)->getData();
    m_data = m_joined.c_str();
}

std::vector<xercesc::DOMElement *> ElementsNamed(xercesc::DOMNode *root, const XMLCh *tagName) {
    std::vector<xercesc::DOMElement *> found;
    for (CDescendantWalk walk(root); xercesc::DOMNode *node = walk.Current(); walk.Next())
        if (IsElementNamed(node, tagName))
            found.push_back(static_cast<xercesc::DOMElement *>(node));
    return found;
}

xercesc::DOMElement *FirstElementNamed(xercesc::DOMNode *root, const XMLCh *tagName) {
    for (CDescendantWalk walk(root); xercesc::DOMNode *node = walk.Current(); walk.Next())
        if (IsElementNamed(node, tagName))
            return static_cast<xercesc::DOMElement *>(node);
    return nullptr;
}

std::vector<xercesc::DOMCDATASection *> CDATASections(xercesc::DOMDocument *document, const XMLCh *data) {
    std::vector<xercesc::DOMCDATASection *> sections;
    const XMLCh *start = data;
    std::basic_string<XMLCh> piece;
    for (const XMLCh *at = data; *at; ++at) {
        if (at[0] != u']' || at[1] != u']' || at[2] != u'>')
            continue;
        piece.assign(start, at + 2);
        sections.push_back(document->createCDATASection(piece.c_str()));
        start = at + 2;
    }
    // The rest, up to the data's end, is the last section, or the only one.
    sections.push_back(document->createCDATASection(start));
    for (const xercesc::DOMCDATASection *section : sections)
        if (!section)
            return {};
    return sections;
}
