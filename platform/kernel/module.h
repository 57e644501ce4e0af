// Modules and instances: the program's module image, its instance handle, procedure instances
// and the pen extension's stand-in.
#pragma once

#include "module_image.h"
#include "win16.h"

namespace win16 {

// The module image behind an instance handle, or nullptr for a stale or foreign handle.
const ModuleImage* ModuleOf(HINSTANCE instance);
HMODULE PenModule();
int LiveProcInstances();
// Looks up a resource: `name` is a number (MAKEINTRESOURCE) or a text, compared ignoring case.
const ResourceEntry* FindResourceEntry(HINSTANCE instance, WORD type, LPCSTR name);

} // namespace win16
