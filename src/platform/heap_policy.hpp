// How the process's heap gives memory back. The service runs for weeks and
// handles large short-lived buffers (pictures, reads of a camera's output):
// what they took should go back to the system once they are freed, rather
// than stay resident at the highest level the heap ever reached.
#pragma once

namespace velmora::platform {

// Keeps the heap's thresholds for handing memory back where they start.
// Nothing to do where the system's heap already does so (Windows).
void keepHeapThresholdsFixed();

}  // namespace velmora::platform
