// The tick count's view of what the program does between two polls of the clock.
#pragma once

namespace win16 {

// The program did something other than read the tick count (took a message, drew): a run of
// polls of the clock ends here.
void NoteActivity();

} // namespace win16
