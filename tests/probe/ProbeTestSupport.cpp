// SPDX-License-Identifier: GPL-2.0-or-later
#include "ProbeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "services/FFmpegLoader.h"

namespace kolmo::probetest {

namespace {

// The probe refuses to work before its libraries are loaded; the libraries'
// own chatter goes to the logger, which drops it unless a test listens.
class ProbeLibraries : public ::testing::Environment {
public:
    // GoogleTest calls this once, before the first test, and runs no test when the assertion
    // fails. The log callback is installed after the libraries have been loaded.
    void SetUp() override {
        ASSERT_TRUE(FFLoader().LoadLibraries(ConverterLibraries)) << FFLoader().GetLastErrMsg();
        TFFLogger::Logger().InstallLibraryCallback();
    }
};

// Registers the environment during static initialisation, before the tests start. GoogleTest takes
// ownership of the object, so nothing here may delete it.
const auto* const kProbeLibraries = ::testing::AddGlobalTestEnvironment(new ProbeLibraries);

}  // namespace

// The old level and delivery mode are read in the initialiser list, before the body overwrites
// them. An earlier handler is not saved: the destructor leaves none installed.
LogCapture::LogCapture()
    : previous_(TFFLogger::Logger().LogLevel()),
      previousInMainThread_(TFFLogger::Logger().TriggerEventInMainThread()) {
    TFFLogger& logger = TFFLogger::Logger();
    logger.SetLogLevel(llDebug);
    // Messages are handled on the thread that logs them. Queued for the main thread, they could
    // not arrive while a test blocks that thread in WaitForText.
    logger.SetTriggerEventInMainThread(false);
    logger.SetOnLog([this](const TLogInfo& info) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            messages_.push_back(info);
        }
        // Notified after the lock is released, so a woken waiter can take it at once.
        arrived_.notify_all();
    });
}

LogCapture::~LogCapture() {
    // The handler holds this object's address, so it goes first, before the settings and the
    // members it writes to.
    TFFLogger::Logger().SetOnLog(nullptr);
    TFFLogger::Logger().SetLogLevel(previous_);
    TFFLogger::Logger().SetTriggerEventInMainThread(previousInMainThread_);
}

int LogCapture::Count(const std::string& text, int level) const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(std::count_if(messages_.begin(), messages_.end(), [&](const TLogInfo& m) {
        return m.Msg == text && (level < 0 || m.LogLevel == level);
    }));
}

int LogCapture::Total() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(messages_.size());
}

bool LogCapture::WaitForText(const std::string& part, int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate is tested before the first sleep, so a message that came before the call
    // counts too, unless Clear has dropped it.
    return arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(messages_.begin(), messages_.end(),
                           [&](const TLogInfo& m) { return m.Msg.find(part) != std::string::npos; });
    });
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    messages_.clear();
}

testsupport::ClipSpec VideoAudioClip() { return {}; }

testsupport::ClipSpec VideoOnlyClip(int width, int height, AVRational rate, const char* codec) {
    testsupport::ClipSpec clip;
    clip.audio = false;
    clip.width = width;
    clip.height = height;
    clip.frameRate = rate;
    clip.videoCodec = codec;
    return clip;
}

testsupport::ClipSpec AudioOnlyClip(const char* codec, int sampleRate, int channels) {
    testsupport::ClipSpec clip;
    clip.video = false;
    clip.audioCodec = codec;
    clip.sampleRate = sampleRate;
    clip.channels = channels;
    return clip;
}

testsupport::ClipSpec TwoProgramClip() {
    testsupport::ClipSpec clip;
    clip.container = "mpegts";
    clip.programs = 2;
    clip.audioCodec = "mp2";
    clip.startOffsetSeconds = 1.4;
    return clip;
}

std::string MakeClip(const testsupport::TempDir& dir, const std::string& name,
                     const testsupport::ClipSpec& clip) {
    const auto path = dir.file(name);
    testsupport::makeClip(path, clip);
    return path.string();
}

// Text that ends in a line break yields a last empty line: "a\r\nb\r\n" gives "a", "b" and "".
// Empty text gives one empty line.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Any CR or LF still inside the piece is unpaired. The check does not stop the loop, so
        // each bad line is reported.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line break in: " << line;
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        // This may equal the text's size after a final break; substr accepts that position and
        // returns an empty string.
        start = end + 2;
    }
    return lines;
}

}  // namespace kolmo::probetest
