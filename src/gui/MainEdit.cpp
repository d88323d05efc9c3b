// The main window's editing commands: each opens a dialog on the selected
// row's job record (the first row when none is selected).
#include "gui/FileList.h"
#include "gui/PreviewPane.h"
#include "gui/TfrmMain.h"

namespace kolmo {

TFileRow* TfrmMain::rowToEdit() {
    if (converting_ || lvFiles->RowCount() == 0) return nullptr;
    if (!lvFiles->SelectedRow()) lvFiles->setCurrentItem(lvFiles->Row(0));
    // The dialog plays the file with its own player: the preview pane waits.
    if (!preview->Stopped() && !preview->Paused()) preview->Pause();
    return lvFiles->SelectedRow();
}

}  // namespace kolmo
