// Whether the process has run out of file descriptors, for the messages that say why something
// could not be opened.
#pragma once

#include <string>

namespace win16 {

// True when fewer than a handful of descriptors are left: too few to open a display or a font.
bool DescriptorsRunOut();
// "no file descriptors left (the limit is N; ulimit -n raises it)".
std::string DescriptorsRunOutReason();

} // namespace win16
