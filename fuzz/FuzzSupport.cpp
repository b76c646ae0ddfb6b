#include "FuzzSupport.h"

#include "CommandHandler.h"
#include "Text.h"
#include "XMLUtilities.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nolkrilm::fuzz {

namespace {

[[noreturn]] void Fail(const char *why, const std::string &reply) {
    std::fprintf(stderr, "invariant broken: %s\nreply:\n%s\n", why, reply.c_str());
    std::abort();
}

std::string ParameterValue(xercesc::DOMElement *parameter) {
    const xercesc::DOMNode *child = parameter->getFirstChild();
    return child ? XmlToNarrow(child->getNodeValue()) : std::string();
}

std::string CharacterData(const xercesc::DOMElement *parameter) {
    std::string text;
    for (const xercesc::DOMNode *child = parameter->getFirstChild(); child; child = child->getNextSibling())
        if (child->getNodeType() == xercesc::DOMNode::CDATA_SECTION_NODE ||
            child->getNodeType() == xercesc::DOMNode::TEXT_NODE)
            text += XmlToNarrow(child->getNodeValue());
    return text;
}

// The reply's "Status"; data gets the character data of the parameter named dataName, if any.
std::string CheckReply(const std::string &reply, const char *dataName, std::string &data) {
    using namespace xercesc;
    XMLPlatformUtils::Initialize();
    std::string status;
    {
        static const XMLCh ls[] = {u'L', u'S', 0};
        DOMImplementationLS *implementation =
            static_cast<DOMImplementationLS *>(DOMImplementationRegistry::getDOMImplementation(ls));
        DOMLSParser *parser = implementation->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr);
        parser->getDomConfig()->setParameter(XMLUni::fgDOMDisallowDoctype, true);
        MemBufInputSource source(reinterpret_cast<const XMLByte *>(reply.data()), reply.size(), "reply");
        Wrapper4InputSource input(&source, false);
        DOMDocument *document = nullptr;
        try {
            document = parser->parse(&input);
        } catch (...) {
            document = nullptr;
        }
        if (!document || !document->getDocumentElement())
            Fail("not well-formed", reply);
        if (XmlToNarrow(document->getDocumentElement()->getTagName()) != "document")
            Fail("root is not document", reply);

        std::string code;
        DOMNodeList *parameters = document->getElementsByTagName(CTranscodedString("parameter"));
        for (XMLSize_t i = 0; i < parameters->getLength(); ++i) {
            auto *parameter = static_cast<DOMElement *>(parameters->item(i));
            const std::string name = XmlToNarrow(parameter->getAttribute(CTranscodedString("name")));
            if (name == "Status")
                status = ParameterValue(parameter);
            else if (name == "Felnr")
                code = ParameterValue(parameter);
            else if (dataName && name == dataName)
                data = CharacterData(parameter);
        }
        if (status == "Fel") {
            const int number = std::atoi(code.c_str());
            if (number < 1 || number > 9 || code != std::to_string(number))
                Fail("Felnr outside 1..9", reply);
        } else if (status != "OK") {
            Fail("Status is neither OK nor Fel", reply);
        }
        parser->release();
    }
    XMLPlatformUtils::Terminate();
    return status;
}

} // namespace

std::string PrepareEnvironment() {
    // Every process of a forked campaign makes one: under the campaign's scratch folder they go with it.
    const char *temporary = std::getenv("TMPDIR");
    std::string folder = std::string(temporary && *temporary ? temporary : "/tmp") + "/nolkrilm-fuzz-XXXXXX";
    if (!::mkdtemp(folder.data()))
        std::abort();
    ::setenv("NOLKRILM_REGISTRY", folder.c_str(), 1);
    ::setenv("APPDATA", folder.c_str(), 1);
    return folder;
}

std::string ExecuteAndCheck(const std::string &command, const char *dataName, std::string &data) {
    CCommandHandler handler;
    std::string reply;
    handler.Execute(command.c_str(), reply);
    return CheckReply(reply, dataName, data);
}

void ExecuteAndCheck(const std::string &command) {
    std::string ignored;
    ExecuteAndCheck(command, nullptr, ignored);
}

} // namespace nolkrilm::fuzz
