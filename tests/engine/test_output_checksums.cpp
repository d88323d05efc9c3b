// SPDX-License-Identifier: GPL-2.0-or-later
// Conversions whose encoders are deterministic give the same bytes on every
// run: the MD5 of each output file is pinned, so a change inside the engine
// that alters what it writes shows up here. The sums belong to the media
// libraries of Debian 12 (FFmpeg 5.1); other library builds write other bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "EngineRunner.h"
#include "support/MediaMaker.h"

extern "C" {
#include <libavutil/md5.h>
}

using namespace kolmo;
using namespace kolmo::testing;
using namespace kolmo::testsupport;

namespace {

std::string fileMd5(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint8_t digest[16];
    av_md5_sum(digest, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : digest) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

struct ChecksumCase {
    const char* file;
    OptionList options;
    const char* md5;
};

}  // namespace

TEST(OutputChecksums, DeterministicEncodersWriteTheSameBytes) {
    TempDir dir;
    const auto src = dir.file("src.mp4");
    ClipSpec clip;  // mpeg4 + aac, 160x120, 1 s
    clip.audioCodec = "mp2";
    makeClip(src, clip);
    const auto tone = dir.file("tone.mkv");
    ClipSpec toneClip;
    toneClip.videoCodec = "mjpeg";
    toneClip.audioCodec = "pcm_s16le";
    toneClip.durationSeconds = 0.6;
    makeClip(tone, toneClip);

    struct Source {
        const std::filesystem::path* path;
        ChecksumCase c;
    };
    const Source cases[] = {
        {&src, {"mpeg4.avi", {{"vcodec", "mpeg4"}, {"an", "1"}}, "00c74821bb839cda1f6a85c765a8e16d"}},
        {&src, {"mpeg4-scaled.avi", {{"vcodec", "mpeg4"}, {"s", "96x72"}, {"r", "15"}, {"acodec", "mp2"}}, "fded8c30944be996ae172b159c81fe7b"}},
        {&src, {"mpeg2.mpg", {{"vcodec", "mpeg2video"}, {"acodec", "mp2"}}, "fe9847c1ea4242b8fe150ebccebda6bf"}},
        {&src, {"mpeg2-crop.mpg", {{"vcodec", "mpeg2video"}, {"croptop", "8"}, {"cropbottom", "8"}, {"an", "1"}}, "f1630980b5e77857c2a3927761dda777"}},
        {&src, {"mjpeg.avi", {{"vcodec", "mjpeg"}, {"an", "1"}}, "0b9940a4e25f4933d2b04988a1ef1b92"}},
        {&tone, {"mjpeg-pad.avi", {{"vcodec", "mjpeg"}, {"vf", "pad=176:128:8:4"}, {"acodec", "pcm_s16le"}}, "748bcb134bcc3d3823cfcce48e0d6188"}},
    };
    for (const Source& s : cases) {
        const auto out = dir.file(s.c.file);
        // Slice-threaded encoders write other bytes for other thread counts.
        OptionList options = s.c.options;
        options.push_back({"threads", "1"});
        const EngineResult r = ConvertWithEngine(*s.path, {}, out, options);
        ASSERT_TRUE(r.finished) << s.c.file << ": " << r.message;
        EXPECT_EQ(fileMd5(out), s.c.md5) << s.c.file;
    }
}

// The scaler works on threads of its own when the run's codecs may: the
// pictures it gives must be the same as on one thread, to the byte.
TEST(OutputChecksums, ScalingOnThreadsGivesTheSamePictures) {
    TempDir dir;
    const auto src = dir.file("src.mp4");
    ClipSpec clip;
    clip.width = 640;
    clip.height = 360;
    clip.durationSeconds = 0.4;
    clip.audio = false;
    makeClip(src, clip);
    std::string sums[2];
    const char* threads[] = {"1", "0"};
    for (int i = 0; i < 2; ++i) {
        const auto out = dir.file(std::string("scaled-") + threads[i] + ".yuv");
        const EngineResult r = ConvertWithEngine(
            src, {}, out, {{"s", "352x288"}, {"vcodec", "rawvideo"}, {"f", "rawvideo"}, {"threads", threads[i]}});
        ASSERT_TRUE(r.finished) << r.message;
        sums[i] = fileMd5(out);
    }
    EXPECT_EQ(sums[0], sums[1]);
}
