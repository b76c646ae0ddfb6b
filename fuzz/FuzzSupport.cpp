#include "FuzzSupport.h"

#include "CommandHandler.h"
#include "XMLUtilities.h"
#include "Text.h"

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

[[noreturn]] void Fail(const char* why, const std::string& reply) {
    std::fprintf(stderr, "invariant broken: %s\nreply:\n%s\n", why, reply.c_str());
    std::abort();
}

std::string ParameterValue(xercesc::DOMElement* parameter) {
    const xercesc::DOMNode* child = parameter->getFirstChild();
    return child ? XmlToNarrow(child->getNodeValue()) : std::string();
}

void CheckReply(const std::string& reply) {
    using namespace xercesc;
    XMLPlatformUtils::Initialize();
    {
        static const XMLCh ls[] = {u'L', u'S', 0};
        DOMImplementationLS* implementation =
            static_cast<DOMImplementationLS*>(DOMImplementationRegistry::getDOMImplementation(ls));
        DOMLSParser* parser = implementation->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr);
        parser->getDomConfig()->setParameter(XMLUni::fgDOMDisallowDoctype, true);
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(reply.data()), reply.size(), "reply");
        Wrapper4InputSource input(&source, false);
        DOMDocument* document = nullptr;
        try {
            document = parser->parse(&input);
        } catch (...) {
            document = nullptr;
        }
        if (!document || !document->getDocumentElement())
            Fail("not well-formed", reply);
        if (XmlToNarrow(document->getDocumentElement()->getTagName()) != "document")
            Fail("root is not document", reply);

        std::string status;
        std::string code;
        DOMNodeList* parameters = document->getElementsByTagName(CTranscodedString("parameter"));
        for (XMLSize_t i = 0; i < parameters->getLength(); ++i) {
            auto* parameter = static_cast<DOMElement*>(parameters->item(i));
            const std::string name = XmlToNarrow(parameter->getAttribute(CTranscodedString("name")));
            if (name == "Status")
                status = ParameterValue(parameter);
            else if (name == "Felnr")
                code = ParameterValue(parameter);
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
}

} // namespace

void PrepareEnvironment() {
    char folder[] = "/tmp/nolkrilm-fuzz-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    ::setenv("NOLKRILM_REGISTRY", folder, 1);
    ::setenv("APPDATA", folder, 1);
}

void ExecuteAndCheck(const std::string& command) {
    CCommandHandler handler;
    std::string reply;
    handler.Execute(command.c_str(), reply);
    CheckReply(reply);
}

} // namespace nolkrilm::fuzz
