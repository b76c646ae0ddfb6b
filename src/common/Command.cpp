/*
 * Keeps a command's parameters and data in two separate tables, so the same name can stand in
 * both; the two getters share one lookup.
 */
#include "Command.h"

#include <utility>

namespace {
bool LookUp(const std::unordered_map<std::string, std::string> &map, const std::string &name,
            std::string &value) {
    const auto found = map.find(name);
    if (found == map.end())
        return false;
    value = found->second;
    return true;
}
} // namespace

CCommand::CCommand() = default;

CCommand::~CCommand() = default;

bool CCommand::GetParameter(const std::string &name, std::string &value) const {
    return LookUp(m_parameters, name, value);
}

bool CCommand::GetData(const std::string &name, std::string &value) const {
    return LookUp(m_data, name, value);
}

void CCommand::SetParameter(const std::string &name, std::string value) {
    m_parameters[name] = std::move(value);
}

void CCommand::SetData(const std::string &name, std::string value) {
    m_data[name] = std::move(value);
}

// The lookup leaves name alone when the parameter is absent, so its result need not be tested
// here.
std::string CommandName(const CCommand &command) {
    std::string name;
    command.GetParameter(kCommandNameParameter, name);
    return name;
}
