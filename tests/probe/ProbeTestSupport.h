// SPDX-License-Identifier: GPL-2.0-or-later
// What the probe tests share: the libraries loaded once for the whole run,
// a recorder of the logger's messages, and the probe's text split in lines.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "services/FFmpegLogger.h"
#include "support/MediaMaker.h"

namespace kolmo::probetest {

// Collects every message that reaches the process-wide logger while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // How many messages equal text exactly (at the level, when given).
    int Count(const std::string& text, int level = -1) const;
    int Total() const;
    void Clear();
    // Waits until a message containing part has arrived; false after timeoutMs.
    bool WaitForText(const std::string& part, int timeoutMs = 20000);

private:
    TLogLevel previous_;
    bool previousInMainThread_;
    mutable std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<TLogInfo> messages_;
};

// Tiny clips the tests share; one second unless the caller changes it.
// mpeg4 160x120 at 25 fps with AAC stereo 44.1 kHz (the maker's defaults).
testsupport::ClipSpec VideoAudioClip();
testsupport::ClipSpec VideoOnlyClip(int width = 160, int height = 120, AVRational rate = {25, 1},
                                    const char* codec = "mpeg4");
testsupport::ClipSpec AudioOnlyClip(const char* codec, int sampleRate = 44100, int channels = 2);
// MPEG-TS with two programs, each with an mpeg4 and an mp2 stream; every
// stream starts at 1.4 s.
testsupport::ClipSpec TwoProgramClip();

// Writes the clip into dir under name and returns the path as text.
std::string MakeClip(const testsupport::TempDir& dir, const std::string& name,
                     const testsupport::ClipSpec& clip);

// The lines of a CR LF separated text. Fails the test when a line break is
// not a CR LF pair.
std::vector<std::string> SplitCrLf(const std::string& text);

}  // namespace kolmo::probetest
