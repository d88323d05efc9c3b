// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <dirent.h>

#include <filesystem>

#include "GuiTestSupport.h"
#include "app/settings/IniFile.h"
#include "dialogs/SeekSlider.h"
#include "gui/window/FileList.h"
#include "gui/preview/PreviewPane.h"
#include "gui/window/TfrmMain.h"
#include "support/StalledPipe.h"
#include "widgets/QtVideoSurface.h"

using namespace kolmo;
using namespace kolmo::guitest;
namespace fs = std::filesystem;

namespace {

int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

class PreviewPane : public ::testing::Test, public TGuiFixture {
protected:
    void SetUp() override {
        window = std::make_unique<TfrmMain>(Global());
        window->OpenUrl = [this](const QUrl& url) { opened.push_back(url.toLocalFile()); };
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override { window.reset(); }
    bool picturesArrive(int count = 3) {
        return QTest::qWaitFor([&] { return window->preview->pan1->PicturesShown() >= count; }, 10000);
    }

    std::unique_ptr<TfrmMain> window;
    std::vector<QString> opened;
};

}  // namespace

TEST(PreviewTexts, DurationAndPosition) {
    EXPECT_EQ(DurationText(3725600000), "1:02:06");
    EXPECT_EQ(DurationText(0), "0:00:00");
    EXPECT_EQ(PositionText(61500000), "00:01:01.500");
    EXPECT_EQ(PositionText(-5), "00:00:00.000");
}

TEST_F(PreviewPane, StoredVolumeAndMute) {
    IniFile settings(window->Global().SettingsIniPath());
    for (const auto& [stored, shown] : {std::pair{200, 64}, {-1, 64}, {0, 0}, {128, 128}}) {
        settings.WriteInteger("settings", "volume", stored);
        EXPECT_EQ(StoredVolume(settings), shown) << stored;
    }
    TPreviewPane& pane = *window->preview;
    pane.trcVolume->setValue(100);
    emit pane.trcVolume->sliderReleased();
    pane.ckMute->click();
    EXPECT_EQ(settings.ReadInteger("settings", "volume", -1), 100);
    EXPECT_EQ(settings.ReadInteger("settings", "mute", -1), 1);
    EXPECT_TRUE(pane.FFPlayer.Mute());
    EXPECT_EQ(pane.FFPlayer.AudioVolume(), 100);
}

TEST_F(PreviewPane, PlayOnAnEmptyListAsksForFilesThenPlaysTheFirst) {
    const QString clip = QString::fromStdString(Clip("a.mp4", 3.0));
    int asked = 0;
    window->AskForFiles = [&](const QString&, TAnswered<QStringList> answered) {
        ++asked;
        answered(QStringList{clip});
    };
    window->preview->imgbtnPlay->click();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Adding(); }, 10000));
    ASSERT_EQ(window->lvFiles->RowCount(), 1);
    EXPECT_FALSE(window->preview->Stopped());
    ASSERT_TRUE(picturesArrive());
    EXPECT_FALSE(window->preview->imgbtnPlay->isEnabled());

    window->preview->Pause();
    EXPECT_TRUE(window->preview->Paused());
    EXPECT_FALSE(window->preview->imgbtnPAuse->isEnabled()) << "a second Pause is not offered";
    window->preview->Pause();  // and does nothing
    window->preview->FFPlayer.Settle();  // the requests are carried out on the player's thread
    EXPECT_TRUE(window->preview->FFPlayer.IsPaused());
    window->preview->Resume();
    window->preview->FFPlayer.Settle();
    EXPECT_FALSE(window->preview->FFPlayer.IsPaused()) << "one Resume undoes the one Pause";
    window->preview->Stop();
    EXPECT_TRUE(window->preview->Stopped());
    EXPECT_EQ(window->preview->lblTime->text(), "00:00:00");
}

TEST_F(PreviewPane, SnapshotsAsTheSettingsAsk) {
    IniFile settings(window->Global().SettingsIniPath());
    const fs::path snaps = dir.path() / "snaps";
    settings.WriteString("settings", "SnapOutPutDir", snaps.string());
    settings.WriteInteger("settings", "snapJpg", 0);
    AddAndWait(*window, {QString::fromStdString(Clip("a.mp4", 3.0))});
    window->PreviewPlay();
    ASSERT_TRUE(picturesArrive());
    window->preview->Snapshot();
    window->preview->Snapshot();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(snaps)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Snapshot_full.bmp", "Snapshot_full_1.bmp", "Snapshot_small.bmp",
                                               "Snapshot_small_1.bmp"}));
    EXPECT_EQ(QImage(QString::fromStdString((snaps / "Snapshot_full.bmp").string())).size(), QSize(64, 48));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toStdString(), snaps.string());
}

