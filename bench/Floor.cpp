#include "Floor.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <memory>
#include <stdexcept>

namespace nolkrilm::bench {

namespace {

// ISO-8859-1 bytes are the first 256 code points, so widening is the whole conversion.
std::u16string Widen(const std::string &text) {
    std::u16string wide(text.size(), u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        wide[i] = static_cast<unsigned char>(text[i]);
    return wide;
}

class CountingErrorHandler : public xercesc::DOMErrorHandler {
public:
    bool handleError(const xercesc::DOMError &) override {
        ++m_messages;
        return true;
    }
    int Messages() const { return m_messages; }

private:
    int m_messages = 0;
};

template <typename T> struct Releaser {
    void operator()(T *object) const { object->release(); }
};
template <typename T> using Owned = std::unique_ptr<T, Releaser<T>>;

xercesc::DOMImplementation *Implementation(const XMLCh *features) {
    return xercesc::DOMImplementationRegistry::getDOMImplementation(features);
}

// A parser set up as every parse of the engine is: a schema given as the no-namespace schema location,
// with schema, namespace, full-checking and validation switched on.
Owned<xercesc::DOMLSParser> ValidatingParser(const std::u16string &schema, CountingErrorHandler &handler) {
    Owned<xercesc::DOMLSParser> parser(
        Implementation(u"LS")->createLSParser(xercesc::DOMImplementationLS::MODE_SYNCHRONOUS, nullptr,
                                              xercesc::XMLPlatformUtils::fgMemoryManager, nullptr));
    xercesc::DOMConfiguration *configuration = parser->getDomConfig();
    configuration->setParameter(xercesc::XMLUni::fgXercesSchema, true);
    configuration->setParameter(xercesc::XMLUni::fgDOMNamespaces, true);
    configuration->setParameter(xercesc::XMLUni::fgXercesSchemaFullChecking, true);
    configuration->setParameter(xercesc::XMLUni::fgDOMValidate, true);
    configuration->setParameter(xercesc::XMLUni::fgXercesSchemaExternalNoNameSpaceSchemaLocation,
                                schema.c_str());
    configuration->setParameter(xercesc::XMLUni::fgDOMErrorHandler,
                                static_cast<xercesc::DOMErrorHandler *>(&handler));
    return parser;
}

void RequireNoMessages(const CountingErrorHandler &handler, const std::string &what) {
    if (handler.Messages() > 0)
        throw std::runtime_error("the floor's parse of " + what + " reported messages");
}

std::string Write(const xercesc::DOMNode *node, const XMLCh *encoding) {
    xercesc::DOMImplementation *implementation = Implementation(u"LS");
    Owned<xercesc::DOMLSSerializer> serializer(implementation->createLSSerializer());
    xercesc::DOMConfiguration *configuration = serializer->getDomConfig();
    if (configuration->canSetParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, true))
        configuration->setParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, true);
    xercesc::MemBufFormatTarget target(1023);
    Owned<xercesc::DOMLSOutput> output(implementation->createLSOutput());
    output->setByteStream(&target);
    if (encoding)
        output->setEncoding(encoding);
    serializer->write(node, output.get());
    return std::string(reinterpret_cast<const char *>(target.getRawBuffer()), target.getLen());
}

// A text parsed in place, with its terminating zero byte, as every parse of a text reads it.
xercesc::MemBufInputSource *TextSource(const std::string &text) {
    auto *source = new xercesc::MemBufInputSource(reinterpret_cast<const XMLByte *>(text.c_str()),
                                                  text.size() + 1, "floor", false);
    source->setCopyBufToStream(false);
    return source;
}

} // namespace

Library::Library() {
    xercesc::XMLPlatformUtils::Initialize();
}

Library::~Library() {
    xercesc::XMLPlatformUtils::Terminate();
}

void ParseText(const std::string &text, const std::string &schema) {
    CountingErrorHandler handler;
    Owned<xercesc::DOMLSParser> parser = ValidatingParser(Widen(schema), handler);
    xercesc::Wrapper4InputSource input(TextSource(text));
    parser->parse(&input);
    RequireNoMessages(handler, "a text");
}

void ParseFile(const std::string &path, const std::string &schema) {
    CountingErrorHandler handler;
    Owned<xercesc::DOMLSParser> parser = ValidatingParser(Widen(schema), handler);
    parser->parseURI(Widen(path).c_str());
    RequireNoMessages(handler, path);
}

std::string ParseAndWrite(const std::string &text, const std::string &schema) {
    CountingErrorHandler handler;
    Owned<xercesc::DOMLSParser> parser = ValidatingParser(Widen(schema), handler);
    xercesc::Wrapper4InputSource input(TextSource(text));
    const xercesc::DOMDocument *document = parser->parse(&input);
    RequireNoMessages(handler, "a text");
    return Write(document, nullptr);
}

std::string WriteReply(const std::string &commandName, const std::string &dataName, const std::string &data) {
    Owned<xercesc::DOMDocument> document(
        Implementation(u"Core")->createDocument(nullptr, u"document", nullptr));
    xercesc::DOMElement *root = document->getDocumentElement();
    root->setAttribute(u"version", u"1");

    xercesc::DOMElement *command = document->createElement(u"field");
    command->setAttribute(u"type", u"Kommando");
    root->appendChild(command);
    const std::pair<std::u16string, std::u16string> parameters[] = {{u"Namn", Widen(commandName)},
                                                                    {u"Status", u"OK"}};
    for (const auto &[name, value] : parameters) {
        xercesc::DOMElement *parameter = document->createElement(u"parameter");
        parameter->setAttribute(u"name", name.c_str());
        parameter->appendChild(document->createTextNode(value.c_str()));
        command->appendChild(parameter);
    }
    if (!dataName.empty()) {
        xercesc::DOMElement *field = document->createElement(u"field");
        field->setAttribute(u"type", u"Data");
        root->appendChild(field);
        xercesc::DOMElement *parameter = document->createElement(u"parameter");
        parameter->setAttribute(u"name", Widen(dataName).c_str());
        parameter->appendChild(document->createCDATASection(Widen(data).c_str()));
        field->appendChild(parameter);
    }
    return Write(document.get(), u"ISO-8859-1");
}

} // namespace nolkrilm::bench
