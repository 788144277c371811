// The animated wait cursor that long loops step, and the busy wait in
// sixtieths of a second.
#pragma once

#include <cstdint>

namespace orv::winapp {

// Loads cursors first..first+5; without all six the cursor never animates.
void InitWaitCursor(int first);
// Advances to the next frame when 500 ms have passed since the last step.
void StepWaitCursor();
void RestoreCursor();
// The frame shown now (-1 when the cursors are missing).
int WaitCursorFrame();
// Busy-waits n sixtieths of a second on the tick count.
void WaitSixtieths(int n);

}  // namespace orv::winapp
