// The main-thread hand-over for the Qt application: a worker's call waits
// while the GUI thread runs it from its event loop; waits on the GUI thread
// keep serving events in short slices.
#pragma once

namespace kolmo {

// Makes the calling (GUI) thread the main thread. Call once the
// QApplication exists, before any engine or player runs.
void InstallQtMainThread();

}  // namespace kolmo
