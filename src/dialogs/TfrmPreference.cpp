// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/TfrmPreference.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/settings/AppPaths.h"
#include "app/batch/BatchSettings.h"
#include "app/settings/IniFile.h"
#include "app/settings/SavedList.h"
#include "app/settings/Snapshots.h"

namespace kolmo {

namespace {

// Edits the program's settings: snapshots, work priority, simultaneous conversions, the kept file
// list and damaged files. FormShow loads the widgets from the settings file whenever the window is
// shown, the widgets alone hold the changes, and btnOkClick writes them back. The snapshot folder
// is the exception, as btnBrowsClick stores it at once. Choosing and opening a folder go through
// the callbacks AskForFolder and OpenUrl, and without them those buttons do nothing.
constexpr const char* kSettings = "settings";

// Returns the widget with its own type, so it can be created, named and assigned in one
// expression.
template <typename T>
T* named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

}  // namespace

// Only builds the widgets and connects them. Their values come from FormShow, so they mean nothing
// until the window has been shown.
TfrmPreference::TfrmPreference(const TGlobalObject& global, QWidget* parent) : QDialog(parent), global_(global) {
    setObjectName("frmPreference");
    setWindowTitle(tr("Preference"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildSnapshotGroup());
    layout->addWidget(buildPriorityGroup());
    layout->addLayout(buildThreadRow());
    ckKeepList = named(new QCheckBox(tr("Keep the file list for the next start"), this), "ckKeepList");
    layout->addWidget(ckKeepList);
    ckSalvage = named(new QCheckBox(tr("Keep what can be converted from damaged files"), this), "ckSalvage");
    ckSalvage->setToolTip(tr("A file that ends before its stated length (a download cut off) converts as far as "
                             "it goes and is marked Partial, instead of failing."));
    layout->addWidget(ckSalvage);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    btnDefault = named(new QPushButton(tr("&Default"), this), "btnDefault");
    // The buttons read as in every other dialog of the program.
    btnOk = named(new QPushButton(tr("OK"), this), "btnOk");
    btnCancel = named(new QPushButton(tr("Cancel"), this), "btnCancel");
    btnOk->setDefault(true);
    buttons->addWidget(btnDefault);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnDefault, &QPushButton::clicked, this, &TfrmPreference::btnDefaultClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmPreference::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmPreference::btnCancelClick);
    // A fixed starting width, with the height the layout asks for.
    resize(580, sizeHint().height());
}

QGroupBox* TfrmPreference::buildSnapshotGroup() {
    grpbx2 = named(new QGroupBox(tr("Snapshot"), this), "grpbx2");
    auto* grid = new QGridLayout(grpbx2);
    grid->setVerticalSpacing(10);
    edtSnapDirectory = named(new QLineEdit(grpbx2), "edtSnapDirectory");
    edtSnapDirectory->setReadOnly(true);
    // The tooltip follows the text, so a path too long for the box can still be read in full.
    connect(edtSnapDirectory, &QLineEdit::textChanged, edtSnapDirectory, &QLineEdit::setToolTip);
    btnBrows = named(new QPushButton(tr("&Brows"), grpbx2), "btnBrows");
    btnBrows->setToolTip(tr("Choose the snapshot folder"));
    btnOpen = named(new QPushButton(tr("&Open"), grpbx2), "btnOpen");
    btnOpen->setToolTip(tr("Show the snapshot folder in the file manager"));
    auto* folder = new QHBoxLayout;
    folder->addWidget(edtSnapDirectory, 1);
    folder->addWidget(btnBrows);
    folder->addWidget(btnOpen);
    ckSmallSize = named(new QCheckBox(tr("Small Size"), grpbx2), "ckSmallSize");
    ckFullSize = named(new QCheckBox(tr("Full Size"), grpbx2), "ckFullSize");
    ckBmp = named(new QCheckBox(tr("BMP"), grpbx2), "ckBmp");
    ckJpg = named(new QCheckBox(tr("JPG"), grpbx2), "ckJpg");
    spedCmp = named(new QSpinBox(grpbx2), "spedCmp");
    spedCmp->setRange(1, 100);
    spedCmp->setSingleStep(1);
    spedCmp->findChild<QLineEdit*>()->setReadOnly(true);  // the arrows and the slider set it
    spedCmp->setToolTip(tr("A higher quality gives better pictures and larger files."));
    trcCmp = named(new QSlider(Qt::Horizontal, grpbx2), "trcCmp");
    trcCmp->setRange(1, 100);
    trcCmp->setPageStep(2);
    trcCmp->setSingleStep(1);
    trcCmp->setTickInterval(10);
    trcCmp->setTickPosition(QSlider::TicksBelow);
    auto* quality = new QHBoxLayout;
    quality->addWidget(trcCmp, 1);
    quality->addWidget(spedCmp);
    const auto label = [this](const QString& text, const char* name) { return named(new QLabel(text, grpbx2), name); };
    grid->addWidget(label(tr("Snapshot folder:"), "lbl1"), 0, 0);
    grid->addLayout(folder, 0, 1, 1, 2);
    grid->addWidget(label(tr("Snapshot size:"), "lbl2"), 1, 0);
    grid->addWidget(ckSmallSize, 1, 1);
    grid->addWidget(ckFullSize, 1, 2);
    grid->addWidget(label(tr("Snapshot format:"), "lbl3"), 2, 0);
    grid->addWidget(ckBmp, 2, 1);
    grid->addWidget(ckJpg, 2, 2);
    grid->addWidget(label(tr("Jpg Compression Quality:"), "lbl4"), 3, 0);
    grid->addLayout(quality, 3, 1, 1, 2);
    QLabel* hint = label(tr("(The higher the value, the better the image quality.)"), "lbl5");
    hint->setWordWrap(true);
    grid->addWidget(hint, 4, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    connect(btnBrows, &QPushButton::clicked, this, &TfrmPreference::btnBrowsClick);
    connect(btnOpen, &QPushButton::clicked, this, &TfrmPreference::btnOpenClick);
    // clicked comes only from the user, not from setChecked. FormShow and btnDefaultClick can
    // therefore set the boxes one after the other without keepOneOf stepping in, but they have to
    // call enableQuality themselves.
    connect(ckFullSize, &QCheckBox::clicked, this, [this] { keepOneOf(ckFullSize, ckSmallSize); });
    connect(ckSmallSize, &QCheckBox::clicked, this, [this] { keepOneOf(ckSmallSize, ckFullSize); });
    connect(ckBmp, &QCheckBox::clicked, this, [this] { keepOneOf(ckBmp, ckJpg); });
    connect(ckJpg, &QCheckBox::clicked, this, [this] {
        keepOneOf(ckJpg, ckBmp);
        // Runs after keepOneOf, which may have ticked JPG again; the other way round the quality
        // fields could end up disabled with JPG still on.
        enableQuality();
    });
    // Slider and number drive each other. This settles at once because setValue sends no signal
    // for an unchanged value, and it relies on both having the same range of 1 to 100.
    connect(trcCmp, &QSlider::valueChanged, spedCmp, &QSpinBox::setValue);
    connect(spedCmp, &QSpinBox::valueChanged, trcCmp, &QSlider::setValue);
    return grpbx2;
}

QGroupBox* TfrmPreference::buildPriorityGroup() {
    rdGrpPriority = named(new QGroupBox(tr("Work priority"), this), "rdGrpPriority");
    auto* row = new QHBoxLayout(rdGrpPriority);
    // Listed from the most time given to conversions to the least; each
    // keeps its stored number (0 Idle, 1 Normal, 2 Lower, 3 Lowest).
    const std::pair<int, QString> priorities[] = {{1, tr("Normal")}, {2, tr("Lower")}, {3, tr("Lowest")}, {0, tr("Idle")}};
    for (const auto& [number, caption] : priorities) {
        auto* button = new QRadioButton(caption, rdGrpPriority);
        button->setObjectName(QString("rdPriority%1").arg(number));
        // The stored number is the button's id, so SetPriority finds the button whatever its place
        // in the row.
        priorityGroup_.addButton(button, number);
        row->addWidget(button);
    }
    return rdGrpPriority;
}

QLayout* TfrmPreference::buildThreadRow() {
    spedThreads = named(new QSpinBox(this), "spedThreads");
    spedThreads->setRange(kMinSimultaneous, kMaxSimultaneous);
    spedThreads->setToolTip(tr("How many files of a batch are converted at the same time."));
    auto* caption = named(new QLabel(tr("Simultaneous conversions:"), this), "lblThreads");
    caption->setBuddy(spedThreads);
    auto* row = new QHBoxLayout;
    row->addWidget(caption);
    row->addWidget(spedThreads);
    row->addStretch();
    return row;
}

// Loading on show rather than in the constructor means that a window shown again after Cancel
// starts from the stored values, not from the edits given up.
void TfrmPreference::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TfrmPreference::FormShow() {
    const IniFile settings(global_.SettingsIniPath());
    // A missing key counts as 1, so with an empty settings file both sizes and both formats are
    // ticked. Any number other than 1 means off.
    const auto flag = [&](const char* key) { return settings.ReadInteger(kSettings, key, 1) == 1; };
    edtSnapDirectory->setText(
        QString::fromStdString(settings.ReadString(kSettings, "SnapOutPutDir", DefaultOutputDir())));
    ckFullSize->setChecked(flag("snapFullSize"));
    ckSmallSize->setChecked(flag("snapSmallSize"));
    ckBmp->setChecked(flag("snapBmp"));
    ckJpg->setChecked(flag("snapJpg"));
    enableQuality();
    // A stored number outside the range is brought to its nearest end, for example 250 to 100.
    spedCmp->setValue(std::clamp(settings.ReadInteger(kSettings, "jpgCmp", kDefaultJpegQuality), 1, 100));
    SetPriority(settings.ReadInteger(kSettings, "Priority", 1));
    spedThreads->setValue(SimultaneousConversions(settings));
    ckKeepList->setChecked(KeepsFileList(settings));
    ckSalvage->setChecked(KeepsDamagedParts(settings));
}

void TfrmPreference::SetPriority(int priority) {
    // Anything outside 0 to 3 falls back to 1, Normal. The group allows one choice, so checking
    // this button releases the one before.
    if (QAbstractButton* button = priorityGroup_.button(priority >= 0 && priority <= 3 ? priority : 1))
        button->setChecked(true);
}

void TfrmPreference::keepOneOf(QCheckBox* clicked, QCheckBox* other) {
    // Keeps at least one box of a pair ticked: if only BMP is on and the user clicks it off, both
    // are off and BMP is ticked again. Both may be on together. It has to run after the click has
    // changed the box.
    if (!clicked->isChecked() && !other->isChecked()) clicked->setChecked(true);
}

// The quality matters for JPG only, so both of its controls follow that box.
void TfrmPreference::enableQuality() {
    spedCmp->setEnabled(ckJpg->isChecked());
    trcCmp->setEnabled(ckJpg->isChecked());
}

void TfrmPreference::btnBrowsClick() {
    if (!AskForFolder) return;
    // The folder arrives through the callback, so what depends on the answer belongs inside it.
    AskForFolder(edtSnapDirectory->text(), [this](const QString& folder) {
        // An empty answer, or the folder already shown, leaves the settings file untouched.
        if (folder.isEmpty() || folder == edtSnapDirectory->text()) return;
        // Stored right away, because btnOpenClick takes the folder from the settings file and not
        // from the box. Cancel therefore does not undo this choice.
        IniFile(global_.SettingsIniPath()).WriteString(kSettings, "SnapOutPutDir", folder.toStdString());
        edtSnapDirectory->setText(folder);
    });
}

void TfrmPreference::btnOpenClick() {
    // A text of one or two characters, such as "/", is not opened.
    if (edtSnapDirectory->text().size() <= 2 || !OpenUrl) return;
    const IniFile settings(global_.SettingsIniPath());
    OpenFolder(OpenUrl, settings.ReadString(kSettings, "SnapOutPutDir", DefaultOutputDir()));
}

// Changes the widgets only; nothing is stored until OK, so Cancel still drops the defaults. BMP at
// full size becomes the single choice, and the quality is reset even though its controls are then
// disabled.
void TfrmPreference::btnDefaultClick() {
    edtSnapDirectory->setText(QString::fromStdString(DefaultOutputDir()));
    ckBmp->setChecked(true);
    ckJpg->setChecked(false);
    ckFullSize->setChecked(true);
    ckSmallSize->setChecked(false);
    enableQuality();
    SetPriority(1);
    spedCmp->setValue(kDefaultJpegQuality);
    spedThreads->setValue(kMinSimultaneous);
    ckKeepList->setChecked(true);
    ckSalvage->setChecked(false);
}

void TfrmPreference::btnOkClick() {
    IniFile settings(global_.SettingsIniPath());
    const QString folder = edtSnapDirectory->text();
    // An empty box stores the default folder, so the setting never becomes an empty path from
    // here.
    settings.WriteString(kSettings, "SnapOutPutDir", folder.isEmpty() ? DefaultOutputDir() : folder.toStdString());
    // Ticks are written as 1 and 0, the form that flag in FormShow reads.
    settings.WriteInteger(kSettings, "snapBmp", ckBmp->isChecked() ? 1 : 0);
    settings.WriteInteger(kSettings, "snapJpg", ckJpg->isChecked() ? 1 : 0);
    settings.WriteInteger(kSettings, "snapFullSize", ckFullSize->isChecked() ? 1 : 0);
    settings.WriteInteger(kSettings, "snapSmallSize", ckSmallSize->isChecked() ? 1 : 0);
    settings.WriteInteger(kSettings, "jpgCmp", spedCmp->value());
    settings.WriteInteger(kSettings, "Priority", Priority());
    // These three settings have their own read and write functions, the counterparts of those in
    // FormShow, so their keys do not appear in this dialog.
    SetSimultaneousConversions(settings, spedThreads->value());
    SetKeepsFileList(settings, ckKeepList->isChecked());
    SetKeepsDamagedParts(settings, ckSalvage->isChecked());
    accept();
}

// Writes nothing and leaves the widgets as they are; the next FormShow overwrites them.
void TfrmPreference::btnCancelClick() { reject(); }

}  // namespace kolmo
