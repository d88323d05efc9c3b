// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options/OptionBuilder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/settings/AppText.h"
#include "app/devices/DeviceEncoding.h"
#include "app/options/EncoderSpeed.h"
#include "app/options/FitSize.h"
#include "app/options/FrameChoice.h"
#include "app/profiles/ProfileChoices.h"
#include "app/options/QualityScale.h"
#include "app/options/TrackChoice.h"
#include "app/batch/TrimmedLength.h"
#include "app/options/ValueRanges.h"
#include "app/options/ZoomGeometry.h"

namespace kolmo {

namespace {

bool isOneOf(const std::string& value, std::initializer_list<const char*> names, bool caseBlind) {
    for (const char* n : names)
        if (caseBlind ? SameText(value, n) : value == n) return true;
    return false;
}

void applyTarget(const TProfileChoices& choices, TOutputOptions& out) {
    const TDiscTarget* disc = DiscTargetOf(choices);
    if (!disc) return;
    out.TargetType = disc->Type;
    out.TargetNorm = disc->Norm;
    const TRatio shown = DiscDisplay(*disc, choices);
    out.FrameAspectRatio = std::to_string(shown.Num) + ":" + std::to_string(shown.Den);
}

// Sample rate and bit rate, the same for audio and video profiles.
void applyAudioRates(const TProfileChoices& choices, TOutputOptions& out) {
    const std::string rate = choices.Para("paraSampleRate", "44100");
    if (rate != kAsSource)
        if (auto v = ParseInteger(rate); v && *v > 0) out.AudioSampleRate = *v;
    const std::string bitrate = choices.Para("paraAudioBitRate", "128");
    if (bitrate != kAsSource && !Trim(bitrate).empty())
        if (auto v = ParseNumber(bitrate)) {
            const double bits = std::trunc(*v * 1000);
            if (bits > 0 && bits < 2147483648.0) out.AudioBitrate = static_cast<int>(bits);
        }
}

void applyVolume(const TProfileChoices& choices, TOutputOptions& out) {
    const std::string volume = choices.Para("paraVolume", "3");
    if (volume != "256") out.AudioVolume = RequireInteger(volume);
}

// The channel choice: the file's own, else the profile's.
std::string channelChoice(const TlvFilesRecord& job, const TProfileChoices& choices) {
    return job.Channels.empty() ? choices.Para("paraChannel", "2") : job.Channels;
}

// Encoders that carry more than two channels.
bool carriesSurround(const std::string& audioCodec) {
    return isOneOf(audioCodec, {"aac", "libfaac", "ac3", "libopus", "libvorbis", "vorbis", "flac", "libflac",
                                "pcm_s16le"},
                   false);
}

// "as source" keeps a surround source's channels (and their layout) where
// the profile's encoder carries them; devices and the other encoders get
// stereo.
void keepSourceChannels(const TProfileChoices& choices, const TlvFilesRecord& job, const TSourceFacts& source,
                        TOutputOptions& out) {
    int channels = source.AudioChannels;
    for (const TTrackInfo& t : source.Tracks)
        if (job.AudioTrack > 0 && t.Type == TTrackInfo::Audio && t.Number == job.AudioTrack) channels = t.Channels;
    if (channels > 2 && (!carriesSurround(out.AudioCodec) || !choices.Definition("DeviceName", "").empty()))
        out.AudioChannels = 2;
}

void buildAudioProfile(const TlvFilesRecord& job, const TProfileChoices& choices, const TSourceFacts& source,
                       TOutputOptions& out, TInputOptions& in) {
    out.AudioCodec = choices.Para("paraAudioEncoder", "libfaac");
    const std::string channels = channelChoice(job, choices);
    if (channels != kAsSource) {
        if (auto v = ParseInteger(channels); v && *v > 0) out.AudioChannels = *v;
    } else {
        keepSourceChannels(choices, job, source, out);
    }
    applyAudioRates(choices, out);
    applyVolume(choices, out);
    ApplyInputChoices(choices, in);
    out.DisableVideo = true;
    out.DisableSubtitle = true;
}

void applyVideoCodec(const std::string& encoder, const std::string& format, TOutputOptions& out) {
    if (isOneOf(encoder, {"mpeg4", "libxvid", "mpeg1video", "mpeg2video", "msmpeg4", "msmpeg4v1", "msmpeg4v2",
                          "huffyuv", "dvvideo", "rawvideo", "h263p", "h263", "rv10", "rv20", "ljpeg", "mjpeg",
                          "svq1", "zlib", "wmv1", "wmv2"},
                false)) {
        out.VideoCodec = encoder;
        // MPEG-2 means a DVD-style stream, unless the profile already names a
        // target (an SVCD profile stays SVCD).
        if (encoder == "mpeg2video" && out.TargetType == 0) out.TargetType = 3;
    } else if (isOneOf(encoder, {"libx265", "libvpx-vp9", "libsvtav1"}, false)) {
        out.VideoCodec = encoder;
        // Apple's players open HEVC in MP4 only under the "hvc1" tag.
        if (encoder == "libx265") AppendOptionLine(out.ExtOptions, "vtag=hvc1");
    } else if (encoder == "libx264") {
        out.VideoCodec = "libx264";
        const std::string f = LowerCase(format);
        out.VideoPreset = f == "psp" || f == "ipod" || f == "ps3" ? "libx264-" + f : "libx264-mp4";
    }
}

}  // namespace

bool ConvertsPicture(const TProfileChoices& choices) { return !Trim(choices.Para("paraVideoEncoder", "")).empty(); }

bool AsksDefaultSize(const TProfileChoices& choices) {
    if (!ConvertsPicture(choices)) return false;  // sound only: no frame at all
    const std::string text = choices.Para("paraVideoSize", "null");
    if (text == kAsSource) return false;
    const auto x = text.find('x');
    return x == std::string::npos || x < 1 || x + 1 == text.size();
}

namespace {

// NTSC DV is 4:1:1; left alone the encoder would take the source's 4:2:0,
// which only PAL DV uses, and refuse to open.
void applyDvPixelFormat(int W, int H, TOutputOptions& out) {
    if (out.VideoCodec != "dvvideo" || W != 720 || H != 480) return;
    AppendOptionLine(out.ExtOptions, "pix_fmt=yuv411p");
}

// Sets the frame and the zoom's crop, scaling and bars; returns the picture
// the encoder gets (the profile's frame in every zoom mode, the source's own
// when no zoom mode applies), or why no frame can be made.
std::string applyGeometry(const TlvFilesRecord& job, const TProfileChoices& choices, TOutputOptions& out,
                          const TSourceFacts& source, const TAskDefaultSize& askDefaultSize, TH264Picture& encoded) {
    const TFrameChoice frame = ChooseFrame(job, choices, out.VideoCodec, source, askDefaultSize);
    if (!frame.Refusal.empty()) return frame.Refusal;
    for (int* band : {&out.CropTop, &out.CropBottom, &out.CropLeft, &out.CropRight})
        if (*band == -1) *band = 0;
    const TZoomResult zoom = ComputeZoom({source.UprightWidth(), source.UprightHeight(), frame.Width, frame.Height,
                                          TCrop{job.CropTop, job.CropBottom, job.CropLeft, job.CropRight},
                                          frame.Limit ? "full" : job.Zoom},
                                         {source.UprightSampleAspect(), frame.Pixel});
    applyDvPixelFormat(frame.Width, frame.Height, out);
    if (!zoom.FrameSize.empty()) out.FrameSize = zoom.FrameSize;
    if (!zoom.AspectRatio.empty()) out.FrameAspectRatio = zoom.AspectRatio;
    if (zoom.SetsCrop) {
        out.CropTop = zoom.OutputCrop.Top;
        out.CropBottom = zoom.OutputCrop.Bottom;
        out.CropLeft = zoom.OutputCrop.Left;
        out.CropRight = zoom.OutputCrop.Right;
    }
    encoded = zoom.FrameSize.empty() && zoom.Filters.empty()
                  ? TH264Picture{source.UprightWidth(), source.UprightHeight(), source.FrameRate}
                  : TH264Picture{frame.Width, frame.Height, source.FrameRate};
    // A trailing "," would break the chain.
    if (!zoom.Filters.empty())
        out.VideoFilters = out.VideoFilters.empty() ? zoom.Filters : out.VideoFilters + "," + zoom.Filters;
    return {};
}

void applyVideoRates(const TProfileChoices& choices, TOutputOptions& out, const TSourceFacts& source) {
    const std::string bitrate = choices.Para("paraVideoBitRate", "512");
    const auto kbits = ParseInteger(bitrate);
    if (kbits && bitrate != kAsSource) {
        if (*kbits > 0 && *kbits <= 2147483) out.VideoBitrate = *kbits * 1000;
    } else {
        out.VideoBitrate = source.VideoBitRate;
    }
    const std::string rate = choices.Para("paraFrameRate", "29.97");
    if (rate != kAsSource)
        if (auto v = ParseNumber(rate); v && *v > 0) out.FrameRate = rate;
    const std::string format = choices.Format();
    if (isOneOf(format, {"ipod", "3gp", "3g2", "avi", "psp", "mov", "vcd", "flv", "mpegts", "vob"}, true))
        out.FileFormat = format;
    // The PSP container needs one video and one audio stream; a silent film
    // goes into a plain MP4 instead of failing.
    if (SameText(out.FileFormat, "psp") && source.AudioStreams <= 0) out.FileFormat.clear();
}

void applyVideoProfileAudio(const TlvFilesRecord& job, const TProfileChoices& choices, const TSourceFacts& source,
                            TOutputOptions& out) {
    std::string encoder = choices.Para("paraAudioEncoder", "");
    if (encoder == "libamr_nb") encoder = "libopencore_amrnb";
    out.AudioCodec = encoder;
    if (Trim(encoder).empty()) out.DisableAudio = true;
    const std::string channels = channelChoice(job, choices);
    if (channels != kAsSource) {
        if (auto v = ParseInteger(channels)) out.AudioChannels = *v;
    } else {
        keepSourceChannels(choices, job, source, out);
    }
    applyVolume(choices, out);
    applyAudioRates(choices, out);
}

// Encoders without a first pass are held to the rate by their peak rate
// and buffer: one second of it, no more than a disc's players hold (a
// larger buffer lets a short file run over by as much).
void holdOnePass(const TDiscTarget* disc, TOutputOptions& out) {
    if (FitsInTwoPasses(out)) return;
    out.VideoMaxRate = out.VideoBitrate;
    out.VideoBufSize = disc ? std::min(out.VideoBitrate, disc->BufferBits) : out.VideoBitrate;
}

// The sound a sound-only output is fitted with: its rate chosen where its
// encoder takes several, else the fixed rate of its samples.
void describeSound(const TSourceFacts& source, const TOutputOptions& out, TFitRequest& r) {
    const bool samples = out.AudioCodec.rfind("pcm_", 0) == 0;
    r.AudioRateFree = !samples;
    r.MinAudioKbits = LeastAudioKbits(out.AudioCodec);
    r.MaxAudioKbits = HighestAudioKbits(out.AudioCodec);
    const int channels = out.AudioChannels > 0 ? out.AudioChannels : std::max(source.AudioChannels, 2);
    const int rate = out.AudioSampleRate > 0 ? out.AudioSampleRate : 44100;
    if (samples) r.AudioKbits = rate * channels * 16 / 1000.0;
}

// Fit to size sets the rates from the output's length and what it writes
// (sound only when the file has some), before the device's limits are
// measured against them. Returns why the file cannot come down to the size.
std::string applyFitSize(const TlvFilesRecord& job, const TProfileChoices& choices, const TSourceFacts& source,
                         const TH264Picture* encoded, TOutputOptions& out) {
    TFitRequest r;
    r.Megabytes = ChosenFitSize(job, choices);
    if (r.Megabytes <= 0) return {};
    r.LengthUs = OutputLength(job, source);
    const bool sound = !out.DisableAudio && source.AudioStreams > 0;
    r.AudioKbits = sound ? std::max(0, out.AudioBitrate) / 1000.0 : 0;
    const TDiscTarget* disc = DiscTargetOf(choices);
    if (disc) {
        r.ContainerShare = kProgramStreamShare;
        r.ContainerKbits = kProgramStreamPaddingKbits;
    }
    if (encoded) {
        r.Video = true;
        const double rate = ParseNumber(out.FrameRate).value_or(encoded->FrameRate);
        r.MinVideoKbits = LeastVideoKbits(out.VideoCodec, encoded->Width, encoded->Height, rate);
        if (disc && disc->Type == 1) {
            r.FixedVideoKbits = std::max(0, out.VideoBitrate) / 1000;
            r.FixedRateOf = "VCD";
        }
    } else {
        describeSound(source, out, r);
    }
    const TFitPlan plan = PlanFit(r);
    if (plan.VideoKbits > 0) {
        out.VideoBitrate = plan.VideoKbits * 1000;
        holdOnePass(disc, out);
    }
    if (plan.AudioKbits > 0) out.AudioBitrate = static_cast<int>(AudioKbitsAtMost(out.AudioCodec, plan.AudioKbits) * 1000);
    return plan.Refusal;
}

// Encoder speed, and constant quality unless a size is to be fitted; after
// the device's limits, which keep their peak rate and buffer as caps.
void applyQualityAndSpeed(const TlvFilesRecord& job, const TProfileChoices& choices, TOutputOptions& out) {
    if (const auto speed = ParseEncoderSpeed(choices.Para("paraSpeed", ""));
        speed && HasSpeedSettings(out.VideoCodec))
        AppendOptionLine(out.ExtOptions, SpeedOptionLines(out.VideoCodec, *speed));
    if (ChosenFitSize(job, choices) > 0 || !QualityScaleOf(out.VideoCodec)) return;
    const int quality = job.Quality > 0 ? job.Quality : ParseInteger(Trim(choices.Para("paraQuality", ""))).value_or(0);
    if (quality <= 0) return;
    AppendOptionLine(out.ExtOptions, QualityOptionLines(out.VideoCodec, quality));
    out.VideoBitrate = -1;
}

// A number of the choices that is outside what the encoders take (a frame
// rate of a billion, a negative bit rate): the file is not converted.
std::string rangeRefusal(const TProfileChoices& choices, const TOutputOptions& out, bool video) {
    struct Check {
        const char* key;
        const char* what;
        std::string problem;
    };
    const auto text = [&choices](const char* key) { return Trim(choices.Para(key, "")); };
    const auto number = [&text](const char* key) { return ParseNumber(text(key)).has_value(); };
    std::vector<Check> checks{{"paraAudioBitRate", "Audio bit rate", AudioBitRateProblem(text("paraAudioBitRate"), out.AudioCodec)}};
    if (video) {
        checks.push_back({"paraVideoBitRate", "Video bit rate", VideoBitRateProblem(text("paraVideoBitRate"), out.VideoCodec)});
        checks.push_back({"paraFrameRate", "Frame rate", FrameRateProblem(text("paraFrameRate"))});
    }
    for (const Check& c : checks)
        if (number(c.key) && !c.problem.empty()) return std::string(c.what) + " " + text(c.key) + ": " + c.problem + ".";
    return {};
}

}  // namespace

double ChosenFitSize(const TlvFilesRecord& job, const TProfileChoices& choices) {
    if (job.FitSizeMB > 0) return job.FitSizeMB;
    const auto megabytes = ParseNumber(Trim(choices.Para("paraFitSize", "")));
    return megabytes && *megabytes > 0 ? *megabytes : 0;
}

bool FitsInTwoPasses(const TOutputOptions& output) {
    // H.265 and AV1 take their passes only through their own parameters,
    // which the engine does not hand them; VP9 gives its first pass's
    // statistics only without a picture, and not at all at the realtime
    // speeds. The MPEG video encoders' second pass fails to open (and the
    // library then frees memory twice) when the rate is below what their
    // coarsest quantiser gives. All of these aim at the rate in one pass.
    return !output.DisableVideo && output.VideoCodec == "libx264";
}

std::int64_t OutputLength(const TlvFilesRecord& job, const TSourceFacts& source) {
    TlvFilesRecord known = job;
    if (known.LengthUs <= 0) known.LengthUs = std::max<std::int64_t>(source.LengthUs, 0);
    return TrimmedLength(known);
}

bool KeepsSubtitles(const TProfileChoices& choices) {
    const std::string format = LowerCase(choices.Format());
    if (format == "psp" || format == "ipod") return false;
    return isOneOf(choices.FileExt(), {"mp4", "m4v", "mov", "3gp", "3g2", "mkv"}, true);
}

void ApplyInputChoices(const TProfileChoices& choices, TInputOptions& in) {
    if (!ConvertsPicture(choices)) in.ExtOptions = "vn=1";
}

std::string BuildOptions(const TlvFilesRecord& job, const TProfileChoices& choices, TOutputOptions& out,
                         const TSourceFacts& source, TInputOptions& in, const TAskDefaultSize& askDefaultSize) {
    applyTarget(choices, out);
    const std::string encoder = choices.Para("paraVideoEncoder", "");
    const std::vector<TChoosableTrack> tracks = ChoosableTracks(source.Tracks, source.Path);
    if (!ConvertsPicture(choices)) {
        buildAudioProfile(job, choices, source, out, in);
        if (std::string refusal = rangeRefusal(choices, out, false); !refusal.empty()) return refusal;
        if (std::string refusal = applyFitSize(job, choices, source, nullptr, out); !refusal.empty()) return refusal;
        return ApplyTrackChoice(job, tracks, source.Path, false, out);
    }
    applyVideoCodec(encoder, choices.Format(), out);
    applyVideoProfileAudio(job, choices, source, out);
    std::string refusal = rangeRefusal(choices, out, source.VideoStreams > 0);
    if (!refusal.empty()) return refusal;
    if (source.VideoStreams <= 0) {
        out.DisableVideo = true;
    } else {
        applyVideoRates(choices, out, source);
        TH264Picture encoded;
        refusal = applyGeometry(job, choices, out, source, askDefaultSize, encoded);
        if (refusal.empty()) refusal = applyFitSize(job, choices, source, &encoded, out);
        if (!refusal.empty()) return refusal;
        refusal = ApplyDeviceLimits(choices, encoded, out);
        applyQualityAndSpeed(job, choices, out);
    }
    if (!KeepsSubtitles(choices)) out.DisableSubtitle = true;
    if (refusal.empty()) refusal = ApplyTrackChoice(job, tracks, source.Path, KeepsSubtitles(choices), out);
    return refusal;
}

}  // namespace kolmo
