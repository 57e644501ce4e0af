// Writes a compiled module as a C++ source file that defines one ModuleImage.
#pragma once

#include <string>

#include "resource_compiler.h"

// True when symbol can name a C++ variable: letters, digits and '_', not starting with a
// digit, at most 200 characters.
bool IsValidSymbol(const std::string& symbol);

// The generated source defines `extern const ModuleImage <symbol>;`. The description and the
// module name appear as plain string literals, so tools that list a binary's strings find
// them. origin is named in the opening comment.
std::string EmitModuleSource(const CompiledModule& module, const std::string& symbol,
                             const std::string& origin);
