// Where the desktop keeps its profile files, shared by the profile and lock file code.
#pragma once

#include <string>

namespace win16 {

// $ZOVA_WINDIR, else $XDG_CONFIG_HOME/zova, else ~/.config/zova, read afresh at each call.
// Empty when no home directory can be found.
std::string WindowsDirectory();

// A name with a '/' is a path of its own; a bare name lives in the Windows directory.
// Empty for a null or empty name, or when the Windows directory is unknown.
std::string ResolveProfilePath(const char* file);

// True when ResolveProfilePath puts the name in the Windows directory.
bool IsBareProfileName(const char* file);

} // namespace win16
