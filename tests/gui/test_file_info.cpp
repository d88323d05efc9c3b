// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "GuiTestSupport.h"
#include "dialogs/TfrmFileInfo.h"
#include "gui/window/FileList.h"
#include "gui/window/TfrmMain.h"

namespace fs = std::filesystem;
using namespace kolmo;
using namespace kolmo::guitest;

namespace {

// Checks the helpers that turn a media file's raw facts into display text, and the dialog that
// shows those facts in its boxes. The dialog tests write small real clips into the fixture's
// temporary directory, hand their paths to ShowFile and read the boxes back. One dialog may be
// given several files in turn, so each ShowFile has to replace what the last one left. The last
// test reaches the dialog through the main window's list and its action instead.
class FileInfo : public ::testing::Test, public TGuiFixture {
protected:
    // Writes a small clip and returns its path. The tests expect these very values back: 10 frames
    // a second for 1.5 s make the 15 frames in the total box, and 96x64, one channel and 22050 Hz
    // show as they are.
    std::string clip(const std::string& name, bool video, bool audio) {
        testsupport::ClipSpec spec;
        spec.durationSeconds = 1.5;
        spec.width = 96;
        spec.height = 64;
        spec.frameRate = {10, 1};
        spec.video = video;
        spec.audio = audio;
        spec.channels = 1;
        spec.sampleRate = 22050;
        const auto path = dir.file(name);
        testsupport::makeClip(path, spec);
        return path.string();
    }
};

}  // namespace

TEST(FileInfoText, DurationsFrameRatesAndTheSoundsCodec) {
    // Lengths are in microseconds and the digits after the millisecond are cut, not rounded:
    // 1'005'999 gives 1.005, not 1.006. Zero is a real length, while a negative one gives an empty
    // text.
    EXPECT_EQ(SecondsText(83'500'000), "83.500 Second");
    EXPECT_EQ(SecondsText(1'005'999), "1.005 Second");
    EXPECT_EQ(SecondsText(0), "0.000 Second");
    EXPECT_EQ(SecondsText(-1), "") << "unknown";
    const struct {
        int num, den;
        const char* text;
    } rates[] = {{25, 1, "25"}, {30000, 1001, "29.97"}, {24000, 1001, "23.976"}, {50, 2, "25"},
                 {25, 2, "12.5"}, {0, 0, ""}, {-1, -1, ""}};
    // A rate is divided out and cut to the decimals it needs: 30000/1001 is 29.970 and shows as
    // 29.97, 50/2 shows as 25. A zero or negative pair gives an empty text, so 0/0 must not reach
    // a division.
    for (const auto& r : rates) EXPECT_EQ(FrameRateText(r.num, r.den), r.text) << r.num << "/" << r.den;
    // The codec is what follows "Audio: " up to the next comma or the end of the text; a video
    // line before it is passed over, and a text without sound gives nothing.
    EXPECT_EQ(AudioFormatOf("Stream #0, 1/44100: Audio: aac (LC), 44100 Hz, stereo\r\n"), "aac (LC)");
    EXPECT_EQ(AudioFormatOf("Stream #0: Video: mpeg4\r\nStream #1: Audio: mp3"), "mp3");
    EXPECT_EQ(AudioFormatOf("Stream #0: Video: mpeg4, 25 fps"), "");
    // A blank is put before the bracket; a name without one stays as it is.
    EXPECT_EQ(CodecText("h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)"),
              "h264 (H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)");
    EXPECT_EQ(CodecText("mpeg4"), "mpeg4");
    const struct {
        int channels;
        const char* text;
    } layouts[] = {{1, "1"}, {2, "2"}, {6, "5.1"}, {8, "7.1"}, {4, "4"}, {-1, ""}};
    // Only 6 and 8 channels get the surround names; 4 stays a plain number and -1 is empty.
    for (const auto& l : layouts) EXPECT_EQ(ChannelsText(l.channels), l.text) << l.channels;
}

TEST_F(FileInfo, TheBoxesShowTheFileAndCanBeCopied) {
    const std::string path = clip("holiday.mp4", true, true);
    TfrmFileInfo dialog(nullptr);
    ASSERT_TRUE(dialog.ShowFile(path));
    EXPECT_EQ(dialog.windowTitle(), "File infomation");
    EXPECT_EQ(dialog.lblSourceName->text().toStdString(), path);
    // Only the start is compared, so a length slightly over 1.5 s passes too.
    EXPECT_TRUE(dialog.lblFileLength->text().startsWith("1.5")) << dialog.lblFileLength->text().toStdString();
    EXPECT_TRUE(dialog.lblFileLength->text().endsWith(" Second"));
    EXPECT_TRUE(dialog.edtFormat->text().startsWith("mpeg4 (")) << "the video's codec: "
                                                                 << dialog.edtFormat->text().toStdString();
    EXPECT_EQ(dialog.edtFormat->toolTip(), "Container: mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_TRUE(dialog.edtBitRate->text().endsWith(" kb/s")) << dialog.edtBitRate->text().toStdString();
    EXPECT_EQ(dialog.edtResloution->text(), "96x64");
    EXPECT_EQ(dialog.edtFrameRate->text(), "10");
    EXPECT_EQ(dialog.edtTotalFrame->text(), "15");
    EXPECT_TRUE(dialog.edtAudioForamt->text().startsWith("aac")) << dialog.edtAudioForamt->text().toStdString();
    EXPECT_EQ(dialog.edtSampleRate->text(), "22050 Hz");
    EXPECT_EQ(dialog.edtChannel->text(), "1");
    for (QLineEdit* box : dialog.findChildren<QLineEdit*>()) EXPECT_TRUE(box->isReadOnly());
    EXPECT_TRUE(dialog.mmoInfo->toPlainText().contains("Video: mpeg4"));
    EXPECT_FALSE(dialog.mmoInfo->toPlainText().contains('\r'));
    dialog.btnCopy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), dialog.mmoInfo->toPlainText());
}

