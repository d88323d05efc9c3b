// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>

#include "GuiTestSupport.h"
#include "dialogs/TfrmAbout.h"
#include "gui/shell/TfrmCover.h"
#include "gui/window/TfrmMain.h"

using namespace kolmo;
using namespace kolmo::guitest;

namespace {
// Checks what the about box shows and which links it passes on, and how the cover window finds its
// picture and its size. The about box gets a function that records addresses instead of opening
// them. The cover test adds its files one at a time, so the order of its steps matters.
class AboutAndSplash : public ::testing::Test, public TGuiFixture {};
}  // namespace

TEST_F(AboutAndSplash, TheAboutBoxNamesTheProgramItsPageAndItsLibraries) {
    TGlobalObject global = Global();
    QStringList opened;
    const auto open = [&](const QUrl& url) { opened << url.toString(); };
    TfrmAbout plain(global, open, nullptr);
    EXPECT_EQ(plain.windowTitle(), "About");
    EXPECT_EQ(plain.lblProduct->text(), "Kolmo PSP Video Converter");
    EXPECT_EQ(plain.lblVersion->text(), "Version ver 1.50");
    EXPECT_TRUE(plain.lblLink->isHidden()) << "no product page in this build";
    for (const char* library : {"libavcodec ", "libavformat ", "libswscale ", "Qt 6.", "SDL 2."})
        EXPECT_TRUE(plain.lblLibraries->text().contains(library)) << library;

    // Set after the first box was made, so the second one shows the difference the address makes.
    global.SetProductPageUrl("https://example.org/kolmo");
    TfrmAbout linked(global, open, nullptr);
    EXPECT_FALSE(linked.lblLink->isHidden());
    emit linked.lblLink->linkActivated("https://example.org/kolmo");
    // Both signals are emitted as a click would do, yet only the web page may reach the recorder.
    emit linked.lblLink->linkActivated("file:///etc/passwd");
    EXPECT_EQ(opened, QStringList{"https://example.org/kolmo"});
}

TEST_F(AboutAndSplash, TheCoverPictureOfTheDataFolder) {
    const QString data = QString::fromStdString((dir.path() / "data").string());
    // QFile::copy creates no folders, so the skin folder must exist first.
    QDir().mkpath(data + "/skin");
    const auto put = [&](const char* name) {
        QFile::copy(":/icons/app.svg", data + "/skin/" + name);  // any picture will do
    };
    EXPECT_EQ(TfrmCover::CoverPicture(data), "");
    put("pspvideocover.svg");
    EXPECT_EQ(TfrmCover::CoverPicture(data), data + "/skin/pspvideocover.svg");
    // The first picture is still there, so this tests precedence and not mere presence.
    put("videocover.svg");
    EXPECT_EQ(TfrmCover::CoverPicture(data), data + "/skin/videocover.svg") << "the general picture wins";

    QWidget mainWindow;
    TfrmCover cover("Kolmo PSP Video Converter", " 3.300 ", data, &mainWindow);
    EXPECT_TRUE(cover.HasPicture());
    EXPECT_EQ(cover.size(), QSize(24, 24)) << "the window takes the picture's size";
    // This folder does not exist, so the cover has no picture and falls back to its fixed size.
    TfrmCover painted("Kolmo PSP Video Converter", " 3.300 ", data + "/none", &mainWindow);
    EXPECT_FALSE(painted.HasPicture());
    EXPECT_EQ(painted.size(), QSize(440, 240));
}
