// The floor of a command: the validating parses and the serializations that the command must do, done
// with the XML library alone, configured as the engine configures it (schema, namespaces, full schema
// checking and validation on, a fresh parser and schema load per parse, no grammar pool). Nothing of
// the engine is used here.
#pragma once

#include <string>

namespace nolkrilm::bench {

// One command's use of the library: the platform is started when a command starts and stopped when
// it ends, as the outermost builder object of a command does.
class Library {
public:
    Library();
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
};

// A validating parse of a text or a file; the document goes with the parser. Throws when the parse
// reports any message, so a floor never measures a failing parse.
void ParseText(const std::string &text, const std::string &schema);
void ParseFile(const std::string &path, const std::string &schema);

// Parses the text (validating) and writes the parsed document back with pretty printing, the way a
// handler writes the document it holds: the text of the written document.
std::string ParseAndWrite(const std::string &text, const std::string &schema);

// Builds the success reply with the data (ISO-8859-1 bytes) as its CDATA section, or with no data
// field when dataName is empty, and writes it with pretty printing: the reply text.
std::string WriteReply(const std::string &commandName, const std::string &dataName, const std::string &data);

} // namespace nolkrilm::bench