TEST_F(PreviewPane, OpeningAndClosingFiftyTimesLeavesNoThread) {
    AddAndWait(*window, {QString::fromStdString(Clip("a.mp4", 2.0))});
    window->PreviewPlay();
    ASSERT_TRUE(picturesArrive(1));
    window->preview->Stop();
    const int before = threadCount();
    for (int i = 0; i < 50; ++i) {
        window->PreviewPlay();
        window->preview->Stop();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return threadCount() <= before; }, 5000)) << threadCount() << " vs " << before;
}

namespace {

// The mean green of a column of the picture.
double columnGreen(const QImage& image, int x) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) sum += qGreen(image.pixel(x, y));
    return sum / image.height();
}

}  // namespace

// A phone video plays upright: taller than wide, and the stored top row of
// its sideways pictures (no green in the test picture) on the right. Its
// snapshot is upright too. So for 8-bit, 10-bit and 4:2:2 pictures.
struct PhoneClip {
    const char* name;
    const char* codec;
    const char* pixelFormat;  // empty: the encoder's first
};

void PrintTo(const PhoneClip& c, std::ostream* os) { *os << c.name; }

class PreviewPaneUpright : public PreviewPane, public ::testing::WithParamInterface<PhoneClip> {};

TEST_P(PreviewPaneUpright, APhoneVideoPlaysUpright) {
    const PhoneClip& c = GetParam();
    IniFile settings(window->Global().SettingsIniPath());
    const fs::path snaps = dir.path() / "snaps";
    settings.WriteString("settings", "SnapOutPutDir", snaps.string());
    AddAndWait(*window, {QString::fromStdString(TurnedClip("phone.mp4", 90, 2.0, c.codec, c.pixelFormat))});
    window->PreviewPlay();
    ASSERT_TRUE(picturesArrive());
    window->preview->Pause();
    const QImage picture = window->preview->pan1->Picture();
    ASSERT_EQ(picture.size(), QSize(120, 160));
    EXPECT_LT(columnGreen(picture, 119), 70);
    EXPECT_GT(columnGreen(picture, 0), 180);
    window->preview->Snapshot();
    const QImage snapshot(QString::fromStdString((snaps / "Snapshot_full.bmp").string()));
    ASSERT_EQ(snapshot.size(), QSize(120, 160));
    EXPECT_LT(columnGreen(snapshot, 119), 70);
}

INSTANTIATE_TEST_SUITE_P(Formats, PreviewPaneUpright,
                         ::testing::Values(PhoneClip{"EightBit", "mpeg4", ""},
                                           PhoneClip{"TenBit", "libx264", "yuv420p10le"},
                                           PhoneClip{"FourTwoTwo", "libx264", "yuv422p"}),
                         [](const auto& info) { return std::string(info.param.name); });

// While paused, a click on the slider shows the picture of the time clicked
// (not the key frame before it) and the time; Left and Right move five
// seconds from the picture shown, also from a key frame.
TEST_F(PreviewPane, SeekingWhilePausedShowsThePictureOfTheTime) {
    const std::string clip = LongGroupClip("groups.mp4");
    AddAndWait(*window, {QString::fromStdString(clip)});
    window->PreviewPlay();
    ASSERT_TRUE(picturesArrive(1));
    TPreviewPane& pane = *window->preview;
    pane.Pause();
    auto shows = [&](std::int64_t us) {
        return QTest::qWaitFor([&] { return pane.lblTime->text() == PositionText(us); }, 10000) &&
               ShowsPictureOf([&] { return pane.pan1->Picture(); }, clip, us);
    };

    const std::int64_t picture = ClickSliderAt(*pane.trcPreview, 3250000);
    ASSERT_NEAR(picture, 3250000, 300000) << "the handle went where the click was";
    EXPECT_TRUE(shows(picture)) << pane.lblTime->text().toStdString();
    EXPECT_TRUE(pane.Paused());
    EXPECT_LT(std::llabs(SliderTime(pane.trcPreview->value()) - picture), 100000) << "the handle stays with the picture";

    pane.FFPlayer.Seek(0, true, 8000000);  // the second key frame
    ASSERT_TRUE(shows(8000000));
    QTest::keyClick(window->lvFiles, Qt::Key_Left);
    EXPECT_TRUE(shows(3000000)) << pane.lblTime->text().toStdString();
    QTest::keyClick(window->lvFiles, Qt::Key_Right);
    EXPECT_TRUE(shows(8000000)) << pane.lblTime->text().toStdString();
    EXPECT_TRUE(pane.Paused());
}

