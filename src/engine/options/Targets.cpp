// SPDX-License-Identifier: GPL-2.0-or-later
// The VCD, SVCD, DVD and DV presets ("target"): codecs, container, picture
// size and rate, rate control and muxing for the norm of the source.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "engine/CustomFFmpeg.h"

namespace kolmo {

namespace {

using Norm = TCustomFFmpeg::TargetNorm;

// 25 fps is PAL; 29.97 and 23.976 are NTSC.
std::optional<Norm> normOfRate(double framesPerSecond) {
    const long r = std::lround(framesPerSecond * 1000.0);
    if (r == 25000) return Norm::PAL;
    if (r == 29970 || r == 23976) return Norm::NTSC;
    return std::nullopt;
}

// The picture of a norm.
struct TargetFrame {
    bool Ntsc = false;  // NTSC or FILM: the 60 Hz frame sizes, 18 pictures a group
    const char* Rate = "25";
};

// One option the generic setter takes, in the order the disc sets them.
struct GenericSetting {
    const char* Name = nullptr;
    const char* Value = nullptr;
};

// The MPEG discs. Their players decode 4:2:0 only.
struct DiscTarget {
    const char* Type;  // also the container format's name
    const char* VideoCodec;
    const char* AudioCodec;
    const char* PalFrame;
    const char* NtscFrame;  // NTSC and FILM
    GenericSetting Settings[8];  // after the group of pictures
    int SampleRate;
    bool AlwaysStereo;  // else only mono becomes stereo
    float Preload;      // seconds; 0 keeps the muxer's
    const char* Aspect;  // when none was given
};

const DiscTarget kDiscs[] = {
    {"vcd", "mpeg1video", "mp2", "352x288", "352x240",
     {{"b", "1150000"}, {"maxrate", "1150000"}, {"minrate", "1150000"},
      {"bufsize", "327680"},  // 40 KiB in bits
      {"ab", "224000"}, {"packetsize", "2324"}, {"muxrate", "1411200"}},
     44100, true, 0.44f, "4:3"},  // the standard asks for a 0.44 s preload of the first packets
    {"svcd", "mpeg2video", "mp2", "480x576", "480x480",
     {{"b", "2040000"}, {"maxrate", "2516000"}, {"minrate", "0"},
      {"bufsize", "1835008"},  // 224 KiB in bits
      {"flags", "+scan_offset"}, {"ab", "224000"}, {"packetsize", "2324"}},
     44100, false, 0.0f, "4:3"},
    {"dvd", "mpeg2video", "ac3", "720x576", "720x480",
     {{"b", "6000000"}, {"maxrate", "9000000"}, {"minrate", "0"}, {"bufsize", "1835008"},
      {"packetsize", "2048"},  // one DVD sector
      {"muxrate", "10080000"}, {"ab", "448000"}},
     48000, false, 0.0f, "16:9"},
};

void setDisc(TCustomFFmpeg& e, const DiscTarget& disc, TargetFrame f) {
    EngineOptions& o = e.Options();
    e.SetCodecName(AVMEDIA_TYPE_VIDEO, disc.VideoCodec);
    e.SetCodecName(AVMEDIA_TYPE_AUDIO, disc.AudioCodec);
    e.SetOption("f", disc.Type);
    e.SetOption("s", f.Ntsc ? disc.NtscFrame : disc.PalFrame);
    e.SetOption("r", f.Rate);
    e.SetOption("pix_fmt", "yuv420p");
    e.SetGenericOption("g", f.Ntsc ? "18" : "15");
    for (const GenericSetting& s : disc.Settings)
        if (s.Name) e.SetGenericOption(s.Name, s.Value);
    o.AudioSampleRate = disc.SampleRate;
    if (disc.AlwaysStereo || o.AudioChannels == 1) o.AudioChannels = 2;
    if (disc.Preload != 0.0f) o.MuxPreload = disc.Preload;
}

void setDv(TCustomFFmpeg& e, TargetFrame f, bool dv50) {
    e.SetOption("f", "dv");
    e.SetOption("s", f.Ntsc ? "720x480" : "720x576");
    e.SetOption("pix_fmt", dv50 ? "yuv422p" : f.Ntsc ? "yuv411p" : "yuv420p");
    e.SetOption("r", f.Rate);
    e.Options().AudioSampleRate = 48000;
    e.Options().AudioChannels = 2;
}

}  // namespace

void TCustomFFmpeg::SetTarget(const std::string& type, const std::string& norm, const std::string& fallbackNorm) {
    const Norm n = targetNorm(norm, fallbackNorm);
    const TargetFrame frame{n != Norm::PAL, n == Norm::PAL ? "25" : n == Norm::NTSC ? "30000/1001" : "24000/1001"};
    const char* aspect = nullptr;  // the disc's aspect when none was given
    const auto disc = std::find_if(std::begin(kDiscs), std::end(kDiscs),
                                   [&](const DiscTarget& d) { return type == d.Type; });
    if (disc != std::end(kDiscs)) {
        setDisc(*this, *disc, frame);
        aspect = disc->Aspect;
    } else if (type == "dv" || type == "dv50") {
        setDv(*this, frame, type == "dv50");
    } else {
        throw FFmpegException("Unknown target type");
    }
    if (aspect && options_.FrameAspectRatio == 0.0f) {
        LogFmt(llInfo, "Assuming %s for aspect ratio", aspect);
        SetOption("aspect", aspect);
    }
}

TCustomFFmpeg::TargetNorm TCustomFFmpeg::targetNorm(const std::string& norm, const std::string& fallbackNorm) const {
    if (norm == "pal") return Norm::PAL;
    if (norm == "ntsc") return Norm::NTSC;
    if (norm == "film") return Norm::FILM;
    if (options_.FrameRate.den == 0) throw FFmpegException("frame_rate is invalid.");
    std::optional<Norm> found = normOfRate(av_q2d(options_.FrameRate));
    // Else the first input video stream whose rate decides. A stream's codec
    // rate is its average frame rate here.
    for (const auto& in : inputs_) {
        for (unsigned i = 0; !found && i < in->Context->nb_streams; ++i) {
            const AVStream* st = in->Context->streams[i];
            if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
            if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
                found = normOfRate(av_q2d(st->avg_frame_rate));
        }
        if (found) break;
    }
    const Norm n = found                   ? *found
                   : fallbackNorm == "film" ? Norm::FILM
                   : fallbackNorm == "ntsc" ? Norm::NTSC
                                            : Norm::PAL;
    if (options_.Verbose > 0) LogFmt(llVerbose, "Assuming %s for target.", n == Norm::PAL ? "PAL" : "NTSC");
    return n;
}

}  // namespace kolmo