// A stream that states no bit rate (Matroska keeps none) shows the file's
// less the sound's.
TEST_F(FileInfo, AVideoBitRateTheStreamDoesNotStateIsWorkedOut) {
    // The spec is filled in here and not by clip(), so its sound keeps the default of two
    // channels, which the last check reads back.
    testsupport::ClipSpec spec;
    spec.durationSeconds = 1.5;
    spec.frameRate = {10, 1};
    const auto path = dir.file("film.mkv");
    testsupport::makeClip(path, spec);
    TfrmFileInfo dialog(nullptr);
    ASSERT_TRUE(dialog.ShowFile(path.string()));
    EXPECT_TRUE(dialog.edtBitRate->text().startsWith("about ")) << dialog.edtBitRate->text().toStdString();
    EXPECT_TRUE(dialog.edtBitRate->text().endsWith(" kb/s"));
    EXPECT_EQ(dialog.edtChannel->text(), "2");
}

TEST_F(FileInfo, SoundOnlyAndUnreadableFilesLeaveNoStaleValues) {
    TfrmFileInfo dialog(nullptr);
    // The first file fills the picture boxes, so that the second, which has sound only, must empty
    // them.
    ASSERT_TRUE(dialog.ShowFile(clip("video.mp4", true, true)));
    ASSERT_TRUE(dialog.ShowFile(clip("song.m4a", false, true)));
    EXPECT_EQ(dialog.edtResloution->text(), "") << "the earlier file's picture is gone";
    EXPECT_EQ(dialog.edtFrameRate->text(), "");
    EXPECT_EQ(dialog.edtSampleRate->text(), "22050 Hz");
    EXPECT_FALSE(dialog.lblFileLength->text().isEmpty());

    // No file of this name is written. ShowFile reports the failure, yet still shows the path
    // asked for and clears the values of the song before it.
    const std::string missing = (dir.path() / "gone.mp4").string();
    EXPECT_FALSE(dialog.ShowFile(missing));
    EXPECT_EQ(dialog.lblSourceName->text().toStdString(), missing);
    EXPECT_EQ(dialog.edtSampleRate->text(), "");
    EXPECT_FALSE(dialog.mmoInfo->toPlainText().isEmpty()) << "the reason";
}

// A long path shows as its first 40 characters, "..", its extension and two
// blanks; the tooltip has all of it.
TEST_F(FileInfo, ALongPathIsShortenedWithTheWholeInItsTooltip) {
    // The name alone is longer than 40 characters, so the path is shortened wherever the temporary
    // directory lies.
    const fs::path longName = dir.path() / "a holiday by the sea with the whole family, summer.mp4";
    fs::copy_file(clip("holiday.mp4", true, true), longName);
    const std::string path = longName.string();
    TfrmFileInfo dialog(nullptr);
    ASSERT_TRUE(dialog.ShowFile(path));
    EXPECT_EQ(dialog.lblSourceName->text().toStdString(), path.substr(0, 40) + ".." + ".mp4" + "  ");
    EXPECT_EQ(dialog.lblSourceName->toolTip().toStdString(), path);
}

TEST_F(FileInfo, CtrlIShowsTheSelectedRow) {
    TfrmMain window(Global());
    window.show();
    QApplication::processEvents();
    const std::string a = clip("a.mp4", true, false), b = clip("b.mp4", true, false);
    AddAndWait(window, {QString::fromStdString(a), QString::fromStdString(b)});
    // The second row is chosen, so a window that took the first row regardless would fail.
    window.lvFiles->setCurrentItem(window.lvFiles->Row(1));
    EXPECT_EQ(window.actFileInfo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    EXPECT_TRUE(window.actFileInfo->isEnabled());
    window.actFileInfo->trigger();
    ASSERT_TRUE(window.FileInfo()->isVisible());
    EXPECT_EQ(window.FileInfo()->lblSourceName->text().toStdString(), b);
    window.FileInfo()->btn1->click();
    EXPECT_FALSE(window.FileInfo()->isVisible());
    window.btnClearClick();
    EXPECT_FALSE(window.actFileInfo->isEnabled()) << "no row, no information";
}
