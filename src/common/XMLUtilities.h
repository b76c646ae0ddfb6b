// Validation helpers, element removal, document writing and the reading of parsed documents.
#pragma once

// Callers name the elements these take as CTranscodedString, which Text.h holds.
#include "Text.h"

#include <xercesc/dom/DOM.hpp>

#include <string>
#include <vector>

class CXMLUtilities {
public:
    virtual ~CXMLUtilities();

    // Both: true when the text (file) parses and validates against the schema. A null argument gives
    // "Validation failed: Input data was invalid."; on success error is left as it was.
    static bool ValidateBuffer(const char *text, const char *schema, std::string &error);
    static bool ValidateFile(const char *file, const char *schema, std::string &error);
    // Removes every descendant element of root named tagName, in document order, an element inside a
    // removed one with it; never root itself. Reports nothing.
    static void RemoveElements(xercesc::DOMElement *root, const XMLCh *tagName);
    // Writes the node (a whole document node, declaration included) with pretty printing where the
    // writer allows it, in the document's encoding, into memory; the bytes up to the first zero.
    // Library exceptions pass to the caller.
    static std::string WriteNode(xercesc::DOMImplementation *implementation, const xercesc::DOMNode *node);
    // Sets the encoding a document built in memory counts as read in and the one its XML declaration
    // names; WriteNode then writes it in that encoding ("iso-8859-1" for the replies).
    static void SetEncoding(xercesc::DOMDocument *document, const char *encoding);

private:
    CXMLUtilities() = delete;
};

// Reading a parsed document. These walk the tree themselves: the library's element lists restart from
// their root after every change to the tree, and the library keeps every list it ever handed out.

// The character data of the node's first child when that child is a text node, a CDATA section or a
// comment; null otherwise.
const XMLCh *FirstChildData(const xercesc::DOMNode *node);
// The value of a node that holds text. A first child that is a comment gives the comment's text, as
// FirstChildData does. Otherwise the value is the character data of the first child, when that is a
// text node or a CDATA section, joined with that of the text nodes and CDATA sections that directly
// follow it: a text that holds "]]>" can only be written as adjacent sections, and a writer may
// also put a character reference between them. White space alone beside a section is layout: it
// ends the value, and when it comes first it is the whole value, as it always was. Null when there
// is no value.
class CCharacterData {
public:
    explicit CCharacterData(const xercesc::DOMNode *node);
    CCharacterData(const CCharacterData &) = delete;
    CCharacterData &operator=(const CCharacterData &) = delete;

    operator const XMLCh *() const { return m_data; }

private:
    const XMLCh *m_data = nullptr;
    std::basic_string<XMLCh> m_joined;
};
// The data as CDATA sections, which the parameter holds one after the other. A section cannot hold
// "]]>", so the data is split inside each one: the section before ends with "]]", the next begins
// with ">". The writer would split such a section by itself, but it drops the three characters
// there. Data without "]]>" is one section. Empty when the library gives no section.
std::vector<xercesc::DOMCDATASection *> CDATASections(xercesc::DOMDocument *document, const XMLCh *data);

// The descendant elements of root named exactly tagName, in document order, as
// getElementsByTagName lists them, and the first of them (null when there is none).
std::vector<xercesc::DOMElement *> ElementsNamed(xercesc::DOMNode *root, const XMLCh *tagName);
xercesc::DOMElement *FirstElementNamed(xercesc::DOMNode *root, const XMLCh *tagName);
