// SPDX-License-Identifier: GPL-2.0-or-later
// Effects and watermarks through the main window's batch: what the job record
// asks for is in the converted pictures and in the progress window's preview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>

#include "GuiTestSupport.h"
#include "app/settings/IniFile.h"
#include "effects/TextStamp.h"
#include "effects/ToneTables.h"
#include "gui/window/FileList.h"
#include "gui/window/TfrmMain.h"
#include "gui/progress/TfrmProgress.h"
#include "services/Bitmap24.h"
#include "support/PictureReader.h"

using namespace kolmo;
using namespace kolmo::guitest;
using namespace kolmo::testsupport;
namespace fs = std::filesystem;

namespace {

struct Converted {
    Bitmap24 picture;  // the output's picture at 0.5 s
    double previewMean = 0;  // the progress window's last picture
};

// Each conversion runs in a main window of its own and writes to a folder of its own; the tests
// then compare the pictures that come out.
class EffectsBatch : public ::testing::Test, public TGuiFixture {
protected:
    // Converts the clip once with the record's effects.
    void convert(const std::string& source, const std::function<void(TlvFilesRecord&)>& edit, Converted& result) {
        TfrmMain window(Global());
        // Replaced by a function that does nothing, so a URL the window opens through it starts no
        // program on the desktop.
        window.OpenUrl = [](const QUrl&) {};
        window.show();
        // Gives out1, out2 and so on. The converted file is later found as the first entry of this
        // folder, without knowing its name, so two runs must not share one.
        const fs::path out = dir.path() / ("out" + std::to_string(++runs_));
        IniFile(window.Global().SettingsIniPath()).WriteString("settings", "OutPutDir", out.string());
        window.edDirectory->setText(out.c_str());
        AddAndWait(window, {QString::fromStdString(source)});
        // The row exists only after the add has finished, and the edit has to be in its record
        // before the batch starts.
        edit(window.lvFiles->Row(0)->Record);
        window.Progress()->ckShutDown->setChecked(false);
        window.btnStartClick();
        // An EXPECT does not stop the function, so after a timeout the readings below are still
        // taken, from an unfinished batch.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.Converting(); }, 60000));
        result.previewMean = MeanGrey(window.ConversionPreview());
        EXPECT_EQ(window.lvFiles->Row(0)->text(colProgress), "100%");
        ReadBitmap(fs::directory_iterator(out)->path(), 0.5, result.picture);
    }

    int runs_ = 0;
};

}  // namespace

TEST_F(EffectsBatch, ATextWatermarkAndBrightnessReachTheOutput) {
    ClipSpec spec;
    spec.width = 160;
    spec.height = 120;
    // One second long, so the picture read at 0.5 s lies in the middle of the clip.
    spec.durationSeconds = 1.0;
    spec.audio = false;
    const std::string source = dir.file("clip.mp4").string();
    makeClip(source, spec);
    const TFontSpec font{"DejaVu Sans", 20, 0xFFFFFF, true};

    // The same clip is converted with and without effects. Losses from encoding occur in both, so
    // the plain output is a fairer baseline than the source.
    Converted plain, marked;
    convert(source, [](TlvFilesRecord&) {}, plain);
    convert(
        source,
        [&](TlvFilesRecord& job) {
            job.Brightness = 300;
            job.WatermarkText = "KOLMO";
            job.WatermarkFont = font;
            job.TextX = 16;
            job.TextY = 12;
        },
        marked);
    ASSERT_EQ(plain.picture.Width(), marked.picture.Width());
    const int w = plain.picture.Width(), h = plain.picture.Height();

    // Away from the text: the plain picture through the brightness table.
    Bitmap24 expected;
    expected.SetSize(w, h);
    // Copied row by row at three bytes a pixel, which leaves any padding at the end of a row out
    // of account.
    for (int y = 0; y < h; ++y) std::copy_n(plain.picture.ScanLine(y), w * 3, expected.ScanLine(y));
    // Built with the job's own brightness of 300 and applied in place, hence the copy: the plain
    // picture is still needed for comparison.
    TAdjustTables::Build(300, 0, 255).Apply(expected);
    // The lowest four tenths of the picture, clear of the text near the top. For a height of 120
    // this is row 72 onwards, 48 rows.
    const int lowerTop = h * 6 / 10, lowerHeight = h - lowerTop;
    const double plainLevel = MeanLevel(plain.picture, 0, lowerTop, w, lowerHeight);
    EXPECT_NEAR(MeanLevel(marked.picture, 0, lowerTop, w, lowerHeight),
                MeanLevel(expected, 0, lowerTop, w, lowerHeight), 5.0);
    // Needed beside the closeness check, which would also pass if the table and the conversion
    // both changed nothing.
    EXPECT_GT(MeanLevel(marked.picture, 0, lowerTop, w, lowerHeight), plainLevel + 8) << "visibly brighter";

    // The text's box, scaled from the source to the output picture.
    const TOverlay stamp = RenderText("KOLMO", font);
    // Integer arithmetic, so the product comes first: with w at 320, 16 * 320 / 160 gives 32,
    // whereas 16 / 160 would already be 0.
    const int tx = 16 * w / 160, ty = 12 * h / 120, tw = stamp.Width * w / 160, th = stamp.Height * h / 120;
    const double textLevel = MeanLevel(marked.picture, tx, ty, tw, th);
    // The same box with brightness alone, so that a rise above it comes from the text and not from
    // the brightening.
    const double textExpected = MeanLevel(expected, tx, ty, tw, th);
    EXPECT_GT(textLevel, textExpected + 20) << "white text lifts its box well above the brightened picture";

    EXPECT_GT(marked.previewMean, plain.previewMean + 8) << "the progress window shows the effect";
    EXPECT_TRUE(messages.said.isEmpty()) << messages.said.join("\n").toStdString();
}

TEST_F(EffectsBatch, AnUnreadableWatermarkImageIsNamedOnceAndTheFileConverts) {
    const std::string source = Clip("clip.mp4");
    Converted result;
    // The image is never created, so loading it has to fail while the clip itself is sound.
    convert(source, [&](TlvFilesRecord& job) { job.WatermarkImage = (dir.path() / "gone.bmp").string(); }, result);
    // A width above zero shows that a picture could be read from the output; convert has already
    // checked that the row reached 100%.
    EXPECT_GT(result.picture.Width(), 0);
    ASSERT_EQ(messages.said.size(), 1) << messages.said.join("\n").toStdString();
    EXPECT_TRUE(messages.said[0].contains("clip.mp4")) << messages.said[0].toStdString();
    EXPECT_TRUE(messages.said[0].contains("gone.bmp")) << messages.said[0].toStdString();
}
