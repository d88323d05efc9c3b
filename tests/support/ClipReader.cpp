// SPDX-License-Identifier: GPL-2.0-or-later
// readClip: what a file holds, as the demuxer and the decoders see it.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "support/AvHandles.h"
#include "support/MediaMaker.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace kolmo::testsupport {
namespace {

// Opens a media file, copies what the container and codec parameters state into a ClipInfo, then
// reads the packets to the end to add what only reading can tell. A StreamReader per stream writes
// its counts, frame times, tone and errors through a pointer into ClipInfo::streams, so that
// vector must keep its place while reading goes on. Once the packets run out, each decoder is
// drained before start and duration are settled. The ClipInfo and StreamInfo methods at the end
// work on the finished result and touch neither file nor decoder.
std::map<std::string, std::string> toMap(const AVDictionary* dict) {
    std::map<std::string, std::string> out;
    const AVDictionaryEntry* e = nullptr;
    // Handing the previous entry back as e moves the search on to the next one, and a null result
    // ends the loop. If a key occurs twice, the later value replaces the earlier one.
    while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
        out[e->key] = e->value;
    return out;
}

// Decoder and packet bookkeeping of one stream while reading.
struct StreamReader {
    // Points into ClipInfo::streams and is set by readClip once that vector is complete; the
    // methods below use it without a null check.
    StreamInfo* info = nullptr;
    // Null for a stream that is only counted, in which case decode does nothing.
    CodecContextPtr dec;
    int64_t firstPts = AV_NOPTS_VALUE;  // lowest packet pts
    int64_t lastEnd = AV_NOPTS_VALUE;   // highest packet pts + duration

    // Counts the packet and widens the range firstPts to lastEnd, in ticks of the stream's time
    // base. Packets arrive in decoding order, so with B-frames the first is not sure to have the
    // lowest pts and the last is not sure to end latest; hence the minimum and maximum. Packets at
    // 0 and 1024, each lasting 1024, give a range of 0 to 2048.
    void notePacket(const AVPacket& pkt) {
        ++info->packets;
        const int64_t ts = pkt.pts != AV_NOPTS_VALUE ? pkt.pts : pkt.dts;
        // A packet with neither pts nor dts still counts, but leaves the range alone.
        if (ts == AV_NOPTS_VALUE)
            return;
        if (firstPts == AV_NOPTS_VALUE || ts < firstPts)
            firstPts = ts;
        if (lastEnd == AV_NOPTS_VALUE || ts + pkt.duration > lastEnd)
            lastEnd = ts + pkt.duration;
    }

    // Kept across frames together with lastSample, so a change of sign that falls between two
    // frames is counted too.
    int64_t signChanges = 0;  // of the first channel
    // Zero means that no sample has passed the threshold yet; a stored sample is never zero,
    // because smaller ones are skipped.
    double lastSample = 0;

    // Follows the first channel and counts how often its sign flips; receiveFrames turns the count
    // into toneHz. Sample formats outside the switch return at once, so they add no changes.
    void countSignChanges(const AVFrame* frame) {
        const auto fmt = static_cast<AVSampleFormat>(frame->format);
        const bool planar = av_sample_fmt_is_planar(fmt);
        // Planar audio gives the first channel a plane of its own, while packed audio interleaves
        // the channels. In packed stereo, sample 3 of the first channel is therefore at index 6.
        const int step = planar ? 1 : frame->ch_layout.nb_channels;
        for (int i = 0; i < frame->nb_samples; ++i) {
            const int at = i * step;
            double v = 0;
            switch (av_get_packed_sample_fmt(fmt)) {
                case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(frame->extended_data[0])[at]; break;
                case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(frame->extended_data[0])[at]; break;
                case AV_SAMPLE_FMT_S32: v = reinterpret_cast<const int32_t*>(frame->extended_data[0])[at]; break;
                case AV_SAMPLE_FMT_DBL: v = reinterpret_cast<const double*>(frame->extended_data[0])[at]; break;
                default: return;
            }
            // Only a swing past a twentieth of full scale counts: coding
            // noise around zero is no change of sign.
            const double threshold = av_get_packed_sample_fmt(fmt) == AV_SAMPLE_FMT_S16   ? 1600.0
                                     : av_get_packed_sample_fmt(fmt) == AV_SAMPLE_FMT_S32 ? 1.07e8
                                                                                          : 0.05;
            if (std::abs(v) < threshold) continue;
            // Compares with the last sample that was loud enough, not with the direct neighbour,
            // so the quiet samples around a crossing neither hide it nor count it twice.
            if (lastSample != 0 && (v > 0) != (lastSample > 0)) ++signChanges;
            lastSample = v;
        }
    }

