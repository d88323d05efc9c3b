// SPDX-License-Identifier: GPL-2.0-or-later
#include "GuiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "app/settings/AppPaths.h"
#include "app/settings/IniFile.h"
#include "dialogs/EditPreview.h"
#include "dialogs/SeekSlider.h"
#include "gui/preview/PreviewPane.h"
#include "gui/window/TfrmMain.h"
#include "gui/progress/TfrmProgress.h"
#include "support/PictureReader.h"

namespace kolmo::guitest {

// Gives the window tests their settings, their clips and a way to tell which picture is on screen.
// TGuiFixture keeps settings, clips and output under one temporary folder, and drives the main
// window by starting its work and then serving events until the window says it is done. Pictures
// are recognised by their grey levels: PictureOf packs an image, MeanGreyDistance compares two,
// NearestPicture takes the closest and ShowsPictureOf repeats that until it fits. The clips made
// here run at ten pictures a second, the step on which the slider and picture helpers rely.
TGuiFixture::TGuiFixture() {
    TMessages::Install(&messages);
    setenv("HOME", dir.path().c_str(), 1);  // the default output folder goes there
}

// Members are destroyed after this body, so the installed pointer is cleared while messages still
// exists.
TGuiFixture::~TGuiFixture() { TMessages::Install(nullptr); }

TGlobalObject TGuiFixture::Global(EditionKind edition) const {
    TGlobalObject global;
    global.ApplyEdition(EditionOf(edition), (dir.path() / "config").string(), ExecutableDir());
    return global;
}

std::string TGuiFixture::Clip(const std::string& name, double seconds, int width, int height) {
    testsupport::ClipSpec spec;
    spec.durationSeconds = seconds;
    spec.width = width;
    spec.height = height;
    spec.frameRate = {10, 1};
    spec.audio = false;
    const auto path = dir.file(name);
    testsupport::makeClip(path, spec);
    return path.string();
}

std::string TGuiFixture::LongGroupClip(const std::string& name) {
    testsupport::ClipSpec spec;
    spec.durationSeconds = 12;
    spec.width = 160;
    spec.height = 120;
    spec.frameRate = {10, 1};
    // At ten pictures a second a group of 80 lasts 8 s; the 120 pictures end before a third group
    // would start at picture 160.
    spec.gopSize = 80;
    spec.audio = false;
    const auto path = dir.file(name);
    testsupport::makeClip(path, spec);
    return path.string();
}

std::string TGuiFixture::TurnedClip(const std::string& name, int rotation, double seconds, const std::string& codec,
                                    const std::string& pixelFormat) {
    testsupport::ClipSpec spec;
    spec.videoCodec = codec;
    spec.pixelFormat = pixelFormat;
    spec.durationSeconds = seconds;
    spec.width = 160;
    spec.height = 120;
    spec.frameRate = {10, 1};
    spec.rotation = rotation;
    spec.audio = false;
    const auto path = dir.file(name);
    testsupport::makeClip(path, spec);
    return path.string();
}

void TGuiFixture::AddAndWait(TfrmMain& window, const QStringList& files) {
    bool ended = false;
    window.AddFiles(files, [&ended] { ended = true; });
    // A window closed meanwhile abandons the adding: then nothing follows it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended || !window.Adding(); }, 60000)) << "the adding ended";
}

bool TGuiFixture::ConvertAll(TfrmMain& window) {
    IniFile(window.Global().SettingsIniPath()).WriteString("settings", "OutPutDir", OutDir().string());
    window.edDirectory->setText(QString::fromStdString(OutDir().string()));
    window.Progress()->ckShutDown->setChecked(false);
    window.btnStartClick();
    // True says only that the batch ended: a file that failed does not make it false.
    return QTest::qWaitFor([&] { return !window.Converting(); }, 60000);
}

double MeanGreyDistance(const testsupport::TPicture& picture, const testsupport::TPicture& source, QRect part) {
    auto image = [](const testsupport::TPicture& p) {
        // The image is a view of p.rgb, not a copy. The row length is passed because QImage
        // otherwise expects rows padded to four bytes: 62 pixels take 186 bytes here, not 188.
        return QImage(p.rgb.data(), p.width, p.height, p.width * 3, QImage::Format_RGB888);
    };
    const QImage a = image(picture);
    // The aspect ratio is ignored so that both images get exactly the same size and the loop can
    // index them alike.
    const QImage b = image(source).copy(part.isEmpty() ? QRect(0, 0, source.width, source.height) : part)
                         .scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (double(a.width()) * a.height());
}

testsupport::TPicture PictureOf(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    testsupport::TPicture p;
    p.width = rgb.width();
    p.height = rgb.height();
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    // Copied row by row, since QImage may pad its rows while p.rgb has none.
    for (int y = 0; y < p.height; ++y)
        std::copy(rgb.constScanLine(y), rgb.constScanLine(y) + p.width * 3, p.rgb.data() + std::size_t(y) * p.width * 3);
    return p;
}

double NearestPicture(const QImage& image, const std::string& clip, const std::vector<double>& times) {
    const testsupport::TPicture shown = PictureOf(image);
    // The starting best lies above the largest possible distance, 255. On a tie the earlier entry
    // stays, and an empty list gives -1.
    double nearest = -1, best = 1e9;
    for (const double t : times) {
        // The picture is read half a millisecond early, but t itself is returned: 2.3 is read at
        // 2.2995.
        const double d = MeanGreyDistance(shown, testsupport::readPicture(clip, t - 0.0005));
        if (d < best) {
            best = d;
            nearest = t;
        }
    }
    return nearest;
}

std::int64_t ClickSliderAt(TSeekSlider& slider, std::int64_t time) {
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(slider.PositionOf(SliderValue(time)), slider.height() / 2));
    // Read back from the slider, then rounded down to a whole picture: 2345678 becomes 2300000.
    return SliderTime(slider.value()) / 100000 * 100000;
}

bool ShowsPictureOf(const std::function<QImage()>& picture, const std::string& clip, std::int64_t time) {
    const double t = time / 1e6;
    // Comparing doubles with == works because NearestPicture returns one of the given values
    // unchanged. The picture is fetched anew at each check.
    return QTest::qWaitFor([&] { return NearestPicture(picture(), clip, {t - 0.1, t, t + 0.1}) == t; }, 10000);
}

void WaitOpened(TEditPreview& preview) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !preview.Opening(); }, 20000)) << "the preview's open ended";
}

double MeanGrey(const QImage& image) {
    // A null image counts as black, which also keeps the division below from having no pixels.
    if (image.isNull()) return 0;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) sum += grey.constScanLine(y)[x];
    return sum / (grey.width() * grey.height());
}

}  // namespace kolmo::guitest

int main(int argc, char** argv) {
    // Resources linked in from a static library may not register themselves, so this comes before
    // anything reads them.
    Q_INIT_RESOURCE(gui);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
