// SPDX-License-Identifier: GPL-2.0-or-later
// Handing things to the desktop: a handler that fails or is missing is told
// to the user, with what was to be opened ready to copy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <optional>

#include "support/MediaMaker.h"
#include "widgets/DesktopOpener.h"

using namespace kolmo;
using namespace kolmo::testsupport;

namespace {

// What the opener reported within a few seconds of opening url.
std::optional<QString> failureOf(const QString& launcher, const QUrl& url) {
    // The launcher's path is passed in, so a test can put a small script or a missing file in the
    // place of the desktop's own handler.
    TDesktopOpener opener(nullptr, launcher);
    std::optional<QString> reason;
    bool done = false;
    // Connected before Open, so that a failure reported during the call itself is caught as well.
    QObject::connect(&opener, &TDesktopOpener::failed, [&](const QUrl& what, const QString& why) {
        EXPECT_EQ(what, url);
        reason = why;
        done = true;
    });
    opener.Open(url);
    // A failure ends the wait as soon as its signal arrives, whereas a launcher that works costs
    // the full three seconds and leaves the result empty.
    QElapsedTimer clock;
    clock.start();
    // A launcher that succeeds reports nothing: wait for its end instead.
    while (!done && clock.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return reason;
}

std::string script(const TempDir& dir, const std::string& name, int status) {
    const auto path = dir.file(name);
    // The stream is a temporary, so the script is written out and closed before anything tries to
    // run it.
    std::ofstream(path) << "#!/bin/sh\nexit " << status << "\n";
    // A new file has no execute permission, and without it the launcher could not be started at
    // all.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

}  // namespace

TEST(DesktopOpener, AHandlerThatFailsOrIsMissingIsTold) {
    TempDir dir;
    const QUrl folder = QUrl::fromLocalFile("/tmp/some folder");
    // The script exits with 3, and that number has to reach the user in the reason.
    const auto failing = failureOf(QString::fromStdString(script(dir, "fails", 3)), folder);
    ASSERT_TRUE(failing.has_value());
    EXPECT_TRUE(failing->contains("status 3")) << failing->toStdString();
    // Never created, so the start itself fails and there is no exit status to report.
    const auto missing = failureOf(QString::fromStdString(dir.file("no-such-launcher").string()), folder);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->contains("missing")) << missing->toStdString();
    EXPECT_FALSE(failureOf(QString::fromStdString(script(dir, "works", 0)), QUrl("https://example.org/")).has_value());
}

TEST(DesktopOpener, TheMessageOffersThePathToCopy) {
    QWidget window;
    ShowNothingOpened(&window, QUrl::fromLocalFile("/home/me/videoconverter"), "no program on this desktop opens it");
    // ShowNothingOpened returns while its box is still open, so the box is found by object name
    // among the window's children.
    auto* box = window.findChild<QMessageBox*>("NothingOpened");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains("/home/me/videoconverter")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("no program on this desktop opens it"));
    auto* copy = box->findChild<QPushButton*>("btnCopy");
    ASSERT_NE(copy, nullptr);
    copy->click();
    // The clipboard gets the bare path, not the file URL that was passed in.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/home/me/videoconverter");
}

int main(int argc, char** argv) {
    // Has to precede the QApplication, which picks its platform plugin on construction. The
    // offscreen one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
