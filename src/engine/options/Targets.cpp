// The VCD, SVCD, DVD and DV presets ("target"): codecs, container, picture
// size and rate, rate control and muxing for the norm of the source.
#include <cmath>
#include <optional>

#include "engine/CustomFFmpeg.h"

namespace kolmo {

namespace {

enum class Norm { PAL, NTSC, FILM };

// 25 fps is PAL; 29.97 and 23.976 are NTSC.
std::optional<Norm> normOfRate(double framesPerSecond) {
    const long r = std::lround(framesPerSecond * 1000.0);
    if (r == 25000) return Norm::PAL;
    if (r == 29970 || r == 23976) return Norm::NTSC;
    return std::nullopt;
}

}  // namespace

void TCustomFFmpeg::SetTarget(const std::string& type, const std::string& norm, const std::string& fallbackNorm) {
    EngineOptions& o = options_;
    Norm n = Norm::PAL;
    if (norm == "pal") {
        n = Norm::PAL;
    } else if (norm == "ntsc") {
        n = Norm::NTSC;
    } else if (norm == "film") {
        n = Norm::FILM;
    } else {
        if (o.FrameRate.den == 0) throw FFmpegException("frame_rate is invalid.");
        std::optional<Norm> found = normOfRate(av_q2d(o.FrameRate));
        // Else the first input video stream whose rate decides. A stream's
        // codec rate is its average frame rate here.
        for (const auto& in : inputs_) {
            for (unsigned i = 0; !found && i < in->Context->nb_streams; ++i) {
                const AVStream* st = in->Context->streams[i];
                if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
                if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
                    found = normOfRate(av_q2d(st->avg_frame_rate));
            }
            if (found) break;
        }
        n = found ? *found : fallbackNorm == "film" ? Norm::FILM : fallbackNorm == "ntsc" ? Norm::NTSC : Norm::PAL;
        if (o.Verbose > 0) LogFmt(llVerbose, "Assuming %s for target.", n == Norm::PAL ? "PAL" : "NTSC");
    }

    const char* rate = n == Norm::PAL ? "25" : n == Norm::NTSC ? "30000/1001" : "24000/1001";
    const bool large = n != Norm::PAL;  // NTSC or FILM

    auto defaultAspect = [&](const char* aspect) {
        if (o.FrameAspectRatio != 0.0f) return;
        LogFmt(llInfo, "Assuming %s for aspect ratio", aspect);
        SetOption("aspect", aspect);
    };

    if (type == "vcd") {
        SetCodecName(AVMEDIA_TYPE_VIDEO, "mpeg1video");
        SetCodecName(AVMEDIA_TYPE_AUDIO, "mp2");
        SetOption("f", "vcd");
        SetOption("s", large ? "352x240" : "352x288");
        SetOption("r", rate);
        // The discs' players decode 4:2:0 only.
        SetOption("pix_fmt", "yuv420p");
        SetGenericOption("g", large ? "18" : "15");
        SetGenericOption("b", "1150000");
        SetGenericOption("maxrate", "1150000");
        SetGenericOption("minrate", "1150000");
        SetGenericOption("bufsize", "327680");  // 40 KiB in bits
        SetGenericOption("ab", "224000");
        o.AudioSampleRate = 44100;
        o.AudioChannels = 2;
        SetGenericOption("packetsize", "2324");
        SetGenericOption("muxrate", "1411200");
        // The standard asks for a 0.44 s preload of the first packets.
        o.MuxPreload = 0.44f;
        defaultAspect("4:3");
    } else if (type == "svcd") {
        SetCodecName(AVMEDIA_TYPE_VIDEO, "mpeg2video");
        SetCodecName(AVMEDIA_TYPE_AUDIO, "mp2");
        SetOption("f", "svcd");
        SetOption("s", large ? "480x480" : "480x576");
        SetOption("r", rate);
        SetOption("pix_fmt", "yuv420p");
        SetGenericOption("g", large ? "18" : "15");
        SetGenericOption("b", "2040000");
        SetGenericOption("maxrate", "2516000");
        SetGenericOption("minrate", "0");
        SetGenericOption("bufsize", "1835008");  // 224 KiB in bits
        SetGenericOption("flags", "+scan_offset");
        SetGenericOption("ab", "224000");
        o.AudioSampleRate = 44100;
        if (o.AudioChannels == 1) o.AudioChannels = 2;
        SetGenericOption("packetsize", "2324");
        defaultAspect("4:3");
    } else if (type == "dvd") {
        SetCodecName(AVMEDIA_TYPE_VIDEO, "mpeg2video");
        SetCodecName(AVMEDIA_TYPE_AUDIO, "ac3");
        SetOption("f", "dvd");
        SetOption("s", large ? "720x480" : "720x576");
        SetOption("r", rate);
        SetOption("pix_fmt", "yuv420p");
        SetGenericOption("g", large ? "18" : "15");
        SetGenericOption("b", "6000000");
        SetGenericOption("maxrate", "9000000");
        SetGenericOption("minrate", "0");
        SetGenericOption("bufsize", "1835008");
        SetGenericOption("packetsize", "2048");  // one DVD sector
        SetGenericOption("muxrate", "10080000");
        SetGenericOption("ab", "448000");
        o.AudioSampleRate = 48000;
        if (o.AudioChannels == 1) o.AudioChannels = 2;
        defaultAspect("16:9");
    } else if (type == "dv" || type == "dv50") {
        SetOption("f", "dv");
        SetOption("s", large ? "720x480" : "720x576");
        SetOption("pix_fmt", type == "dv50" ? "yuv422p" : large ? "yuv411p" : "yuv420p");
        SetOption("r", rate);
        o.AudioSampleRate = 48000;
        o.AudioChannels = 2;
    } else {
        throw FFmpegException("Unknown target type");
    }
}

}  // namespace kolmo