// Played to its end, a file is rewound and paused with its length still
// shown; selecting another row then shows that row's picture, and Play plays
// the row selected, not the file before.
TEST_F(PreviewPane, AfterTheEndTheSelectedRowIsShownAndPlayed) {
    const QString first = QString::fromStdString(Clip("first.mp4", 1.0));
    const QString second = QString::fromStdString(Clip("second.mp4", 3.0));
    AddAndWait(*window, {first, second});
    TPreviewPane& pane = *window->preview;
    window->lvFiles->setCurrentItem(window->lvFiles->Row(0));
    window->PreviewPlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.Paused(); }, 10000)) << "rewound and paused at the end";
    EXPECT_EQ(pane.OpenedFile(), first);
    EXPECT_EQ(pane.lblPTS->text(), DurationText(1000000)) << "the length stays";
    EXPECT_TRUE(pane.trcPreview->isEnabled()) << "the slider seeks in the ended file";

    window->lvFiles->setCurrentItem(window->lvFiles->Row(1));
    EXPECT_TRUE(pane.Stopped()) << "the ended file gives way to the row selected";
    pane.imgbtnPlay->click();
    EXPECT_EQ(pane.OpenedFile(), second);
    ASSERT_TRUE(picturesArrive(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.lblPTS->text() == DurationText(3000000); }, 10000));
    EXPECT_FALSE(pane.Paused());

    window->lvFiles->setCurrentItem(window->lvFiles->Row(0));
    EXPECT_EQ(pane.OpenedFile(), second) << "a file playing goes on";
}

// A file that stalls while it opens (a pipe that serves its first bytes,
// then nothing): Open returns at once, the pane says it is opening, and the
// window goes on serving its timers; the picture comes once the file can be
// read. The old way, Open waited for the file and nothing ticked meanwhile.
TEST_F(PreviewPane, AFileThatStallsOpensWhileTheWindowGoesOn) {
    const std::string source = Clip("source.mkv", 2.0);
    testsupport::StalledPipe pipe(dir.file("stalled.mkv"), source, 64);
    TPreviewPane& pane = *window->preview;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    ASSERT_TRUE(pane.Open(QString::fromStdString(pipe.path().string())));
    EXPECT_TRUE(pane.Opening());
    EXPECT_EQ(pane.lblTime->text(), "Opening...");
    EXPECT_TRUE(pane.imgbtnStop->isEnabled()) << "an open can be stopped";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 20; }, 10000));
    EXPECT_TRUE(pane.Opening()) << "the file still stalls";
    pipe.Finish();
    ASSERT_TRUE(picturesArrive(1));
    EXPECT_FALSE(pane.Opening());
    EXPECT_EQ(pane.lblPTS->text(), DurationText(2000000));
}

// Stopped while it opens: the open is given up and nothing plays.
TEST_F(PreviewPane, StopWhileOpeningGivesTheOpenUp) {
    const std::string source = Clip("source.mkv", 2.0);
    testsupport::StalledPipe pipe(dir.file("stalled.mkv"), source, 64);
    TPreviewPane& pane = *window->preview;
    ASSERT_TRUE(pane.Open(QString::fromStdString(pipe.path().string())));
    pane.Stop();
    EXPECT_TRUE(pane.Stopped());
    EXPECT_FALSE(pane.Opening());
    pipe.Finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.FFPlayer.Idle(); }, 10000));
    QTest::qWait(100);  // an outcome that was on its way has arrived
    EXPECT_TRUE(pane.Stopped());
    EXPECT_FALSE(pane.FFPlayer.IsOpen());
    EXPECT_EQ(pane.pan1->PicturesShown(), 0);
}
