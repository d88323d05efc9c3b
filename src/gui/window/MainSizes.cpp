// SPDX-License-Identifier: GPL-2.0-or-later
// The Size column: each row's expected size, told at once from the profile's
// rates, then measured by converting short pieces of the file with the real
// encoders (gui/SizeSampler). A change of choices measures the rows again,
// once the changes have settled; a batch holds the measuring.
#include "app/settings/IniFile.h"
#include "app/profiles/ProfileChoices.h"
#include "gui/window/FileList.h"
#include "gui/window/OptionPanel.h"
#include "gui/window/SizeSampler.h"
#include "gui/window/TfrmMain.h"

namespace kolmo {

namespace {
// Choices changed within this time are measured for once.
constexpr int kChoicesSettleMs = 600;
}

void TfrmMain::buildSizes() {
    sampler_ = new TSizeSampler(global_, this);
    connect(sampler_, &TSizeSampler::measured, this, [this](quint64 id, std::optional<TSizeMeasure> size) {
        TFileRow* row = lvFiles->RowById(id);
        if (!row) return;
        row->MeasuredSize = size;
        lvFiles->ShowExpectedSize(*row);
    });
    connect(lvFiles->model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first,
                                                                              int last) {
        if (parent.isValid()) return;
        for (int i = first; i <= last && i < lvFiles->RowCount(); ++i) measureRow(*lvFiles->Row(i));
    });
    remeasureLater_.setSingleShot(true);
    remeasureLater_.setInterval(kChoicesSettleMs);
    connect(&remeasureLater_, &QTimer::timeout, this, &TfrmMain::measureAllRows);
    connect(optionPanel, &TOptionPanel::choicesChanged, this, &TfrmMain::refreshExpectedSizes);
}

void TfrmMain::refreshExpectedSizes() {
    const IniFile settings(global_.SettingsIniPath()), format(global_.FormatIniPath());
    lvFiles->SetSizeRates(SizeRatesOf(TProfileChoices(settings, format, optionPanel->Code())));
    remeasureLater_.start();
}

void TfrmMain::measureRow(const TFileRow& row) {
    if (SizeWorthMeasuring(row.Record, lvFiles->SizeRates())) sampler_->Measure(row.Id, row.Record);
}

// The measures were of other choices: the rows show the rates' sizes until
// they are measured again.
void TfrmMain::measureAllRows() {
    sampler_->Forget();
    for (int i = 0; i < lvFiles->RowCount(); ++i) {
        TFileRow& row = *lvFiles->Row(i);
        row.MeasuredSize.reset();
        lvFiles->ShowExpectedSize(row);
        measureRow(row);
    }
}

bool TfrmMain::MeasuringSizes() const { return sampler_->Busy(); }

}  // namespace kolmo
