// Reads the module-definition file: the module's NAME and DESCRIPTION. The other statements
// (EXETYPE, STUB, CODE, DATA, HEAPSIZE, STACKSIZE, EXPORTS and its entries, ...) concern the
// classic linker and are accepted without effect.
#pragma once

#include <string>
#include <string_view>

struct ModuleDefinition {
    std::string name;
    std::string description;
};

// On failure, error holds "<defName>:<line>: <what is wrong>". NAME and DESCRIPTION are both
// required.
bool ParseModuleDefinition(std::string_view text, const std::string& defName, ModuleDefinition& out,
                           std::string& error);
