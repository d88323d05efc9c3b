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

namespace {

// The dialog edits a copy of the row's record; what it stores goes back to
// the row, when the row is still there, and the row shows it.
template <class Dialog>
void editRecord(TFileList& list, TFileRow* row, QWidget* parent) {
    if (!row) return;
    const quint64 id = row->Id;
    TlvFilesRecord job = row->Record;
    if (Dialog(job, parent).exec() != QDialog::Accepted) return;
    if (TFileRow* still = list.RowById(id)) {
        still->Record = job;
        TFileList::ShowRecord(*still);
    }
}

}  // namespace

void TfrmMain::TrimClick() { editRecord<TfrmTrim>(*lvFiles, rowToEdit(), this); }

void TfrmMain::CropClick() { editRecord<TfrmCrop>(*lvFiles, rowToEdit(), this); }

void TfrmMain::WaterMarkClick() { editRecord<TfrmWaterMark>(*lvFiles, rowToEdit(), this); }

}  // namespace kolmo