    // Takes frames until the decoder wants more input or is at its end, since one packet may yield
    // no frame or several. Emptying it each time also leaves room for the next packet. The
    // caller's frame is reused for each result, and timeBase turns ticks into seconds.
    void receiveFrames(AVFrame* frame, double timeBase) {
        for (;;) {
            const int ret = avcodec_receive_frame(dec.get(), frame);
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return;
            // A real decoding error is counted and ends this round only; the next packet is still
            // sent.
            if (ret < 0) {
                ++info->decodeErrors;
                return;
            }
            ++info->decodedFrames;
            if (frame->pict_type == AV_PICTURE_TYPE_B)
                ++info->decodedBFrames;
            // Only the first decoded frame sets this; shownAspect falls back on it when the
            // container states no pixel shape.
            if (info->type == AVMEDIA_TYPE_VIDEO && info->decodedFrames == 1)
                info->frameSampleAspect = frame->sample_aspect_ratio;
            if (info->type == AVMEDIA_TYPE_AUDIO) {
                countSignChanges(frame);
                // The decoder knows the layout where the container stores only a count.
                char layout[64] = "";
                if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE &&
                    av_channel_layout_describe(&frame->ch_layout, layout, sizeof layout) >= 0)
                    info->channelLayout = layout;
                info->decodedSamples += frame->nb_samples;
                // A sine changes sign twice per period, so half the changes divided by the seconds
                // decoded is the frequency: 880 changes in 48000 samples at 48000 Hz give 440. The
                // value is worked out anew after each frame, so the last one covers the whole
                // stream.
                if (info->sampleRate > 0 && info->decodedSamples > 0)
                    info->toneHz = signChanges / 2.0 * info->sampleRate / static_cast<double>(info->decodedSamples);
            }
            const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                   ? frame->best_effort_timestamp
                                   : frame->pts;
            // A frame without a time gets NaN rather than being left out, which keeps one entry
            // per decoded frame.
            info->frameTimes.push_back(ts == AV_NOPTS_VALUE
                                           ? std::numeric_limits<double>::quiet_NaN()
                                           : static_cast<double>(ts) * timeBase);
            av_frame_unref(frame);
        }
    }

    // A null pkt tells the decoder that no more input follows, so it gives up the frames it still
    // holds. Nothing may be sent after that.
    void decode(const AVPacket* pkt, AVFrame* frame, double timeBase) {
        if (!dec)
            return;
        // Only a refused packet counts as an error, not a refused drain. Frames are fetched in
        // either case, as earlier packets may have left some ready.
        if (avcodec_send_packet(dec.get(), pkt) < 0 && pkt)
            ++info->decodeErrors;
        receiveFrames(frame, timeBase);
    }
};

// Copies what is known before any packet is decoded. The strings and extradata are copies, so the
// result outlives the format context; counts, times and the frame's pixel shape are filled in
// later.
StreamInfo describe(const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    StreamInfo s;
    s.index = st->index;
    s.type = par->codec_type;
    s.codecName = avcodec_get_name(par->codec_id);
    s.profile = par->profile;
    s.level = par->level;
    if (par->extradata && par->extradata_size > 0)
        s.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    s.timeBase = st->time_base;
    s.metadata = toMap(st->metadata);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        s.width = par->width;
        s.height = par->height;
        // The library returns null for a format it does not know, and a null pointer must not be
        // assigned to a std::string.
        if (const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)))
            s.pixelFormat = name;
        s.avgFrameRate = st->avg_frame_rate;
        s.realFrameRate = st->r_frame_rate;
        s.streamSampleAspect = st->sample_aspect_ratio;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        s.sampleRate = par->sample_rate;
        s.channels = par->ch_layout.nb_channels;
        char layout[64] = "";
        if (av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) >= 0)
            s.channelLayout = layout;
        if (const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(par->format)))
            s.sampleFormat = name;
    }
    return s;
}

