// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's own preview window: a small tool window that stays on top and
// shows the picture being converted, with its time in the caption. A drag
// anywhere on the picture moves it; closing it ends the previews of that run.
// Runs that ask for it (the task component's Preview) get one window each.
#pragma once

namespace kolmo {

// Makes every engine's preview window a Qt tool window. Call once on the GUI
// thread after the application object exists; the engines' threads only post
// pictures to it and never wait for the GUI thread.
void InstallEnginePreviewWindow();

}  // namespace kolmo
