// SPDX-License-Identifier: GPL-2.0-or-later
// What the window tests share: a QApplication on the offscreen platform, a
// settings folder of their own, and message boxes that answer as told and
// remember what they said.
#pragma once

#include <QRect>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/profiles/Edition.h"
#include "widgets/Messages.h"
#include "support/MediaMaker.h"

namespace kolmo {
class TEditPreview;
class TfrmMain;
class TSeekSlider;
}

namespace kolmo::testsupport {
struct TPicture;
}

namespace kolmo::guitest {

// Serves events until the preview's file is open (or cannot be): an editing
// dialog opens its file after it is made.
void WaitOpened(TEditPreview& preview);

// The mean grey level of a picture (0..255).
double MeanGrey(const QImage& image);

// How far apart two pictures look: the mean difference of their grey levels
// (0..255) after the part of source (all of it when empty) is brought to the
// size of picture.
double MeanGreyDistance(const testsupport::TPicture& picture, const testsupport::TPicture& source,
                        QRect sourcePart = {});

// A picture of the window (RGB) as the test media reader gives them.
testsupport::TPicture PictureOf(const QImage& image);

// Which of the clip's pictures the image is: the time (seconds) of the
// nearest among those of the given times.
double NearestPicture(const QImage& image, const std::string& clip, const std::vector<double>& times);

// Clicks a position slider where it stands for that time (microseconds)
// and gives the time of the picture on display there (of a clip with ten
// pictures a second).
std::int64_t ClickSliderAt(TSeekSlider& slider, std::int64_t time);
// Waits until the picture is the clip's one of that time (microseconds, ten
// pictures a second) rather than a neighbour's.
bool ShowsPictureOf(const std::function<QImage()>& picture, const std::string& clip, std::int64_t time);

class TRecordedMessages : public TMessages {
public:
    void Information(QWidget*, const QString& caption, const QString& text) override {
        said << caption + "|" + text;
    }
    void Warning(QWidget*, const QString& caption, const QString& text) override { said << caption + "|" + text; }
    void Error(QWidget*, const QString& caption, const QString& text) override { said << caption + "|" + text; }
    bool Question(QWidget*, const QString& caption, const QString& text) override {
        said << caption + "|" + text;
        if (whileAsking) whileAsking();  // the user takes a while to answer
        return answer;
    }
    void Beep() override { ++beeps; }

    QStringList said;
    bool answer = true;
    std::function<void()> whileAsking;
    int beeps = 0;
};

// A fresh settings folder for each test, and the recorded messages installed.
class TGuiFixture {
public:
    TGuiFixture();
    ~TGuiFixture();
    TGlobalObject Global(EditionKind edition = EditionKind::Psp) const;
    // A clip without sound, ten pictures a second.
    std::string Clip(const std::string& name, double seconds = 1.0, int width = 64, int height = 48);
    // 12 s of 160x120 at ten pictures a second with a key frame at 0 and 8 s
    // only: a seek to the key frame before a time lands far from it.
    std::string LongGroupClip(const std::string& name);
    // A phone video: 160x120 stored, shown turned clockwise by rotation;
    // pixelFormat empty: the encoder's first.
    std::string TurnedClip(const std::string& name, int rotation, double seconds = 2.0,
                           const std::string& codec = "mpeg4", const std::string& pixelFormat = "");
    // Converts the window's checked rows with its batch into OutDir(); false
    // when the batch did not end within a minute.
    bool ConvertAll(TfrmMain& window);
    // Adds files as the window's Add does, then serves events until the
    // adding has ended (its rows listed, its messages said).
    static void AddAndWait(TfrmMain& window, const QStringList& files);
    std::filesystem::path OutDir() const { return dir.path() / "out"; }

    testsupport::TempDir dir;
    TRecordedMessages messages;
};

}  // namespace kolmo::guitest
