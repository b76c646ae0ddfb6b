// Reading reply documents and log files back in tests: the replies are parsed (without a schema),
// so the checks do not depend on how the library's writer lays the text out.
#pragma once

#include "Text.h"
#include "XMLUtilities.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace nolkrilm::test {

struct ReplyParameter {
    std::string name;
    std::string value; // the character data of all its children
    std::vector<xercesc::DOMNode::NodeType> childTypes;
};

struct ReplyField {
    std::string type;
    std::vector<ReplyParameter> parameters;

    // The one parameter of that name; throws when there is none.
    const ReplyParameter &Parameter(const std::string &name) const {
        for (const ReplyParameter &parameter : parameters)
            if (parameter.name == name)
                return parameter;
        throw std::runtime_error("no parameter " + name);
    }
};

struct Reply {
    std::string declaredEncoding;
    std::string rootName;
    std::string version;
    std::vector<ReplyField> fields;

    const ReplyField *Field(const std::string &type) const {
        for (const ReplyField &field : fields)
            if (field.type == type)
                return &field;
        return nullptr;
    }
    std::string Value(const std::string &type, const std::string &name) const {
        const ReplyField *field = Field(type);
        if (!field)
            throw std::runtime_error("no field " + type);
        return field->Parameter(name).value;
    }
    // The parameters "Namn" and "Status" of the "Kommando" field.
    std::string Name() const { return Value("Kommando", "Namn"); }
    std::string Status() const { return Value("Kommando", "Status"); }
    int Code() const { return std::stoi(Value("Kommando", "Felnr")); }
};

// Parses a reply (which must be well-formed) into its fields and parameters.
inline Reply ReadReply(const std::string &text) {
    xercesc::XMLPlatformUtils::Initialize();
    Reply reply;
    {
        xercesc::XercesDOMParser parser;
        xercesc::HandlerBase errors;
        parser.setErrorHandler(&errors);
        parser.setDoNamespaces(false);
        parser.setLoadExternalDTD(false);
        xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte *>(text.data()), text.size(),
                                         "reply");
        parser.parse(input);
        xercesc::DOMDocument *document = parser.getDocument();
        reply.declaredEncoding = XmlToNarrow(document->getXmlEncoding());
        xercesc::DOMElement *root = document->getDocumentElement();
        reply.rootName = XmlToNarrow(root->getTagName());
        reply.version = XmlToNarrow(root->getAttribute(CTranscodedString("version")));
        for (xercesc::DOMNode *f = root->getFirstChild(); f; f = f->getNextSibling()) {
            if (f->getNodeType() != xercesc::DOMNode::ELEMENT_NODE)
                continue;
            auto *fieldElement = static_cast<xercesc::DOMElement *>(f);
            ReplyField field;
            field.type = XmlToNarrow(fieldElement->getAttribute(CTranscodedString("type")));
            for (xercesc::DOMNode *p = f->getFirstChild(); p; p = p->getNextSibling()) {
                if (p->getNodeType() != xercesc::DOMNode::ELEMENT_NODE)
                    continue;
                ReplyParameter parameter;
                parameter.name = XmlToNarrow(
                    static_cast<xercesc::DOMElement *>(p)->getAttribute(CTranscodedString("name")));
                for (xercesc::DOMNode *c = p->getFirstChild(); c; c = c->getNextSibling()) {
                    parameter.childTypes.push_back(c->getNodeType());
                    parameter.value += XmlToNarrow(c->getNodeValue());
                }
                field.parameters.push_back(parameter);
            }
            reply.fields.push_back(field);
        }
    }
    xercesc::XMLPlatformUtils::Terminate();
    return reply;
}

// How a failing matcher shows the rows.
inline void PrintTo(const ReplyParameter &parameter, std::ostream *out) {
    *out << "parameter " << ::testing::PrintToString(parameter.name) << " = "
         << ::testing::PrintToString(parameter.value) << " (" << parameter.childTypes.size() << " nodes)";
}

inline void PrintTo(const ReplyField &field, std::ostream *out) {
    *out << "field " << ::testing::PrintToString(field.type) << " "
         << ::testing::PrintToString(field.parameters);
}

// Matchers for the rows of a parsed reply, so that a test states a whole reply as one table: a field
// of that type whose parameters match, and a parameter of that name and value (and child nodes).
template <class ParametersMatcher> auto FieldIs(const std::string &type, ParametersMatcher parameters) {
    return ::testing::AllOf(::testing::Field("type", &ReplyField::type, type),
                            ::testing::Field("parameters", &ReplyField::parameters, parameters));
}

inline auto ParameterIs(const std::string &name, const std::string &value) {
    return ::testing::AllOf(::testing::Field("name", &ReplyParameter::name, name),
                            ::testing::Field("value", &ReplyParameter::value, value));
}

template <class ChildTypesMatcher>
auto ParameterIs(const std::string &name, const std::string &value, ChildTypesMatcher childTypes) {
    return ::testing::AllOf(ParameterIs(name, value),
                            ::testing::Field("childTypes", &ReplyParameter::childTypes, childTypes));
}

// The schema-validity of a reply against the shipped "command.xsd".
inline bool IsValidReply(const std::string &text) {
    std::string error;
    return CXMLUtilities::ValidateBuffer(text.c_str(), (SourceDataDir() + "command.xsd").c_str(), error);
}

inline std::string SupportText(int code) {
    return FormatText("Internt fel - kontakta Nolk Support (felkod RILM%02u).", static_cast<unsigned>(code));
}

struct LogEntry {
    int level;
    std::string text; // the lines of the entry joined by line feeds
};

// The entries of a log file: consecutive lines with one sequence number form one entry.
inline std::vector<LogEntry> ReadLog(const std::string &path) {
    std::vector<LogEntry> entries;
    if (!FileExists(path))
        return entries;
    static const std::regex line("[0-9]{6}\\.[0-9]{3} ([0-9]{2}) ([0-9]{5}): ([^\\n]*)");
    std::string lastSequence;
    for (const std::string &text : SplitLines(ReadWholeFile(path))) {
        std::smatch match;
        if (!std::regex_match(text, match, line))
            throw std::runtime_error("not a log line: " + text);
        if (entries.empty() || match[2] != lastSequence)
            entries.push_back({std::stoi(match[1]), match[3]});
        else
            entries.back().text += "\n" + match[3].str();
        lastSequence = match[2];
    }
    return entries;
}

// The detail text of the last error reply written to the log.
inline std::string LoggedDetails(const TestEnvironment &environment) {
    std::string details = "<none>";
    for (const LogEntry &entry : ReadLog(environment.TodayLogPath())) {
        const auto at = entry.text.find("\nError details:\n");
        if (entry.text.rfind("Error log message for command \"", 0) == 0 && at != std::string::npos)
            details = entry.text.substr(at + 16);
    }
    return details;
}

} // namespace nolkrilm::test
