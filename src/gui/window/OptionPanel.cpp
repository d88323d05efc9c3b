// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/window/OptionPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/settings/AppText.h"
#include "app/profiles/Catalogue.h"
#include "app/settings/IniFile.h"
#include "app/options/EncoderSpeed.h"
#include "app/options/PanelValues.h"
#include "app/profiles/ProfileChoices.h"
#include "app/options/QualityScale.h"
#include "widgets/Messages.h"

namespace kolmo {

namespace {


// Both directions go through UTF-8, the encoding that the settings and list texts are handled in
// here.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

}  // namespace

// Builds the fields only; the lists stay empty until Reload is given a profile code. The handlers
// are connected last because they need all the fields to exist, those of addRateChoices included.
TOptionPanel::TOptionPanel(const TGlobalObject& global, QWidget* parent) : QWidget(parent), global_(global) {
    auto* video = new QGroupBox(tr("Video Options"), this);
    auto* audio = new QGroupBox(tr("Audio Options"), this);
    video->setLayout(new QGridLayout);
    audio->setLayout(new QGridLayout);
    cmbVideoEncoder = addCombo(video, 0, tr("Encoder:"), "cmbVideoEncoder", false);
    cmbVideoSize = addCombo(video, 1, tr("Frame Size:"), "cmbVideoSize", true);
    cmbVideoBitRate = addCombo(video, 2, tr("BitRate (Kbps):"), "cmbVideoBitRate", true);
    cmbFrameRate = addCombo(video, 3, tr("FrameRate (Fps):"), "cmbFrameRate", false);
    cmbZoom = addCombo(video, 4, tr("Zoom:"), "cmbZoom", false);
    cmbAudioEncoder = addCombo(audio, 0, tr("Encoder:"), "cmbAudioEncoder", false);
    cmbSamplerate = addCombo(audio, 1, tr("SampleRate (Hz):"), "cmbSamplerate", true);
    cmbAudioBitRate = addCombo(audio, 2, tr("BitRate (Kbps):"), "cmbAudioBitRate", true);
    cmbChannel = addCombo(audio, 3, tr("Channel:"), "cmbChannel", false);
    cmbVolume = addCombo(audio, 4, tr("Volume:"), "cmbVolume", false);
    addRateChoices(video, audio);
    btnDefault = new QPushButton(tr("Default"), this);
    btnDefault->setObjectName("btnDefault");
    btnDefault->setToolTip(tr("Restore the profile's own choices"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(video, 1);
    layout->addWidget(audio, 1);
    // Row 3, columns 2 and 3 is the half row beside the Fit to size field, which addRateChoices
    // puts in columns 0 and 1.
    static_cast<QGridLayout*>(audio->layout())->addWidget(btnDefault, 3, 2, 1, 2, Qt::AlignRight);
    connectHandlers();
}

void TOptionPanel::addRateChoices(QGroupBox* video, QGroupBox* audio) {
    auto* quality = new QWidget(video);
    auto* row = new QHBoxLayout(quality);
    row->setContentsMargins(0, 0, 0, 0);
    ckQuality = new QCheckBox(tr("Quality:"), quality);
    ckQuality->setObjectName("ckQuality");
    ckQuality->setToolTip(tr("Keep one picture quality instead of the bit rate: a flat picture takes few bits, "
                             "a busy one many"));
    trcQuality = new QSlider(Qt::Horizontal, quality);
    trcQuality->setObjectName("trcQuality");
    // The encoders count quality downwards: to the right is a better picture.
    trcQuality->setInvertedAppearance(true);
    // Turns the keys and the wheel round as well, so that they agree with the drawn direction.
    trcQuality->setInvertedControls(true);
    lblQuality = new QLabel(quality);
    // Room for the widest usual text, so the slider does not change its length as the number
    // changes.
    lblQuality->setMinimumWidth(lblQuality->fontMetrics().horizontalAdvance("CRF 00"));
    row->addWidget(ckQuality);
    row->addWidget(trcQuality, 1);
    row->addWidget(lblQuality);
    auto* grid = static_cast<QGridLayout*>(video->layout());
    // Zoom, index 4, fills the left half of row 2; the quality widgets take the right half. Speed
    // has index 6 and so starts row 3.
    grid->addWidget(quality, 2, 2, 1, 2);
    cmbSpeed = addCombo(video, 6, tr("Speed:"), "cmbSpeed", false);
    cmbSpeed->setToolTip(tr("Faster converts sooner, slower makes a smaller file at the same quality"));
    spnFitSize = new QDoubleSpinBox(audio);
    spnFitSize->setObjectName("spnFitSize");
    spnFitSize->setRange(0, 100000);
    spnFitSize->setDecimals(1);
    // Shown at the minimum, 0, which is also what an absent or empty paraFitSize is read as.
    spnFitSize->setSpecialValueText(tr("Off"));
    spnFitSize->setToolTip(tr("Convert in two passes so that each file comes out at this size"));
    auto* fitLabel = new QLabel(tr("Fit to size (MB):"), audio);
    fitLabel->setBuddy(spnFitSize);
    auto* audioGrid = static_cast<QGridLayout*>(audio->layout());
    audioGrid->addWidget(fitLabel, 3, 0);
    audioGrid->addWidget(spnFitSize, 3, 1);
}

// Sets the quality widgets from the stored choices, not from what they show, so callers must write
// first. The encoder in paraVideoEncoder decides the scale; with no scale for it, quality is off
// and the bit rate is free. It also reads cmbVideoEncoder's enabled state, so Reload calls it
// after enabling the lists.
void TOptionPanel::showQuality() {
    const IniFile settings(global_.SettingsIniPath()), format(global_.FormatIniPath());
    const TProfileChoices choices(settings, format, code_);
    const auto scale = QualityScaleOf(choices.Para("paraVideoEncoder", ""));
    // Setting the range, value or check would otherwise run qualityChanged, which writes the
    // settings and calls this method again.
    const QSignalBlocker blockSlider(trcQuality), blockCheck(ckQuality);
    ckQuality->setEnabled(scale && cmbVideoEncoder->isEnabled());
    // Empty text, text that is no number and 0 all mean that no quality is chosen, and the bit
    // rate applies.
    const int chosen = ParseInteger(Trim(choices.Para("paraQuality", ""))).value_or(0);
    ckQuality->setChecked(scale && chosen > 0);
    if (scale) {
        // The range comes first, because a slider clamps a new value to the range it has at that
        // moment. With nothing chosen the scale's default is shown, ready for when the box is
        // checked.
        trcQuality->setRange(scale->Best, scale->Smallest);
        trcQuality->setValue(scale->Clamp(chosen > 0 ? chosen : scale->Default));
        lblQuality->setText(q(QualityText(*scale, trcQuality->value())));
    } else {
        lblQuality->clear();
    }
    trcQuality->setEnabled(ckQuality->isEnabled() && ckQuality->isChecked());
    // Quality and bit rate exclude each other: the bit rate field is open only while the quality
    // box is unchecked.
    cmbVideoBitRate->setEnabled(cmbVideoBitRate->count() > 0 && cmbVideoEncoder->isEnabled() &&
                                !ckQuality->isChecked());
}

void TOptionPanel::qualityChanged() {
    if (loading_) return;
    // Checking the box stores the slider's present value, for example "23"; unchecking stores an
    // empty text, which showQuality reads back as not chosen.
    write("paraQuality", ckQuality->isChecked() ? std::to_string(trcQuality->value()) : "");
    showQuality();
}

// Puts a label and its list into the box's grid and returns the list. The box must already have a
// QGridLayout, as the cast is not checked. An editable list gets this panel as event filter, so
// eventFilter sees its key presses.
QComboBox* TOptionPanel::addCombo(QGroupBox* box, int index, const QString& label, const char* name,
                                  bool editable) {
    auto* combo = new QComboBox(box);
    combo->setObjectName(name);
    combo->setEditable(editable);
    combo->setMaxVisibleItems(40);  // every item at once
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(5);
    if (editable) {
        // Typed text is not added to the list; the commit methods check and store it instead.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->lineEdit()->installEventFilter(this);
    }
    // Two choices a row, so the panel stays low and the list keeps the room.
    auto* grid = static_cast<QGridLayout*>(box->layout());
    grid->setVerticalSpacing(4);
    auto* text = new QLabel(label, box);
    text->setBuddy(combo);
    // The index counts half rows: index 3 gives row 3 / 2 = 1 and column 2 for the label, with the
    // list in column 3.
    const int column = (index % 2) * 2;
    grid->addWidget(text, index / 2, column);
    grid->addWidget(combo, index / 2, column + 1);
    grid->setColumnStretch(column + 1, 1);
    return combo;
}

// activated comes from the user's choice, not from setCurrentIndex, so filling the lists from code
// writes nothing back; loading_ guards it further.
void TOptionPanel::onChosen(QComboBox* combo, std::function<void(int)> handler) {
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, handler](int index) {
        if (!loading_) handler(index);
    });
}

// A list whose item is written as its index and its mapped value (nothing
// when the item maps to nothing).
void TOptionPanel::bindMapped(QComboBox* combo, const char* list,
                              std::function<std::optional<std::string>(const std::string&)> map) {
    onChosen(combo, [this, combo, list, map](int i) {
        // For list "Channel" the keys are iChannel and paraChannel. The index is stored even when
        // the item maps to nothing, and the old para value then stays.
        writeIndex((std::string("i") + list).c_str(), i);
        if (auto v = map(s(combo->itemText(i)))) write((std::string("para") + list).c_str(), *v);
    });
}

// A typed number field: checked when an item is chosen and when the field is left.
void TOptionPanel::bindNumber(QComboBox* combo, const char* list, bool decimals, const char* message) {
    const auto commit = [this, combo, list, decimals, message] { commitNumber(combo, list, decimals, message); };
    onChosen(combo, [commit](int) { commit(); });
    connect(combo->lineEdit(), &QLineEdit::editingFinished, this, commit);
}

void TOptionPanel::connectHandlers() {
    const auto asItIs = [](const std::string& item) { return std::optional<std::string>(item); };
    bindMapped(cmbVideoSize, "VideoSize", asItIs);
    // Choosing from the list goes through bindMapped; a typed size is checked only here, when the
    // field is left or Enter is pressed.
    connect(cmbVideoSize->lineEdit(), &QLineEdit::editingFinished, this, &TOptionPanel::CommitFrameSize);
    onChosen(cmbVideoEncoder, [this](int i) { videoEncoderChosen(i); });
    bindNumber(cmbVideoBitRate, "VideoBitRate", false, "Video BitRate is not a valid value!");
    bindMapped(cmbFrameRate, "FrameRate", asItIs);
    onChosen(cmbZoom, [this](int i) { write("paraZoom", ZoomValue(i)); });
    bindNumber(cmbSamplerate, "SampleRate", false, "Audio SampleRate is not a valid value!");
    bindMapped(cmbAudioEncoder, "AudioEncoder", AudioEncoderValue);
    bindNumber(cmbAudioBitRate, "AudioBitRate", true, "Audio BitRate is not a valid value!");
    bindMapped(cmbChannel, "Channel", ChannelValue);
    bindMapped(cmbVolume, "Volume", VolumeValue);
    connect(btnDefault, &QPushButton::clicked, this, &TOptionPanel::RestoreDefaults);
    connect(ckQuality, &QCheckBox::toggled, this, &TOptionPanel::qualityChanged);
    connect(trcQuality, &QSlider::valueChanged, this, &TOptionPanel::qualityChanged);
    bindMapped(cmbSpeed, "Speed", [](const std::string& item) { return std::optional<std::string>(item); });
    connect(spnFitSize, &QDoubleSpinBox::valueChanged, this, [this](double megabytes) {
        // Stored with one decimal and a point whatever the locale, so 25.5 becomes "25.5"; 0,
        // shown as Off, is stored as an empty text.
        if (!loading_) write("paraFitSize", megabytes > 0 ? QString::number(megabytes, 'f', 1).toStdString() : "");
    });
}

// Stores one value in the profile's section of the user's settings and announces it. A choice that
// writes several keys emits the signal several times; TfrmMain restarts a timer on it, so the rows
// are measured once.
void TOptionPanel::write(const char* key, const std::string& value) {
    IniFile(global_.SettingsIniPath()).WriteString(ProfileSection(code_), key, value);
    emit choicesChanged();
}

void TOptionPanel::writeIndex(const char* key, int index) { write(key, std::to_string(index)); }

// The encoder is stored before showQuality runs, since that reads the quality scale from the
// stored paraVideoEncoder. For h264 further keys are written too, as H264Extras gives them for
// this profile.
void TOptionPanel::videoEncoderChosen(int index) {
    writeIndex("iVideoEncoder", index);
    const std::string item = s(cmbVideoEncoder->itemText(index));
    if (auto v = VideoEncoderValue(item)) write("paraVideoEncoder", *v);
    if (SameText(item, "h264"))
        for (const TPanelWrite& w : H264Extras(IniFile(global_.FormatIniPath()), code_)) write(w.Key.c_str(), w.Value);
    showQuality();
}

void TOptionPanel::commitNumber(QComboBox* combo, const char* list, bool decimals, const char* message) {
    if (loading_) return;
    const std::string text = s(combo->currentText());
    if (decimals ? IsAudioBitRateText(text) : IsVideoBitRateText(text)) {
        // A typed number that is not in the list has no index: findText gives -1 and 0 is stored.
        // Nothing is lost, as selectValues finds these fields by their para text: "1234" comes
        // back as typed.
        writeIndex((std::string("i") + list).c_str(), std::max(0, combo->findText(q(text))));
        write((std::string("para") + list).c_str(), text);
        return;
    }
    TMessages::Current().Warning(this, tr("Warning"), tr(message));
    if (combo->count() > 1) combo->setCurrentIndex(1);
}

void TOptionPanel::CommitFrameSize() {
    // A disabled field belongs to a profile without a size choice, so leaving it must neither warn
    // nor write.
    if (loading_ || !cmbVideoSize->isEnabled()) return;
    const QString typed = cmbVideoSize->currentText();
    const TFrameSizeCheck check = CheckFrameSize(s(typed));
    switch (check.Result) {
        // Nothing to check or store here; an item picked from the list was stored when it was
        // chosen.
        case TFrameSizeCheck::AsSource: return;
        case TFrameSizeCheck::Invalid:
            TMessages::Current().Warning(this, tr("Warning"), tr("Frame Size is not a valid value!"));
            if (cmbVideoSize->count() > 1) cmbVideoSize->setCurrentIndex(1);
            return;
        case TFrameSizeCheck::Corrected:
            TMessages::Current().Warning(this, "Input Error!", q(FrameSizeCorrectionMessage(check.Text)));
            // The corrected text replaces the typed one in the field and then goes on to be stored
            // like a valid size.
            cmbVideoSize->setEditText(q(check.Text));
            break;
        case TFrameSizeCheck::Valid: break;
    }
    writeIndex("iVideoSize", std::max(0, cmbVideoSize->findText(q(check.Text))));
    write("paraVideoSize", check.Text);
}

// Writes the profile's defaults over the user's choices, then loads the panel from the files. It
// does not use write, so choicesChanged comes once, from Reload, and not for each key. The values
// must have reached the settings file before Reload, which opens it anew.
void TOptionPanel::RestoreDefaults() {
    IniFile settings(global_.SettingsIniPath());
    for (const TPanelWrite& w : DefaultPanelWrites(IniFile(global_.FormatIniPath()), code_))
        settings.WriteString(ProfileSection(code_), w.Key, w.Value);
    settings.WriteString(ProfileSection(code_), "paraZoom", ZoomValue(0));
    Reload(code_);
}

void TOptionPanel::fillList(QComboBox* combo, const char* listKey) {
    // "null" stands for a list that the profile does not have, and a missing key reads the same.
    // An empty list disables the field too, except for the frame size, video bit rate and frame
    // rate.
    const std::string text = IniFile(global_.FormatIniPath()).ReadString(ProfileSection(code_), listKey, "null");
    combo->clear();
    const bool mayBeEmpty = std::string("VideoSize VideoBitRate FrameRate").find(listKey) != std::string::npos;
    if (text == "null" || (text.empty() && !mayBeEmpty)) {
        combo->setEnabled(false);
        return;
    }
    for (const std::string& item : SplitChoices(text)) combo->addItem(q(item));
    combo->setEnabled(true);
}

// Switches the panel to another profile. The order matters: the lists are filled before values are
// looked up in them, fields are enabled before showQuality asks for that state, and loading_ is
// cleared last. The one choicesChanged at the end stands for all the changes.
void TOptionPanel::Reload(int code) {
    code_ = code;
    loading_ = true;
    const std::pair<QComboBox*, const char*> lists[] = {
        {cmbVideoSize, "VideoSize"},       {cmbVideoBitRate, "VideoBitRate"}, {cmbFrameRate, "FrameRate"},
        {cmbVideoEncoder, "VideoEncoder"}, {cmbAudioBitRate, "AudioBitRate"}, {cmbSamplerate, "SampleRate"},
        {cmbAudioEncoder, "AudioEncoder"}, {cmbChannel, "Channel"},           {cmbVolume, "Volume"},
        {cmbSpeed, "Speed"}};
    for (const auto& [combo, key] : lists) fillList(combo, key);
    cmbZoom->clear();
    cmbZoom->addItems({tr("Full Screen"), tr("Letter Box"), tr("Pan and Scan")});
    selectValues();
    // A profile without video encoders has its whole video side disabled, speed, quality and fit
    // size included; without audio encoders the audio lists are disabled likewise.
    const bool video = cmbVideoEncoder->count() > 0, audio = cmbAudioEncoder->count() > 0;
    for (QComboBox* c : {cmbVideoSize, cmbVideoEncoder, cmbVideoBitRate, cmbFrameRate, cmbZoom})
        c->setEnabled(video && c->count() > 0);
    for (QComboBox* c : {cmbSamplerate, cmbAudioEncoder, cmbAudioBitRate, cmbChannel, cmbVolume})
        c->setEnabled(audio && c->count() > 0);
    cmbSpeed->setEnabled(video && cmbSpeed->count() > 0);
    spnFitSize->setEnabled(video);
    showQuality();
    loading_ = false;
    emit choicesChanged();
}

// What the lists show is what converts: the user's choice where there is one,
// otherwise the profile's default item.
void TOptionPanel::selectValues() {
    const IniFile settings(global_.SettingsIniPath()), format(global_.FormatIniPath());
    const TProfileChoices choices(settings, format, code_);
    const std::string section = ProfileSection(code_);
    const std::pair<QComboBox*, const char*> typed[] = {{cmbVideoSize, "VideoSize"},
                                                        {cmbVideoBitRate, "VideoBitRate"},
                                                        {cmbSamplerate, "SampleRate"},
                                                        {cmbAudioBitRate, "AudioBitRate"}};
    for (const auto& [combo, list] : typed) {
        const auto value = choices.Para(std::string("para") + list);
        // These fields are restored by their text. A value missing from the list is put into the
        // edit field as it is; without a value the field keeps what filling the list left in it.
        const int index = value ? combo->findText(q(*value)) : -1;
        if (index >= 0) combo->setCurrentIndex(index);
        else if (value && combo->isEditable()) combo->setEditText(q(*value));
    }
    for (auto [combo, list] : {std::pair{cmbFrameRate, "FrameRate"}, {cmbVideoEncoder, "VideoEncoder"},
                               {cmbChannel, "Channel"}, {cmbVolume, "Volume"}, {cmbAudioEncoder, "AudioEncoder"},
                               {cmbSpeed, "Speed"}}) {
        const std::string key = std::string("i") + list;
        const int fallback = format.ReadInteger(section, key, 0);
        // The user's index, or the profile's when none is stored, is held inside the list: 7 in a
        // list of 5 items selects 4. The inner max keeps the upper bound at 0 for an empty list,
        // as clamp needs bounds in order.
        combo->setCurrentIndex(std::clamp(settings.ReadInteger(section, key, fallback), 0, std::max(0, combo->count() - 1)));
    }
    const QSignalBlocker blockFit(spnFitSize);
    spnFitSize->setValue(ParseNumber(Trim(choices.Para("paraFitSize", ""))).value_or(0));
    const int zoom = ZoomIndex(settings.ReadString(section, "paraZoom", "lbox"));
    // An unknown zoom value falls back to 1, Letter Box, which is also what the default "lbox"
    // stands for.
    cmbZoom->setCurrentIndex(zoom >= 0 && zoom < 3 ? zoom : 1);
}

// Watches the edit fields of the editable lists. Returning true swallows the key. It sees single
// key presses only, so text pasted with the mouse passes it by and the commit methods must check
// the whole text.
bool TOptionPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Keys without a printable character, such as the arrows or Backspace, must pass or the field
    // could not be edited; digits pass as well.
    if (text.isEmpty() || !text.at(0).isPrint() || text.at(0).isDigit()) return false;
    if (watched == cmbVideoSize->lineEdit()) {
        // A frame size may have one x: after "640" it is let through, after "640x480" a second one
        // only beeps.
        if (text == "x" && !cmbVideoSize->currentText().contains('x')) return false;
        TMessages::Current().Beep();
        return true;
    }
    TMessages::Current().Warning(this, tr("Warning"), tr("Please enter numerical."));
    TMessages::Current().Beep();
    return true;
}

}  // namespace kolmo
