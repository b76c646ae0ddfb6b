// One parsed command: the parameters of its "Kommando" field and of its "Data" field, by name.
#pragma once

#include <string>
#include <unordered_map>

class CCommand {
public:
    CCommand();
    virtual ~CCommand();

    // False when the name is absent; value is then left as it was.
    bool GetParameter(const std::string &name, std::string &value) const;
    bool GetData(const std::string &name, std::string &value) const;
    // A name stored again replaces its value. The value is taken over, so a large data text is not
    // copied once more.
    void SetParameter(const std::string &name, std::string value);
    void SetData(const std::string &name, std::string value);

private:
    std::unordered_map<std::string, std::string> m_parameters;
    std::unordered_map<std::string, std::string> m_data;
};

// The parameter that names the command, and the name it gives: empty when it has none, as the
// replies and the log then show it.
inline constexpr char kCommandNameParameter[] = "Namn";
std::string CommandName(const CCommand &command);