// NaN stands for an unknown time and prints as a question mark; 1.5 prints as 1.500.
std::string formatSeconds(double s) {
    if (std::isnan(s))
        return "?";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

// AV_TIME_BASE is a million ticks per second, so 2500000 prints as 2.500. The unknown marker is
// tested first, as it would otherwise print as a huge negative time.
std::string formatUs(int64_t us) {
    return us == AV_NOPTS_VALUE ? "?" : formatSeconds(static_cast<double>(us) / AV_TIME_BASE);
}

}  // namespace

CodecContextPtr openDecoder(const AVStream* st) {
    // Subtitles are counted, not decoded: their decoders take no packets
    // through the send/receive calls.
    if (st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
        return nullptr;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return nullptr;
    // The owning pointer frees the context on each early return below.
    CodecContextPtr dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0)
        return nullptr;
    // The packet time base and the thread count must be set before avcodec_open2, which sets up
    // the decoder from them.
    dec->pkt_timebase = st->time_base;
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return nullptr;
    return dec;
}

// Throws std::runtime_error if the file cannot be opened, probed or read to its end. Trouble
// inside a single stream does not throw: it shows up as decodeErrors, or as decoded being false.
ClipInfo readClip(const std::filesystem::path& path) {
    const std::string file = path.string();
    AVFormatContext* raw = nullptr;
    int ret = avformat_open_input(&raw, file.c_str(), nullptr, nullptr);
    if (ret < 0)
        throw std::runtime_error("readClip: cannot open " + file + ": " + avErrorText(ret));
    // Ownership starts here, because avformat_open_input frees the context itself when it fails.
    InputContextPtr ic(raw);
    ret = avformat_find_stream_info(ic.get(), nullptr);
    if (ret < 0)
        throw std::runtime_error("readClip: cannot find the streams of " + file + ": " +
                                 avErrorText(ret));

    ClipInfo info;
    info.formatName = ic->iformat->name;
    info.durationUs = ic->duration;
    info.startTimeUs = ic->start_time;
    info.bitRate = ic->bit_rate;
    info.metadata = toMap(ic->metadata);
    for (unsigned i = 0; i < ic->nb_programs; ++i) {
        const AVProgram* p = ic->programs[i];
        ProgramInfo prog;
        prog.id = p->id;
        prog.streamIndices.assign(p->stream_index, p->stream_index + p->nb_stream_indexes);
        info.programs.push_back(std::move(prog));
    }

    // Room for all streams is reserved first, and the pointers to them are taken in a separate
    // loop after the last push_back, so no reallocation can leave a reader with a dangling info.
    info.streams.reserve(ic->nb_streams);
    std::vector<StreamReader> readers(ic->nb_streams);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        info.streams.push_back(describe(ic->streams[i]));
        readers[i].dec = openDecoder(ic->streams[i]);
        info.streams.back().decoded = readers[i].dec != nullptr;
    }
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        readers[i].info = &info.streams[i];

    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!pkt || !frame)
        throw std::runtime_error("readClip: out of memory");
    while ((ret = av_read_frame(ic.get(), pkt.get())) >= 0) {
        const unsigned index = static_cast<unsigned>(pkt->stream_index);
        // Some demuxers add streams while packets are being read. Such a stream has no reader, so
        // its packets are skipped instead of indexing past the vector.
        if (index < readers.size()) {
            readers[index].notePacket(*pkt);
            readers[index].decode(pkt.get(), frame.get(), av_q2d(ic->streams[index]->time_base));
        }
        av_packet_unref(pkt.get());
    }
    // av_read_frame ends the loop on any negative code; only end of file is a normal finish, so a
    // damaged file does not pass for a short one.
    if (ret != AVERROR_EOF)
        throw std::runtime_error("readClip: cannot read " + file + ": " + avErrorText(ret));

    for (unsigned i = 0; i < readers.size(); ++i) {
        StreamReader& r = readers[i];
        const AVStream* st = ic->streams[i];
        const double tb = av_q2d(st->time_base);
        // Drains the decoder: frames held back for reordering come out only now, and without this
        // the last ones would be missing from the counts.
        r.decode(nullptr, frame.get(), tb);

        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The container's own start time wins; the lowest packet time serves where it gives none.
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : r.firstPts;
        r.info->startSeconds = start != AV_NOPTS_VALUE ? static_cast<double>(start) * tb : nan;
        // A stated duration of zero or less counts as unknown, and the span of the packets is used
        // instead. With a time base of 1/90000, packets from 0 to 90000 give 1 second. lastEnd is
        // set whenever firstPts is, so the subtraction has both ends.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            r.info->durationSeconds = static_cast<double>(st->duration) * tb;
        else if (r.firstPts != AV_NOPTS_VALUE)
            r.info->durationSeconds = static_cast<double>(r.lastEnd - r.firstPts) * tb;
        else
            r.info->durationSeconds = nan;
    }
    return info;
}

