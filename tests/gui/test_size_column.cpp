// SPDX-License-Identifier: GPL-2.0-or-later
// The list's Size column against what the batch then writes: measured with
// the real encoders, it comes within 15 % on simple, busy and silent files,
// in a bit-rate profile and in a constant-quality one; it follows a trim at
// once and a size to fit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <map>

#include "GuiTestSupport.h"
#include "app/settings/IniFile.h"
#include "dialogs/EditPreview.h"
#include "dialogs/TfrmTrim.h"
#include "gui/window/FileList.h"
#include "gui/window/ProfileChooser.h"
#include "gui/window/TfrmMain.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace kolmo::guitest;
namespace fs = std::filesystem;

namespace {

class SizeColumn : public ::testing::Test, public TGuiFixture {
protected:
    void SetUp() override {
        window = std::make_unique<TfrmMain>(Global());
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override { window.reset(); }

    std::string clip(const std::string& name, testsupport::ClipSpec::Pattern pattern, double seconds,
                     bool audio = true) {
        testsupport::ClipSpec spec;
        spec.width = 320;
        spec.height = 240;
        spec.durationSeconds = seconds;
        spec.pattern = pattern;
        spec.audio = audio;
        const fs::path path = dir.file(name);
        testsupport::makeClip(path, spec);
        return path.string();
    }
    bool measured() {
        return QTest::qWaitFor([&] { return !window->MeasuringSizes(); }, 120000);
    }
    // The Size cell in bytes ("905.2 kB", "4.2 MB"); -1 for "varies".
    static double shownBytes(const TFileRow& row) {
        const QStringList parts = row.text(colSize).split(' ');
        if (parts.size() != 2) return -1;
        return parts[0].toDouble() * (parts[1] == "MB" ? 1e6 : 1e3);
    }
    // Each row's shown size, then what the batch wrote for it, by source name.
    std::map<std::string, std::pair<double, double>> shownAndWritten() {
        std::map<std::string, std::pair<double, double>> sizes;
        for (int i = 0; i < window->lvFiles->RowCount(); ++i) {
            const TFileRow& row = *window->lvFiles->Row(i);
            sizes[fs::path(row.Record.SourceFile).stem().string()].first = shownBytes(row);
        }
        EXPECT_TRUE(ConvertAll(*window));
        for (const auto& e : fs::directory_iterator(OutDir())) {
            const std::string stem = e.path().stem().string();
            sizes[stem.substr(0, stem.find("_("))].second = static_cast<double>(fs::file_size(e.path()));
        }
        return sizes;
    }

    std::unique_ptr<TfrmMain> window;
};

using Pattern = testsupport::ClipSpec::Pattern;

}  // namespace

// The profile's 768 kbit/s would say the same for all three; the encoder
// spends a fraction of it on the flat picture and all of it on noise.
TEST_F(SizeColumn, MeasuredSizesComeWithinFifteenPercentOfTheOutput) {
    for (const int code : {1, 402}) {  // PSP MPEG-4; H.265 1080p at constant quality
        SCOPED_TRACE(code);
        window.reset();
        fs::remove_all(OutDir());
        IniFile settings(Global().SettingsIniPath());
        settings.WriteInteger("settings", "FormatCode", code);
        settings.WriteString("formatInfo402", "paraQuality", "28");
        window = std::make_unique<TfrmMain>(Global());
        window->show();
        ASSERT_EQ(window->chooser->CurrentCode(), code);
        AddAndWait(*window, {QString::fromStdString(clip("gradient.mp4", Pattern::Gradient, 16)),
                          QString::fromStdString(clip("noise.mp4", Pattern::Noise, 6)),
                          QString::fromStdString(clip("silent.mp4", Pattern::Flat, 20, false))});
        ASSERT_TRUE(measured());
        for (const auto& [name, sizes] : shownAndWritten()) {
            const auto [shown, written] = sizes;
            EXPECT_GT(written, 0) << name;
            EXPECT_NEAR(shown, written, 0.15 * written) << name << ": listed " << shown << ", written " << written;
        }
    }
}

// A trim shows its size at once, from the rate measured for the whole file;
// a size to fit shows that size.
TEST_F(SizeColumn, FollowsATrimAndASizeToFit) {
    AddAndWait(*window, {QString::fromStdString(clip("gradient.mp4", Pattern::Gradient, 16))});
    ASSERT_TRUE(measured());
    TFileRow& row = *window->lvFiles->Row(0);
    window->lvFiles->setCurrentItem(&row);
    const double whole = shownBytes(row);
    ASSERT_GT(whole, 0);

    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TfrmTrim*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        WaitOpened(*dialog->preview);
        dialog->SetStart(4000000);
        dialog->SetEnd(8000000);
        dialog->btnOk->click();
    });
    window->TrimClick();  // returns with the dialog open; its answer comes through its signal
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 10000));
    EXPECT_NEAR(shownBytes(row), whole / 4, whole * 0.02) << "4 s of 16, before any new measure";
    ASSERT_TRUE(measured());
    EXPECT_NEAR(shownBytes(row), whole / 4, whole * 0.04) << "measured again over the trimmed span";

    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->setDoubleValue(2.5);
        dialog->accept();
    });
    window->FitSizeClick();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 10000));
    EXPECT_EQ(row.text(colSize), "2.5 MB");
}
