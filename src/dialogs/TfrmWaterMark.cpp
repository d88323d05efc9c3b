// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/TfrmWaterMark.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/settings/AppText.h"
#include "dialogs/ColourChoice.h"
#include "dialogs/DialogButtons.h"
#include "dialogs/EditPreview.h"
#include "dialogs/SliderField.h"

namespace kolmo {

namespace {

// These bounds fill the size list and also limit a stored size in loadRecord, so a loaded size has
// an entry to select.
constexpr int kFirstFontSize = 7, kLastFontSize = 70;
constexpr int kDefaultFontSize = 24;  // a fresh text: readable on a video picture
// The opacity clearImage leaves behind, a little under half of the slider's range of 0 to 255.
constexpr int kClearedAlpha = 125;

// The text field shows the chosen font at a size that fits the field.
constexpr int kLargestShownSize = 16;

QCheckBox* CheckBox(const QString& name, const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

}  // namespace

QString WaterMarkTitle(const QString& sourceFile) {
    return "Water Mark  " + QString::fromStdString(ShortenPath(sourceFile.toStdString(), 56, 50));
}

// Builds the dialog in a fixed order: the preview first, because loading the record already ends
// in a redraw; then the controls, their values and their signals; last the hook and the file, so
// that pictures are drawn with the record's values from the start. job_ is a reference, so the
// record must outlive the dialog.
TfrmWaterMark::TfrmWaterMark(TlvFilesRecord& job, QWidget* parent)
    : QDialog(parent), job_(job), live_(job) {
    setObjectName("frmWaterMark");
    preview = new TEditPreview(this);
    preview->SetTimeStyle(TTimeStyle::Effects);
    preview->setMinimumSize(360, 300);
    auto* controls = new QVBoxLayout;
    controls->addWidget(buildTextGroup());
    controls->addWidget(buildImageGroup());
    controls->addWidget(buildPictureGroup());
    controls->addStretch(1);

    const TDialogButtons buttons =
        MakeDialogButtons(this, tr("Brightness, contrast, saturation and exposure back to unchanged"));
    btnReset = buttons.btnReset;
    btnOk = buttons.btnOk;
    btnCancel = buttons.btnCancel;
    buttons.btnDefault->hide();  // the picture has one neutral setting: Reset

    auto* top = new QHBoxLayout;
    top->addWidget(preview, 1);
    top->addLayout(controls);
    auto* page = new QVBoxLayout(this);
    page->addLayout(top, 1);
    page->addLayout(buttons.row);

    AskForImage = [this](TAnswered<QString> answered) {
        AskForOpenFile(this, tr("Watermark image"), QString(),
                       tr("Image files (*.bmp *.png);;Bitmap files (*.bmp);;All files (*)"), std::move(answered));
    };
    // The controls are filled before they are bound, so the setters do not run the handlers one by
    // one on values that are still incomplete.
    loadRecord();
    bindControls();
    storeLive();
    setWindowTitle(WaterMarkTitle(QString::fromStdString(job_.SourceFile)));
    resize(900, 605);
    // The hook is called on the player's thread, so it draws from live_ and does not read the
    // widgets. Choices reach it through storeLive.
    preview->SetFrameHook([this](Bitmap24& picture, std::int64_t) { live_.Draw(picture); });
    preview->Open(QString::fromStdString(job_.SourceFile));
}

// The player's thread draws through live_: it must be gone before live_ is.
TfrmWaterMark::~TfrmWaterMark() { preview->Stop(true); }

// Creates and arranges the text controls without connecting them; bindControls does that once the
// record is loaded. The positions are percentages, so they do not depend on the size of the video.
QWidget* TfrmWaterMark::buildTextGroup() {
    auto* group = new QGroupBox(tr("Text"), this);
    edtText = new QLineEdit(group);
    edtText->setObjectName("edtText");
    edtText->setPlaceholderText(tr("Text to draw on the video"));
    edtText->setClearButtonEnabled(true);
    cmbFont = new QFontComboBox(group);
    cmbFont->setObjectName("cmbFont");
    cmbSize = new QComboBox(group);
    cmbSize->setObjectName("cmbSize");
    for (int size = kFirstFontSize; size <= kLastFontSize; ++size) cmbSize->addItem(QString::number(size));
    cmbColor = new QComboBox(group);
    cmbColor->setObjectName("cmbColor");
    FillColours(cmbColor);
    ckBold = CheckBox("ckBold", tr("Bold"), group);
    ckItalic = CheckBox("ckItalic", tr("Italic"), group);
    ckUnderline = CheckBox("ckUnderline", tr("Underline"), group);
    ckStrikeOut = CheckBox("ckStrikeOut", tr("Strike out"), group);
    TextHoriz = new TSliderField("TextHoriz", 0, 100, group);
    TextVert = new TSliderField("TextVert", 0, 100, group);
    ckProcessText = CheckBox("ckProcessText", tr("Process  Added Text"), group);
    ckProcessText->setToolTip(tr("Draw the text first, so the picture adjustments apply to it too"));
    btnClearText = DialogButton(group, "btnClearText", tr("Clear Text"));

    auto* font = new QHBoxLayout;
    font->addWidget(cmbFont, 1);
    font->addWidget(cmbSize);
    font->addWidget(cmbColor);
    auto* styles = new QHBoxLayout;
    for (QCheckBox* box : {ckBold, ckItalic, ckUnderline, ckStrikeOut}) styles->addWidget(box);
    styles->addStretch(1);
    auto* last = new QHBoxLayout;
    last->addWidget(ckProcessText);
    last->addStretch(1);
    last->addWidget(btnClearText);
    auto* form = new QFormLayout(group);
    form->addRow(tr("Te&xt:"), edtText);
    // The label is made by hand because a form row that holds a layout gets no buddy by itself;
    // without setBuddy the shortcut in the label would not lead to the font list.
    auto* fontLabel = new QLabel(tr("&Font:"), group);
    fontLabel->setBuddy(cmbFont);
    form->addRow(fontLabel, font);
    form->addRow(QString(), styles);
    form->addRow(tr("Across (%):"), TextHoriz);
    form->addRow(tr("Down (%):"), TextVert);
    form->addRow(last);
    return group;
}

QWidget* TfrmWaterMark::buildImageGroup() {
    auto* group = new QGroupBox(tr("Image"), this);
    edtImage = new QLineEdit(group);
    edtImage->setObjectName("edtImage");
    // The path comes from the record or from browse, which checks that the file exists. A typed
    // path would skip that check, and no signal of this field is connected to pass it on.
    edtImage->setReadOnly(true);
    edtImage->setPlaceholderText(tr("No image"));
    btnBrows = DialogButton(group, "btnBrows", tr("&Brows"));
    ImageHoriz = new TSliderField("ImageHoriz", 0, 100, group);
    ImageVert = new TSliderField("ImageVert", 0, 100, group);
    ImageAlpha = new TSliderField("ImageAlpha", 0, 255, group);
    // Both radio buttons have the same parent, which makes them exclude each other, so checking
    // one unchecks the other without further code.
    rbStyle1 = new QRadioButton(tr("Transparent style 1"), group);
    rbStyle1->setObjectName("rbStyle1");
    rbStyle1->setToolTip(tr("Blend the image over the picture by its opacity"));
    rbStyle2 = new QRadioButton(tr("Transparent style 2"), group);
    rbStyle2->setObjectName("rbStyle2");
    rbStyle2->setToolTip(tr("Multiply the picture by the image: white leaves it, black darkens it"));
    ckProcessImage = CheckBox("ckProcessImage", tr("Process  Added Image"), group);
    ckProcessImage->setToolTip(tr("Lay the image first, so the picture adjustments apply to it too"));
    btnClearImage = DialogButton(group, "btnClearImage", tr("Clear Image"));

    auto* path = new QHBoxLayout;
    path->addWidget(edtImage, 1);
    path->addWidget(btnBrows);
    auto* styles = new QHBoxLayout;
    styles->addWidget(rbStyle1);
    styles->addWidget(rbStyle2);
    styles->addStretch(1);
    auto* last = new QHBoxLayout;
    last->addWidget(ckProcessImage);
    last->addStretch(1);
    last->addWidget(btnClearImage);
    auto* form = new QFormLayout(group);
    form->addRow(tr("Image:"), path);
    form->addRow(tr("Across (%):"), ImageHoriz);
    form->addRow(tr("Down (%):"), ImageVert);
    form->addRow(tr("Opacity:"), ImageAlpha);
    form->addRow(QString(), styles);
    form->addRow(last);
    return group;
}

// The four scales do not share a neutral point: brightness and saturation rest at 255 within 0 to
// 512, contrast and exposure at 0. resetPicture sets these values, so a changed range has to be
// matched there.
QWidget* TfrmWaterMark::buildPictureGroup() {
    auto* group = new QGroupBox(tr("Picture"), this);
    Brightness = new TSliderField("Brightness", 0, 512, group);
    Contrast = new TSliderField("Contrast", -100, 100, group);
    Saturation = new TSliderField("Saturation", 0, 512, group);
    Exposure = new TSliderField("Exposure", -255, 512, group);
    auto* form = new QFormLayout(group);
    form->addRow(tr("Brightness:"), Brightness);
    form->addRow(tr("Contrast:"), Contrast);
    form->addRow(tr("Saturation:"), Saturation);
    form->addRow(tr("Exposure:"), Exposure);
    return group;
}

// Each connected control ends in storeLive. Text, font, size, colour and style get there through
// updateTextFont, because they also change how the text field looks; the others go directly. The
// image path is not connected, so code that sets it must call imageChanged itself.
void TfrmWaterMark::bindControls() {
    connect(edtText, &QLineEdit::textChanged, this, &TfrmWaterMark::textChanged);
    connect(cmbFont, &QFontComboBox::currentFontChanged, this, &TfrmWaterMark::updateTextFont);
    for (QComboBox* list : {cmbSize, cmbColor})
        connect(list, &QComboBox::currentIndexChanged, this, &TfrmWaterMark::updateTextFont);
    for (QCheckBox* box : {ckBold, ckItalic, ckUnderline, ckStrikeOut})
        connect(box, &QCheckBox::toggled, this, &TfrmWaterMark::updateTextFont);
    for (QCheckBox* box : {ckProcessText, ckProcessImage})
        connect(box, &QCheckBox::toggled, this, &TfrmWaterMark::storeLive);
    // One switch of style toggles both buttons and so stores twice, which does no harm: the last
    // call sees the settled state.
    for (QRadioButton* button : {rbStyle1, rbStyle2})
        connect(button, &QRadioButton::toggled, this, &TfrmWaterMark::storeLive);
    for (TSliderField* field :
         {TextHoriz, TextVert, ImageHoriz, ImageVert, ImageAlpha, Brightness, Contrast, Saturation, Exposure})
        connect(field, &TSliderField::valueChanged, this, &TfrmWaterMark::storeLive);
    connect(btnBrows, &QPushButton::clicked, this, &TfrmWaterMark::browse);
    connect(btnClearText, &QPushButton::clicked, this, &TfrmWaterMark::clearText);
    connect(btnClearImage, &QPushButton::clicked, this, &TfrmWaterMark::clearImage);
    connect(btnReset, &QPushButton::clicked, this, &TfrmWaterMark::resetPicture);
}

// Copies the record into the controls and then brings the enabled states, the text field's look
// and the live values up to date.
void TfrmWaterMark::loadRecord() {
    // While this is set storeLive returns at once, so no mixture of new and old values can reach
    // the preview.
    loading_ = true;
    const TlvFilesRecord& job = job_;
    // A negative stored position is raised to 0, where the sliders begin.
    TextHoriz->SetValue(std::max(0, job.TextHorizPos));
    TextVert->SetValue(std::max(0, job.TextVertPos));
    ImageHoriz->SetValue(std::max(0, job.ImageHorizPos));
    ImageVert->SetValue(std::max(0, job.ImageVertPos));
    ImageAlpha->SetValue(job.ImageAlpha);
    (job.TransparentStyle == 1 ? rbStyle1 : rbStyle2)->setChecked(true);
    Brightness->SetValue(job.Brightness);
    Contrast->SetValue(job.Contrast);
    Saturation->SetValue(job.Saturation);
    Exposure->SetValue(job.Exposure);
    ckProcessText->setChecked(job.ProcessText);
    ckProcessImage->setChecked(job.ProcessImage);
    const bool hasText = !job.WatermarkText.empty();
    // Without a stored text the record's font is passed over, and the dialog starts with the
    // application's font family at the default size.
    const TFontSpec font = hasText ? job.WatermarkFont : TFontSpec{QFont().family().toStdString(), kDefaultFontSize};
    cmbFont->setCurrentFont(QFont(QString::fromStdString(font.Name)));
    // The limit makes sure the list has a matching entry: 90 selects 70 and 5 selects 7. In a list
    // that cannot be edited, setCurrentText with an unknown text leaves the selection as it was.
    cmbSize->setCurrentText(QString::number(std::clamp(font.Size, kFirstFontSize, kLastFontSize)));
    SelectColour(cmbColor, font.Color);
    ckBold->setChecked(font.Bold);
    ckItalic->setChecked(font.Italic);
    ckUnderline->setChecked(font.Underline);
    ckStrikeOut->setChecked(font.StrikeOut);
    edtText->setText(QString::fromStdString(job.WatermarkText));
    edtImage->setText(QString::fromStdString(job.WatermarkImage));
    loading_ = false;
    // These calls must follow the clearing of loading_, or the stores they end in would be
    // skipped.
    textChanged();
    imageChanged();
}

// Reads the font back from the controls at the full chosen size, not at the size the text field is
// limited to.
TFontSpec TfrmWaterMark::chosenFont() const {
    TFontSpec font;
    font.Name = cmbFont->currentFont().family().toStdString();
    font.Size = cmbSize->currentText().toInt();
    // toInt gives 0 for a text that is not a number, for example when nothing is selected; the
    // smallest listed size then stands in.
    if (font.Size <= 0) font.Size = kFirstFontSize;
    font.Color = ChosenColour(cmbColor);
    font.Bold = ckBold->isChecked();
    font.Italic = ckItalic->isChecked();
    font.Underline = ckUnderline->isChecked();
    font.StrikeOut = ckStrikeOut->isChecked();
    return font;
}

// Gathers the state of all effect controls in one value. The preview gets it through storeLive and
// the record through writeRecord, so what is shown and what is saved come from the same reading. A
// new control has to be added here and in loadRecord.
TEffectChoice TfrmWaterMark::LiveValues() const {
    TEffectChoice v;
    TEffectSettings& e = v.Effects;
    e.Text = edtText->text().toStdString();
    e.Font = chosenFont();
    e.ImagePath = edtImage->text().toStdString();
    e.ImageAlpha = ImageAlpha->Value();
    // Mirrors loadRecord, where any stored style other than 1 checks the second button; such a
    // value is therefore written back as 2.
    e.TransparentStyle = rbStyle1->isChecked() ? 1 : 2;
    e.Brightness = Brightness->Value();
    e.Contrast = Contrast->Value();
    e.Saturation = Saturation->Value();
    e.Exposure = Exposure->Value();
    e.ProcessText = ckProcessText->isChecked();
    e.ProcessImage = ckProcessImage->isChecked();
    // Still percentages at this point; the picture size needed for pixels is added in writeRecord.
    v.TextHorizPos = TextHoriz->Value();
    v.TextVertPos = TextVert->Value();
    v.ImageHorizPos = ImageHoriz->Value();
    v.ImageVertPos = ImageVert->Value();
    return v;
}

// Paused, the picture on display is drawn again with the new choices.
void TfrmWaterMark::storeLive() {
    if (loading_) return;
    // Stored before the redraw, which would otherwise draw the paused picture with the former
    // choices.
    live_.Store(LiveValues());
    preview->Redraw();
}

// Without a text its position means nothing, so both sliders are disabled. Font and style stay
// usable and can be chosen before typing. A text of blanks counts as a text. The call at the end
// also passes the new text on to the preview.
void TfrmWaterMark::textChanged() {
    const bool hasText = !edtText->text().isEmpty();
    TextHoriz->setEnabled(hasText);
    TextVert->setEnabled(hasText);
    updateTextFont();
}

// Runs after each change of the image path. Browsing stays possible without an image, while
// position, opacity, style and clearing need one.
void TfrmWaterMark::imageChanged() {
    const bool hasImage = !edtImage->text().isEmpty();
    // The casts give the braced list a single element type; sliders and radio buttons would not
    // deduce to a common one.
    for (QWidget* w : {static_cast<QWidget*>(ImageHoriz), static_cast<QWidget*>(ImageVert),
                       static_cast<QWidget*>(ImageAlpha), static_cast<QWidget*>(rbStyle1),
                       static_cast<QWidget*>(rbStyle2)})
        w->setEnabled(hasImage);
    btnClearImage->setEnabled(hasImage);
    storeLive();
}

// The text field shows the text in the chosen font and colour.
void TfrmWaterMark::updateTextFont() {
    const TFontSpec spec = chosenFont();
    QFont font(QString::fromStdString(spec.Name));
    // The limit applies to the field alone: 40 is shown at 16, while storeLive reads the controls
    // again and hands on 40. A size of 8 stays 8.
    font.setPointSize(std::min(spec.Size, kLargestShownSize));
    font.setBold(spec.Bold);
    font.setItalic(spec.Italic);
    font.setUnderline(spec.Underline);
    font.setStrikeOut(spec.StrikeOut);
    edtText->setFont(font);
    QPalette palette = edtText->palette();
    // The ground follows the text's grey value, which qGray weighs as (11 r + 16 g + 5 b) / 32.
    // Pure yellow gives 215, above 200, and gets the dark ground; pure red gives 87 and keeps the
    // white one.
    palette.setColor(QPalette::Text, QColor::fromRgb(spec.Color));
    // White text on the field's white ground would be unreadable.
    palette.setColor(QPalette::Base, qGray(spec.Color) > 200 ? QColor(Qt::darkGray) : QColor(Qt::white));
    edtText->setPalette(palette);
    storeLive();
}

// Takes a new image through AskForImage, which answers by a callback, so nothing may be done after
// the call as if the file were already known.
void TfrmWaterMark::browse() {
    // Calling an empty std::function would throw, so without a way to ask the button does nothing.
    if (!AskForImage) return;
    AskForImage([this](const QString& file) {
        // A cancelled choice, a folder or a missing file leaves the present image in place.
        if (file.isEmpty() || !QFileInfo(file).isFile()) return;
        edtImage->setText(file);
        imageChanged();
    });
}

// Clearing a text that was there raises textChanged, which disables the position sliders and
// stores. They can still be set from code while disabled. Font, colour and style are kept for the
// next text.
void TfrmWaterMark::clearText() {
    edtText->clear();
    TextHoriz->SetValue(0);
    TextVert->SetValue(0);
}

void TfrmWaterMark::clearImage() {
    edtImage->clear();
    ImageHoriz->SetValue(0);
    ImageVert->SetValue(0);
    ImageAlpha->SetValue(kClearedAlpha);
    // Called last, so its store holds the empty path together with the values set above.
    imageChanged();
}

// Sets the adjustments to neutral and lets the added text and image be drawn after them again; the
// text and image themselves stay. There is no store here: the signals connected in bindControls
// carry the changes to the preview.
void TfrmWaterMark::resetPicture() {
    Brightness->SetValue(255);
    Contrast->SetValue(0);
    Saturation->SetValue(255);
    Exposure->SetValue(0);
    ckProcessText->setChecked(false);
    ckProcessImage->setChecked(false);
}

// The positions go into the record in pixels of the pictures the preview
// showed (the source picture's size), so they land at the same place in the
// converted pictures.
void TfrmWaterMark::writeRecord() {
    const auto [width, height] = live_.PictureSize();
    // Reads the controls afresh rather than taking the values last handed to live_, which supplies
    // just the picture size.
    LiveValues().StoreInto(job_, width, height);
}

// OK, Cancel and Escape all end here, and the result decides whether the record is touched.
// Accepting through another path must also pass QDialog::Accepted, or the choices are dropped.
void TfrmWaterMark::done(int result) {
    if (result == QDialog::Accepted) writeRecord();
    preview->Stop(false);  // the destructor waits for the player's threads
    QDialog::done(result);
}

}  // namespace kolmo
