// SPDX-License-Identifier: GPL-2.0-or-later
// Test media: makes tiny deterministic clips at run time and reads files back.
//
//   TempDir dir;
//   ClipSpec clip;                        // MP4-ready defaults: mpeg4 + aac, 160x120, 1 s
//   clip.durationSeconds = 2.0;
//   makeClip(dir.file("in.mp4"), clip);
//   ClipInfo info = readClip(dir.file("in.mp4"));
//   info.firstStream(AVMEDIA_TYPE_VIDEO)->decodedFrames  // == 50
//
// Video is an RGB gradient with a white vertical bar that moves 4 pixels per
// frame; audio is a 440 Hz sine at a quarter of full scale. Both are the same on
// every run, so tests can compare numbers exactly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
}

namespace kolmo::testsupport {

// A unique folder under $TMPDIR (or /tmp), removed with its contents when the
// object goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() / name; the file is not created.
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// What makeClip writes. The defaults make a 1 s 160x120 mpeg4 + aac clip whose
// container is guessed from the file name.
struct ClipSpec {
    // Muxer name ("mp4", "matroska", "mpegts", "asf" ...); empty: guessed from
    // the output file name's extension.
    std::string container;

    // Video.
    bool video = true;
    // Encoder name. h263 takes only 128x96, 176x144, 352x288 ...; flv in FLV,
    // wmv2 in ASF; mjpeg gets yuvj420p (its first format).
    std::string videoCodec = "mpeg4";
    int width = 160;
    int height = 120;
    // The pixels' shape, written in the stream and its container: 64:45 on
    // 720x576 is a picture shown 16:9.
    AVRational sampleAspect{1, 1};
    AVRational frameRate{25, 1};
    std::string pixelFormat;  // empty: the encoder's first supported format
    int gopSize = 12;
    int64_t videoBitrate = 0;  // bits/s; 0: the encoder's default
    // Clockwise degrees a player turns the picture by (phone videos), written
    // as the video stream's display matrix; 0: none.
    int rotation = 0;
    // Instead of the gradient and bar: four flat colours, one per quadrant of
    // the stored picture (kQuadrantColours: top left, top right, bottom left,
    // bottom right), for tests that follow which part of a picture was kept.
    bool quadrants = false;
    // Instead of the gradient and bar: fresh noise in every picture (a busy
    // picture that costs an encoder many bits), or one flat grey (few bits).
    enum class Pattern { Gradient, Noise, Flat } pattern = Pattern::Gradient;

    // Audio.
    bool audio = true;
    std::string audioCodec = "aac";  // encoder name
    int sampleRate = 44100;
    int channels = 2;          // 1 to 8, default layouts (mono, stereo ... 6: 5.1)
    // Several audio tracks (per program): one per language given ("eng",
    // "fre" ...), stored as the stream's "language" tag. Track k (from 0)
    // plays its tone at k + 1 times the frequency (440, 880, 1320 Hz ...),
    // so a reader can tell which one a conversion took. Empty: one track
    // without a language.
    std::vector<std::string> audioLanguages;
    int64_t audioBitrate = 0;  // bits/s; 0: the encoder's default

    // Length of the clip: video frames cover [start, start + duration), audio
    // ends at the same time.
    double durationSeconds = 1.0;

    // Every timestamp is shifted by this amount, so the container's start time
    // and the first video frame read back as this value (e.g. 1.4 s). Honoured
    // exactly by MPEG-TS, MP4/MOV/3GP (through an edit list), Matroska, FLV and
    // ASF. MPEG-PS honours offsets from 0.6 s on: its muxer keeps the first
    // decoding time at 0.5 s or later, so smaller offsets read back as about
    // 0.5 s. AVI cannot carry one (frames count from zero): it reads back as 0.
    // At offset 0, containers that cannot store negative timestamps (MPEG-TS,
    // MPEG-PS, FLV, ASF, AVI) start one or two frames late when the video
    // encoder reorders frames (mpeg2video: 0.04 s, libx264 B-frames: 0.08 s at
    // 25 fps); mpeg4 (the default) does not.
    double startOffsetSeconds = 0.0;

    // Audio starts this much after the video (negative: video starts after the
    // audio). The later stream still ends at start + duration.
    //
    // Audio timestamps count from the first packet the encoder gives: its
    // priming samples (aac 1024, mp2 481, mp3 1105, ac3 256, wmav2 2048) are
    // the stream's first samples rather than sitting before zero, so the first
    // audio timestamp is exactly the audio start in every container, and the
    // tone is that much shorter so the stream still ends at start + duration
    // (rounded up to the encoder's frame). PCM holds exactly duration * rate
    // samples.
    double audioDelaySeconds = 0.0;

    // Video frame indices (0-based, in the constant frame-rate grid) that are
    // not written, leaving timestamp gaps: skipping 10 and 11 makes frame 12
    // follow frame 9 three frame intervals later.
    std::vector<int> skipFrames;