// Width to height as displayed, with the pixel shape applied: 720x576 with 16:15 pixels gives
// 768/576, about 1.333. The container's shape comes before the decoded frame's, an unusable one
// counts as square, and a missing height gives 0 instead of a division by zero.
double StreamInfo::shownAspect() const {
    if (height <= 0) return 0;
    AVRational shape = streamSampleAspect.num > 0 ? streamSampleAspect : frameSampleAspect;
    if (shape.num <= 0 || shape.den <= 0) shape = AVRational{1, 1};
    return av_q2d(shape) * width / height;
}

// NaN when the container gives no duration; NaN compares unequal to everything, itself included,
// so test it with std::isnan.
double ClipInfo::durationSeconds() const {
    return durationUs == AV_NOPTS_VALUE ? std::numeric_limits<double>::quiet_NaN()
                                        : static_cast<double>(durationUs) / AV_TIME_BASE;
}

double ClipInfo::startSeconds() const {
    return startTimeUs == AV_NOPTS_VALUE ? std::numeric_limits<double>::quiet_NaN()
                                         : static_cast<double>(startTimeUs) / AV_TIME_BASE;
}

// The pointer leads into this object's streams, so it is good only while the ClipInfo lives and
// its vector is unchanged. Null when no stream has the type.
const StreamInfo* ClipInfo::firstStream(AVMediaType type) const {
    for (const StreamInfo& s : streams)
        if (s.type == type)
            return &s;
    return nullptr;
}

int ClipInfo::countStreams(AVMediaType type) const {
    int n = 0;
    for (const StreamInfo& s : streams)
        n += s.type == type;
    return n;
}

// One line for the container, one per stream and one per program. The line buffer serves for each
// formatted line in turn, and snprintf cuts longer text to fit it.
std::string ClipInfo::summary() const {
    char line[512];
    std::snprintf(line, sizeof line, "format %s, duration %s s, start %s s, bit rate %" PRId64 "\n",
                  formatName.c_str(), formatUs(durationUs).c_str(), formatUs(startTimeUs).c_str(),
                  bitRate);
    std::string out = line;
    for (const StreamInfo& s : streams) {
        std::string what;
        if (s.type == AVMEDIA_TYPE_VIDEO) {
            std::snprintf(line, sizeof line, "%dx%d %s %d/%d fps, %" PRId64 " frames decoded",
                          s.width, s.height, s.pixelFormat.c_str(), s.avgFrameRate.num,
                          s.avgFrameRate.den, s.decodedFrames);
        } else if (s.type == AVMEDIA_TYPE_AUDIO) {
            std::snprintf(line, sizeof line, "%d Hz %d ch %s, %" PRId64 " samples decoded",
                          s.sampleRate, s.channels, s.sampleFormat.c_str(), s.decodedSamples);
        } else {
            // Clears what the buffer still holds from the line before, which would otherwise show
            // up in this stream's description.
            line[0] = '\0';
        }
        // Copied out because the next snprintf writes to line and must not also read from it.
        what = line;
        const char* type = av_get_media_type_string(s.type);
        std::snprintf(line, sizeof line,
                      "stream #%d %s %s: %s, start %s s, duration %s s, %" PRId64 " packets\n",
                      s.index, type ? type : "unknown", s.codecName.c_str(), what.c_str(),
                      formatSeconds(s.startSeconds).c_str(),
                      formatSeconds(s.durationSeconds).c_str(), s.packets);
        out += line;
    }
    for (const ProgramInfo& p : programs) {
        std::string list;
        for (int i : p.streamIndices)
            list += (list.empty() ? "" : ",") + std::to_string(i);
        out += "program " + std::to_string(p.id) + ": streams " + list + "\n";
    }
    return out;
}

}  // namespace kolmo::testsupport
