// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/TaskOptions.h"

namespace kolmo {

// The member initialisers hold the reset values.
void ResetInputOptions(TInputOptions& options) { options = TInputOptions{}; }
void ResetOutputOptions(TOutputOptions& options) { options = TOutputOptions{}; }

}  // namespace kolmo
