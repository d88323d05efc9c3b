// SPDX-License-Identifier: GPL-2.0-or-later
// The preview pane shows the selected row's first picture while nothing
// plays, instead of a black box. The pictures are made by a player of their
// own (TFirstPicture) and kept per row.
#include "gui/window/FileList.h"
#include "gui/preview/FirstPicture.h"
#include "gui/preview/PreviewPane.h"
#include "gui/window/TfrmMain.h"
#include "widgets/QtVideoSurface.h"

namespace kolmo {

namespace {
constexpr int kKeptStills = 200;
// A picture is made for a row that stays selected this long: moving through
// the list with the arrow keys opens no file on the way.
constexpr int kSettledMs = 120;
}

void TfrmMain::buildStills() {
    firstPicture_ = new TFirstPicture(this);
    connect(firstPicture_, &TFirstPicture::ready, this, [this](quint64 id, const QImage& picture) {
        if (stills_.size() >= kKeptStills) stills_.clear();
        stills_.insert(id, picture);
        if (const TFileRow* row = lvFiles->SelectedRow(); row && row->Id == id) preview->pan1->SetStill(picture);
    });
    // The selection, not the current item: a click makes a row current
    // before it selects it, and the still would be the row left.
    connect(lvFiles, &QTreeWidget::itemSelectionChanged, this, &TfrmMain::showSelectedStill);
    stillLater_.setSingleShot(true);
    connect(&stillLater_, &QTimer::timeout, this, [this] {
        if (const TFileRow* row = lvFiles->SelectedRow(); row && !stills_.contains(row->Id))
            firstPicture_->Request(row->Id, row->Source());
    });
}

// A file paused or played to its end gives way to the row selected: its
// picture shows, and Play plays it. A file playing goes on.
void TfrmMain::showSelectedStill() {
    const TFileRow* row = lvFiles->SelectedRow();
    if (row && preview->Paused() && preview->OpenedFile() != row->Source()) preview->Stop();
    preview->ShowLength(row ? row->Record.LengthUs : 0);  // known before Play
    const auto kept = row ? stills_.constFind(row->Id) : stills_.constEnd();
    preview->pan1->SetStill(kept != stills_.constEnd() ? *kept : QImage());
    if (row && kept == stills_.constEnd()) stillLater_.start(kSettledMs);
}

}  // namespace kolmo
