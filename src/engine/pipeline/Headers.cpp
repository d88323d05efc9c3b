// SPDX-License-Identifier: GPL-2.0-or-later
// What goes into the outputs before the first packet: metadata, chapters, headers, and the stream
// mapping shown.
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/pipeline/Transcoder.h"
#include "engine/FFmpegException.h"
#include "engine/open/PrintableName.h"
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

// Fills in the output containers and writes their headers. Metadata and chapters have to be copied
// before writeHeaders, because the muxers take them from the format context when the header is
// written. In join mode chapters, headers and dumps concern output 0 alone, since the groups share
// one file. A header that fails logs the stream mapping and throws with the best reason at hand:
// the I/O error, the last logged error line or a general message. Once the headers succeed,
// outputs that are all RTP get their session description logged.
void Transcoder::copyMetadataMaps() {
    for (const auto& m : opt_.MetaDataMaps) {
        // The map's indexes are checked before they are used to look up a context.
        if (m.OutFile < 0 || m.OutFile >= static_cast<int>(job_.Outputs.size())) {
            const std::string msg = StrFormat("Invalid output file index %d map_meta_data(%d,%d)", m.OutFile, m.OutFile, m.InFile);
            throw FFmpegException(msg);
        }
        if (m.InFile < 0 || m.InFile >= static_cast<int>(job_.Inputs.size())) {
            const std::string msg = StrFormat("Invalid input file index %d map_meta_data(%d,%d)", m.InFile, m.OutFile, m.InFile);
            throw FFmpegException(msg);
        }
        AVFormatContext* out = outputContext(m.OutFile);
        const AVFormatContext* in = inputContext(m.InFile);
        const AVDictionaryEntry* tag = nullptr;
        // Handing the last entry back continues the walk until null. Existing tags are not
        // overwritten, so a tag already on the output wins, and so does an earlier map over a
        // later one.
        while ((tag = av_dict_get(in->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
            av_dict_set(&out->metadata, tag->key, tag->value, AV_DICT_DONT_OVERWRITE);
    }
}

void Transcoder::copyChapters() {
    for (std::size_t i = 0; i < job_.Inputs.size(); ++i) {
        const AVFormatContext* ic = inputContext(static_cast<int>(i));
        if (!ic->nb_chapters) continue;
        for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
            if (job_.JoinMode && k > 0) break;
            AVFormatContext* oc = outputContext(static_cast<int>(k));
            for (unsigned c = 0; c < ic->nb_chapters; ++c) {
                const AVChapter* in = ic->chapters[c];
                // The shift from input time to output time, in the chapters' time base. With a
                // start of 10 s, no input offset and a 1/1000 base it is 10000, and a chapter from
                // 8000 to 15000 becomes 0 to 5000.
                const std::int64_t tsOff = av_rescale_q(opt_.StartTime - job_.Inputs[i]->TsOffset,
                                                        AV_TIME_BASE_Q, in->time_base);
                // INT64_MAX means no limit and is kept out of the rescaling, which would turn it
                // into an ordinary number.
                const std::int64_t rt = opt_.RecordingTime == INT64_MAX
                                            ? INT64_MAX
                                            : av_rescale_q(opt_.RecordingTime, AV_TIME_BASE_Q, in->time_base);
                if (in->end < tsOff) continue;
                // Chapters are taken to be in order of their start, so the first one past the
                // limit ends the copy.
                if (rt != INT64_MAX && in->start > rt + tsOff) break;
                // Allocated with FFmpeg's allocator because the format context frees its chapters
                // with av_free.
                auto* out = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
                if (!out) throw FFmpegException("av_mallocz fail");
                out->id = in->id;
                out->time_base = in->time_base;
                // Both ends are clipped to the part that is written: with a shift of 10000 and a
                // limit of 20000, a chapter from 25000 to 40000 becomes 15000 to 20000.
                out->start = std::max<std::int64_t>(0, in->start - tsOff);
                out->end = std::min(rt, in->end - tsOff);
                av_dict_copy(&out->metadata, in->metadata, 0);
                void* grown = av_realloc_array(oc->chapters, oc->nb_chapters + 1, sizeof(AVChapter*));
                // A failed reallocation leaves the old array with its owner, but the new chapter
                // belongs to nobody yet and is freed here.
                if (!grown) {
                    av_dict_free(&out->metadata);
                    av_free(out);
                    throw FFmpegException("av_realloc fail");
                }
                // The array may have moved, so the pointer is stored before the new slot is
                // written. From here the context owns the chapter.
                oc->chapters = static_cast<AVChapter**>(grown);
                oc->chapters[oc->nb_chapters++] = out;
            }
        }
    }
}

void Transcoder::writeHeaders() {
    for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
        if (job_.JoinMode && k > 0) break;
        AVFormatContext* oc = outputContext(static_cast<int>(k));
        job_.Callbacks.TakeErrorLine();  // what was logged before is not the muxer's reason
        const int err = avformat_write_header(oc, nullptr);
        if (err < 0) {
            // Fetched before the mapping is logged, so that it is still the muxer's own message.
            const std::string reason = job_.Callbacks.TakeErrorLine();
            logStreamMapping();
            checkWrites(static_cast<int>(k));  // the system's message when writing failed
            const int file = static_cast<int>(k);
            // Reached only when the I/O context holds no error, since checkWrites throws for one.
            throw FFmpegException(
                reason.empty()
                    ? StrFormat("Could not write header for output file #%d (incorrect codec parameters ?)", file)
                    : StrFormat("%s (Could not write header for output file #%d)", reason.c_str(), file));
        }
        // The muxer may report success while the write underneath failed.
        checkWrites(static_cast<int>(k));
    }
    logSessionDescription();
}

// When every output is an RTP stream, the session description a receiver
// needs to take them, once their headers are written.
void Transcoder::logSessionDescription() {
    std::vector<AVFormatContext*> outputs;
    for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
        if (job_.JoinMode && k > 0) break;
        AVFormatContext* oc = outputContext(static_cast<int>(k));
        // A single output of another kind means no description at all.
        if (!oc->oformat || std::strcmp(oc->oformat->name, "rtp") != 0) return;
        outputs.push_back(oc);
    }
    if (outputs.empty()) return;
    char text[2048] = {};
    if (av_sdp_create(outputs.data(), static_cast<int>(outputs.size()), text, sizeof text) < 0) return;
    std::string sdp(text);
    while (!sdp.empty() && std::isspace(static_cast<unsigned char>(sdp.back()))) sdp.pop_back();
    TFFLogger::Logger().Log(job_.Sender, llInfo, "SDP:\r\n" + sdp);
}