    // MPEG-TS only: number of programs. With more than one, program k (ids
    // 1, 2, ...) gets its own video stream and, when audio is on, its own audio
    // stream.
    int programs = 1;

    // Text subtitles: encoder name ("ass", "subrip", "mov_text", "webvtt");
    // empty: none. Two cues, "First line" over the first half of the clip and
    // "Second line" over the second.
    std::string subtitleCodec;

    // Container tags, e.g. {"title", "Test clip"}.
    std::map<std::string, std::string> metadata;

    // Extra options for the video encoder, the audio encoder and the muxer
    // (e.g. {"preset", "ultrafast"} for libx264, {"bf", "2"}).
    std::map<std::string, std::string> videoOptions;
    std::map<std::string, std::string> audioOptions;
    std::map<std::string, std::string> muxerOptions;
};

// One subtitle of a SubRip file: shown from start to end (seconds).
struct SubtitleCue {
    double start = 0;
    double end = 0;
    std::string text;
};
// Writes a SubRip (.srt) file with the cues, as subtitle sites serve them.
void writeSrt(const std::filesystem::path& path, const std::vector<SubtitleCue>& cues);

// The quadrant colours, {r, g, b}: red, green, blue, white.
inline constexpr uint8_t kQuadrantColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Writes the clip described by clip to path (overwriting it). Throws
// std::runtime_error naming the step and the library's error on any failure;
// then no file is left at path.
void makeClip(const std::filesystem::path& path, const ClipSpec& clip);

// One stream as the demuxer and the decoders see it.
struct StreamInfo {
    int index = -1;
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::string codecName;  // codec id name: "mpeg4", "h264", "aac" ...
    // The codec's profile and level as the demuxer and decoder found them
    // (FF_PROFILE_* and level numbers; FF_PROFILE_UNKNOWN, FF_LEVEL_UNKNOWN
    // when not known), and its extradata (for H.264 see H264Headers.h).
    int profile = -99;
    int level = -99;
    std::vector<uint8_t> extradata;

    // Video.
    int width = 0;
    int height = 0;
    std::string pixelFormat;         // e.g. "yuv420p"; empty when unknown
    AVRational avgFrameRate{0, 1};   // AVStream::avg_frame_rate
    AVRational realFrameRate{0, 1};  // AVStream::r_frame_rate
    // The pixels' shape as the container states it, and as the first
    // decoded picture carries it (0/1: not stated). A player takes the
    // container's when it states one.
    AVRational streamSampleAspect{0, 1};
    AVRational frameSampleAspect{0, 1};
    // Width over height as a player shows the pictures.
    double shownAspect() const;

    // Audio.
    int sampleRate = 0;
    int channels = 0;
    std::string sampleFormat;  // e.g. "fltp"
    std::string channelLayout;  // e.g. "stereo", "5.1(side)"; the decoder's when it knows more
    // The tone of the first channel, from its sign changes over the decoded
    // samples (Hz); 0 when nothing was decoded.
    double toneHz = 0;

    AVRational timeBase{0, 1};
    // The stream's start and length in seconds: from the stream when the
    // demuxer knows them, else from the packets (lowest pts; last pts +
    // duration minus the start). NaN when there are no packets.
    double startSeconds = 0.0;
    double durationSeconds = 0.0;
    int64_t packets = 0;  // packets read from the file

    // Decoding every packet (decoders flushed at the end).
    bool decoded = false;        // a decoder was found and opened
    int64_t decodedFrames = 0;   // video frames, or audio frames
    int64_t decodedBFrames = 0;  // video frames the decoder calls B-frames
    int64_t decodedSamples = 0;  // audio samples per channel
    int decodeErrors = 0;        // packets or frames the decoder refused
    // Best-effort timestamps of the decoded frames in seconds, in output
    // order (shows gaps, audio delay, start offsets).
    std::vector<double> frameTimes;

    std::map<std::string, std::string> metadata;
};

struct ProgramInfo {
    int id = 0;
    std::vector<int> streamIndices;
};

struct ClipInfo {
    std::string formatName;   // demuxer name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    int64_t durationUs = 0;   // AVFormatContext::duration; AV_NOPTS_VALUE if unknown
    int64_t startTimeUs = 0;  // AVFormatContext::start_time; AV_NOPTS_VALUE if unknown
    int64_t bitRate = 0;
    std::map<std::string, std::string> metadata;
    std::vector<StreamInfo> streams;
    std::vector<ProgramInfo> programs;

    double durationSeconds() const;
    double startSeconds() const;
    // The first stream of the type, nullptr when there is none.
    const StreamInfo* firstStream(AVMediaType type) const;
    int countStreams(AVMediaType type) const;
    // Human-readable: one line for the container, then one line per stream.
    std::string summary() const;
};

// Opens path, reads every packet and decodes it. Throws std::runtime_error when
// the file cannot be opened or its streams cannot be found.
ClipInfo readClip(const std::filesystem::path& path);

}  // namespace kolmo::testsupport
