// Writes a dialog template in the RT_DIALOG layout that the platform's dialog manager reads.
#pragma once

#include <stdint.h>

#include <vector>

#include "kernel/dialog_template.h"

// The font fields are written only when style has DS_SETFONT, as the reader expects. Texts
// must not contain zero bytes and there may be at most 65535 items; the compiler checks both.
std::vector<uint8_t> EncodeDialogTemplate(const DialogTemplate& dialog);
