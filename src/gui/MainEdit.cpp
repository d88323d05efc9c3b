// The main window's editing commands: each opens a dialog on the selected
// row's job record (the first row when none is selected).
#include "dialogs/TfrmCrop.h"
#include "dialogs/TfrmTrim.h"
#include "dialogs/TfrmWaterMark.h"
#include "gui/FileList.h"
#include "gui/PreviewPane.h"
#include "gui/TfrmMain.h"

namespace kolmo {

TFileRow* TfrmMain::rowToEdit() {
    if (busy() || lvFiles->RowCount() == 0) return nullptr;
    if (!lvFiles->SelectedRow()) lvFiles->setCurrentItem(lvFiles->Row(0));
    // The dialog plays the file with its own player: the preview pane waits.
    if (!preview->Stopped() && !preview->Paused()) preview->Pause();
    return lvFiles->SelectedRow();
}

void TfrmMain::TrimClick() {
    if (TFileRow* row = rowToEdit()) TfrmTrim(*row, this).exec();
}

void TfrmMain::CropClick() {
    if (TFileRow* row = rowToEdit()) TfrmCrop(*row, this).exec();
}

void TfrmMain::WaterMarkClick() {
    if (TFileRow* row = rowToEdit()) TfrmWaterMark(*row, this).exec();
}

}  // namespace kolmo
