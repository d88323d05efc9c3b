// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/run/ProgressReport.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <limits>

namespace kolmo {

namespace {

// Appends printf-style text, never growing the line past its limit.
void append(std::string& line, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& line, const char* fmt, ...) {
    if (line.size() >= kReportLineMax) return;
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    line.append(buf);
    if (line.size() > kReportLineMax) line.resize(kReportLineMax);
}

// An error of one thousandth of the scale gives 30 dB, and a zero error gives infinity.
double psnr(double error, double scale) { return -10.0 * std::log10(error / scale); }

void appendPsnr(std::string& line, const TReportStream& s, bool isLast) {
    append(line, "PSNR=");
    static const char planes[3] = {'Y', 'U', 'V'};
    double totalError = 0.0, totalScale = 0.0;
    for (int p = 0; p < 3; ++p) {
        const double error =
            static_cast<double>(isLast ? s.TotalError[p] : s.FrameError[p]);
        // The largest possible squared error of one full-size plane, 255 squared per pixel,
        // against which the summed error is measured.
        double scale = static_cast<double>(s.Width) * s.Height * 255.0 * 255.0;
        // TotalError runs over the coded frames so far, so the scale must grow with them.
        if (isLast) scale *= s.FrameNumber;
        // Chroma planes are counted at a quarter of the luma pixels, as in 4:2:0.
        if (p > 0) scale /= 4.0;
        totalError += error;
        totalScale += scale;
        append(line, "%c:%2.2f ", planes[p], psnr(error, scale));
    }
    append(line, "*:%2.2f ", psnr(totalError, totalScale));
}

// The first active video stream's part: frame number, rate, quality, the
// quantiser histogram and PSNR. False when no frame was coded yet.
bool appendVideo(TReportResult& r, const TReportInput& in, const TReportStream& s) {
    TProgressValues& v = r.Values;
    v.FrameNumber = s.FrameNumber;
    if (v.FrameNumber < 1) return false;
    // The rate stays 0 through the first second; after that 0.5 rounds it, so 51 frames in 2
    // seconds give 26.
    v.FPS = in.ElapsedSeconds > 1.0 ? static_cast<std::int32_t>(v.FrameNumber / in.ElapsedSeconds + 0.5) : 0;
    v.Quality = s.Quality;
    append(r.Line, "frame=%5d fps=%3d q=%3.1f ", v.FrameNumber, v.FPS, v.Quality);
    if (in.IsLast) append(r.Line, "L");
    if (in.QpHistogram) {
        auto& hist = *in.QpHistogram;
        const long j = std::lround(s.Quality);
        // A quality outside the table, such as the -1 of a stream copy, is not counted.
        if (j >= 0 && j < static_cast<long>(hist.size())) ++hist[static_cast<std::size_t>(j)];
        // Each value is the rounded base-2 logarithm of the count plus one: 7 hits print 3, none
        // prints 0.
        for (int k = 0; k < 32; ++k)
            append(r.Line, "%X", static_cast<unsigned>(std::lround(std::log2(hist[k] + 1))));
    }
    if (s.Psnr) appendPsnr(r.Line, s, in.IsLast);
    return true;
}

// Size, time, bit rate and the dup/drop counts; time in seconds.
void appendSize(TReportResult& r, const TReportInput& in, double time) {
    TProgressValues& v = r.Values;
    // Bytes over seconds become kbit/s: 1,000,000 bytes in 8 seconds give 1000.
    v.BitRate = static_cast<float>(in.CurrentSize * 8 / time / 1000);
    append(r.Line, "size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", in.CurrentSize / 1024.0, time,
           static_cast<double>(v.BitRate));
    if (in.DupFrames != 0 || in.DropFrames != 0) {
        append(r.Line, " dup=%d drop=%d", in.DupFrames, in.DropFrames);
        // With a callback the line itself is not logged, so changed counts get a log line of their
        // own.
        if (in.DupDropChanged && in.Verbose >= 0 && in.HasCallback) {
            r.DupDropLogged = true;
            r.DupDropLine = r.Line;
        }
    }
    v.CurrentDuration = static_cast<std::int64_t>(time * 1000000);
    if (in.HasCallback)
        r.CallProgress = true;
    else if (in.Verbose >= 0)
        r.LogLine = true;
}

std::string finalSummary(const TReportInput& in) {
    // Overhead is what the output holds beyond this sum: 1050 bytes written for 1000 give 5%, and
    // a sum of zero reports 0.
    const double raw = static_cast<double>(in.VideoSize + in.AudioSize + in.ExtraSize);
    char buf[256];
    std::snprintf(buf, sizeof buf, "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                  in.VideoSize / 1024.0, in.AudioSize / 1024.0, in.ExtraSize / 1024.0,
                  raw > 0 ? 100.0 * (static_cast<double>(in.CurrentSize) - raw) / raw : 0.0);
    return buf;
}

}  // namespace

std::int64_t ExpectedOutputLength(std::int64_t inputLength, std::int64_t startTime, std::int64_t recordingTime,
                                  std::int64_t fallback) {
    const bool limited = recordingTime != std::numeric_limits<std::int64_t>::max();
    if (inputLength <= 0) return limited ? recordingTime : fallback;
    // A negative start skips nothing and one past the end leaves 0; a 60 s input started at 10 s
    // with a 30 s limit gives min(50, 30) = 30 s.
    const std::int64_t rest = std::max<std::int64_t>(inputLength - std::max<std::int64_t>(startTime, 0), 0);
    return limited ? std::min(rest, recordingTime) : rest;
}

TReportResult BuildReport(const TReportInput& in) {
    TReportResult r;
    TProgressValues& v = r.Values;
    v.FileIndex = in.FileIndex;
    v.CurrentSize = in.CurrentSize;
    v.TotalDuration = in.TotalDuration;

    double time = 1e10;  // the earliest position of all streams
    bool seenVideo = false;
    for (const TReportStream& s : in.Streams) {
        // Tested before seenVideo is set below, so the first active video stream does not print
        // its quality twice.
        if (seenVideo && s.IsVideo) append(r.Line, "q=%2.1f ", s.Quality);
        if (!seenVideo && s.IsVideo && s.Active) {
            if (!appendVideo(r, in, s)) {
                r.Abandoned = true;
                return r;
            }
            seenVideo = true;
        }
        // Streams still at position 0 are ignored, so they do not hold the reported time at zero.
        if (s.PtsSeconds > 0 && s.PtsSeconds < time) time = s.PtsSeconds;
    }
    // Keeps the bit-rate division in appendSize away from zero.
    if (time < 0.01) time = 0.01;
    if (in.HasCallback || in.Verbose > 0 || in.IsLast) appendSize(r, in, time);
    if (in.IsLast && in.Verbose >= 0) r.Summary = finalSummary(in);
    return r;
}

}  // namespace kolmo
