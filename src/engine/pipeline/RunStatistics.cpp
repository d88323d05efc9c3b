// SPDX-License-Identifier: GPL-2.0-or-later
// Progress reports and the per-frame video statistics file.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/pipeline/Transcoder.h"
#include "engine/FFmpegException.h"
#include "engine/open/StreamRotation.h"
#include "engine/pipeline/audio/AudioVolume.h"
#include "services/FFmpegLoader.h"
#include "services/FFmpegLogger.h"
#include "services/FileUtil.h"
#include "services/Formatting.h"
#include "services/MediaText.h"
#include "services/StringFormat.h"

extern "C" {
#include <libavutil/time.h>
}

namespace kolmo {

// Turns the state of the run into two kinds of output: a progress report, built from one snapshot
// per output stream plus the run's totals and passed to the job's callbacks, and a statistics file
// that gains one text line per call. Both methods take picture numbers, quality and error sums
// from a stream's video path and encoder. Both also read the encoded size in videoCounters_, so
// their figures are only as current as that counter.
void Transcoder::printReport(int fileIndex, bool isLast) {
    std::vector<TReportStream> streams;
    streams.reserve(outputStreams_.size());
    for (const auto& ost : outputStreams_) {
        const OutputStream& owner = ownerOf(ost);
        TReportStream s;
        s.IsVideo = ost.Stream()->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        s.Active = !job_.JoinMode || ost.FileIndex == joinIndex_;
        s.PtsSeconds = outputSeconds(ost);
        if (s.IsVideo) {
            // Without a video path of its own or its owner's, as with a copied stream, the count
            // comes from the stream's own FrameNumber and the quality is reported as -1.
            s.FrameNumber = owner.Video ? owner.Video->FrameNumber() : ost.FrameNumber;
            s.Quality = owner.Video ? owner.Video->LastQuality() : -1.0f;
            if (owner.Video && (owner.Encoder()->flags & AV_CODEC_FLAG_PSNR)) {
                s.Psnr = true;
                s.Width = owner.Encoder()->width;
                s.Height = owner.Encoder()->height;
                s.FrameError = owner.Video->LastErrors();
                for (int p = 0; p < 3; ++p) s.TotalError[static_cast<std::size_t>(p)] = owner.Encoder()->error[p];
            }
        }
        streams.push_back(s);
    }
    TReportInput in;
    AVFormatContext* oc0 = outputContext(0);
    if (oc0->pb) {
        in.CurrentSize = avio_size(oc0->pb);
        // avio_size gives a negative error when the output cannot tell its size; the write
        // position then stands in.
        if (in.CurrentSize < 0) in.CurrentSize = avio_tell(oc0->pb);
    }
    in.Streams = streams;
    in.FileIndex = fileIndex;
    in.IsLast = isLast;
    in.ElapsedSeconds = static_cast<double>(av_gettime() - timerStart_) / 1e6;
    in.Verbose = opt_.Verbose;
    in.HasCallback = job_.Callbacks.HasProgressCallback && job_.Callbacks.HasProgressCallback();
    in.DupFrames = videoCounters_.DupFrames;
    in.DropFrames = videoCounters_.DropFrames;
    in.DupDropChanged = videoCounters_.DupDropChanged;
    in.QpHistogram = opt_.QpHistogram ? &qpHistogram_ : nullptr;
    // The sum is assigned afresh rather than added to, so repeated reports do not count the same
    // bytes twice.
    totals_.VideoSize = copiedVideoSize_ + videoCounters_.VideoSize;
    in.VideoSize = totals_.VideoSize;
    in.AudioSize = totals_.AudioSize;
    in.ExtraSize = totals_.ExtraSize;
    in.TotalDuration = job_.Callbacks.TotalDuration();
    TReportResult r = BuildReport(in);
    // The flag is cleared only once the change was logged; otherwise it stays set for the next
    // report.
    if (r.DupDropLogged) videoCounters_.DupDropChanged = false;
    totals_.DupFrames = videoCounters_.DupFrames;
    totals_.DropFrames = videoCounters_.DropFrames;
    job_.Callbacks.Report(r);
}

void Transcoder::writeVideoStats(const OutputStream& owner, int frameSize) {
    // The file is opened on the first call, emptying an existing one, and stays open for later
    // calls.
    if (!vstats_) {
        vstats_.reset(std::fopen(opt_.VstatsFileName.c_str(), "w"));
        if (!vstats_) throw FFmpegException("fopen fail: " + opt_.VstatsFileName);
    }
    const AVCodecContext* enc = owner.Encoder();
    const VideoOutputPath& v = *owner.Video;
    std::FILE* f = vstats_.get();
    std::fprintf(f, "frame= %5d q= %2.1f ", v.FrameNumber(), static_cast<double>(v.LastQuality()));
    // The first plane's summed squared error is divided by the picture area and 255 squared: a sum
    // of 2073600 at 1920x1080 is a mean of 1, giving 48.13 dB.
    if (enc->flags & AV_CODEC_FLAG_PSNR)
        std::fprintf(f, "PSNR= %6.2f ",
                     -10.0 * std::log10(static_cast<double>(v.LastErrors()[0]) /
                                        (enc->width * enc->height * 255.0 * 255.0)));
    std::fprintf(f, "f_size= %6d ", frameSize);
    // The floor of 0.01 s keeps the average bit rate below from dividing by zero at the first
    // picture.
    const double time = std::max(0.01, static_cast<double>(v.SyncOpts()) * av_q2d(enc->time_base));
    const double videoSize = static_cast<double>(videoCounters_.VideoSize);
    // Sizes use 1024 bytes per kB but rates 1000 bits per kbit: 5000 bytes at a time base of 1/25
    // print as 1000.0 kbits/s.
    std::fprintf(f, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", videoSize / 1024, time,
                 frameSize * 8 / av_q2d(enc->time_base) / 1000, videoSize * 8 / time / 1000);
    std::fprintf(f, "type= %c\n", av_get_picture_type_char(v.LastPictureType()));
}

}  // namespace kolmo