void Transcoder::logStreamMapping() {
    TFFLogger& log = TFFLogger::Logger();
    for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
        if (job_.JoinMode && k > 0) break;
        dumpFormat(outputContext(static_cast<int>(k)), static_cast<int>(k));
    }
    // Quiet runs still get the format dumps above; only the mapping list is left out.
    if (opt_.Verbose < 0) return;
    log.Log(job_.Sender, llInfo, "Stream mapping:");
    for (const auto& ost : outputStreams_) {
        const InputStream& ist = inputStreams_[static_cast<std::size_t>(ost.SourceIndex)];
        std::string line = StrFormat("  Stream #%d.%d -> #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
                                   job_.JoinMode ? 0 : ost.FileIndex, ost.StreamIndex,
                                   MediaTypeName(ost.Stream()->codecpar->codec_type).c_str());
        // The sync source is named only when it differs from the stream's own source.
        if (ost.SyncInput != &ist)
            line += StrFormat(" [sync #%d.%d (%s)]", ost.SyncInput->FileIndex, ost.SyncInput->StreamIndex,
                            MediaTypeName(ost.SyncInput->Stream()->codecpar->codec_type).c_str());
        log.Log(job_.Sender, llInfo, line);
    }
}

void Transcoder::dumpFormat(AVFormatContext* oc, int index) {
    // The last argument marks the context as an output. A context without a url is shown with an
    // empty name.
    av_dump_format(oc, index, PrintableName(oc->url ? oc->url : "").c_str(), 1);
}

}  // namespace kolmo
