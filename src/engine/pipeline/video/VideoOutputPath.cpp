// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/StringFormat.h"
#include "engine/pipeline/video/VideoOutputPath.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/FFmpegException.h"
#include "engine/pipeline/video/VideoSync.h"
#include "services/FFmpegLogger.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace kolmo {

namespace {

// Takes pictures one at a time into a video encoder and hands the packets to the hooks. Process
// asks framesFor how many frames a picture becomes, follows a changed input size, crops and
// scales, and lets encodeCopies send the result that many times. Packets come back through
// receivePackets, or through deliverAll when the encoder has its own thread, and both end in
// deliver. syncOpts_ gives each frame its pts, and frameNumber_ is held against the frame limit.
// Drain belongs after the last Process call, to fetch the packets still held back.
constexpr float kQP2Lambda = 118.0f;

}  // namespace

VideoOutputPath::VideoOutputPath(AVCodecContext* encoder, AVRational streamTimeBase,
                                 const TVideoStreamSetup& setup, const EngineOptions& options,
                                 const void* logSender)
    : encoder_(encoder),
      streamTimeBase_(streamTimeBase),
      setup_(setup),
      options_(options),
      logSender_(logSender),
      view_(makeFrame()),
      send_(makeFrame()),
      packet_(makePacket()) {
    if (!view_ || !send_ || !packet_) throw FFmpegException("av_mallocz fail");
    // With a filter graph the bands stay 0 and crop_ stays false, so the picture is not cut a
    // second time here.
    if (!setup_.UseFilters) {
        top_ = initialTop_ = options_.CropTop;
        bottom_ = initialBottom_ = options_.CropBottom;
        left_ = initialLeft_ = options_.CropLeft;
        right_ = initialRight_ = options_.CropRight;
        crop_ = top_ || bottom_ || left_ || right_;
    }
    resampleWidth_ = setup.Input.Width - left_ - right_;
    resampleHeight_ = setup.Input.Height - top_ - bottom_;
    resamplePixFmt_ = setup.Input.PixelFormat;
    if (setup_.UseFilters) return;  // the graph delivers the encoder's size and format

    // The size after cropping is what counts: 1920x1080 less 140 lines at the top and bottom goes
    // unscaled into a 1920x800 encoder of the same pixel format.
    resample_ = !(resampleWidth_ == encoder_->width && resampleHeight_ == encoder_->height &&
                  setup.Input.PixelFormat == encoder_->pix_fmt);
    if (resample_) {
        // Kept with the initial bands so that followSizeChange can work out new bands in
        // proportion. Without a scaler both stay 0, and followSizeChange throws before it would
        // divide by them.
        initialWidth_ = setup.Input.Width;
        initialHeight_ = setup.Input.Height;
        pictTmp_ = makeFrame();
        if (!pictTmp_) throw FFmpegException("Cannot allocate temp picture, check pix fmt");
        pictTmp_->format = encoder_->pix_fmt;
        pictTmp_->width = encoder_->width;
        pictTmp_->height = encoder_->height;
        if (av_frame_get_buffer(pictTmp_.get(), 0) < 0)
            throw FFmpegException("Cannot allocate temp picture, check pix fmt");
        makeScaler(resampleWidth_, resampleHeight_, setup.Input.PixelFormat);
        encoder_->bits_per_raw_sample = 0;
    }
}

VideoOutputPath::~VideoOutputPath() = default;

// Writing to the context while another thread encodes with it would be a data race. The first
// picture comes before that thread exists, so its aspect goes into the context and encoderThread
// copies it from there.
void VideoOutputPath::setSampleAspect(AVRational aspect) {
    // Once the encoder runs on its own thread, the aspect travels with the pictures.
    if (encoderThread_) sampleAspect_ = aspect;
    else encoder_->sample_aspect_ratio = aspect;
}

EncoderThread* VideoOutputPath::encoderThread() {
    // Diagnostics that read the encoder after each picture (per-frame
    // statistics, PSNR) keep it on the conversion thread, as does threads 1.
    const bool own = options_.ThreadCount != 1 && options_.VstatsFileName.empty() &&
                     !(encoder_->flags & AV_CODEC_FLAG_PSNR);
    // Made on the first encode call and kept from then on. While own is false the pointer stays
    // null and encode uses the encoder directly.
    if (own && !encoderThread_) {
        // Read before the thread starts, while the context is still used from this one.
        sampleAspect_ = encoder_->sample_aspect_ratio;
        encoderThread_ = std::make_unique<EncoderThread>(encoder_, (encoder_->flags & AV_CODEC_FLAG_PASS1) != 0,
                                                         EncoderThread::kDefaultDepth, setup_.Alive);
    }
    return encoderThread_.get();
}

void VideoOutputPath::makeScaler(int width, int height, AVPixelFormat format) {
    // The scaler cuts each picture into slices on threads of its own, as many
    // as the run's decoders may use (0: one per core). The slices give the
    // same pixels as one pass.
    scaler_.reset(sws_alloc_context());
    SwsContext* s = scaler_.get();
    // The chain stops at the first failure, so a null s is never given an option. sws_init_context
    // comes last because it builds the scaler from the options set before it.
    const bool made = s && av_opt_set_int(s, "srcw", width, 0) >= 0 && av_opt_set_int(s, "srch", height, 0) >= 0 &&
                      av_opt_set_int(s, "src_format", format, 0) >= 0 &&
                      av_opt_set_int(s, "dstw", encoder_->width, 0) >= 0 &&
                      av_opt_set_int(s, "dsth", encoder_->height, 0) >= 0 &&
                      av_opt_set_int(s, "dst_format", encoder_->pix_fmt, 0) >= 0 &&
                      av_opt_set_int(s, "sws_flags", options_.SwsFlags, 0) >= 0 &&
                      av_opt_set_int(s, "threads", ScalerThreads(options_), 0) >= 0 &&
                      sws_init_context(s, nullptr, nullptr) >= 0;
    if (!made) {
        scaler_.reset();
        throw FFmpegException("Cannot get resampling context");
    }
}

// Deciding the frame count first spares a dropped picture the crop and the scaling.
// followSizeChange has to run before cropped and the scaler, since it renews the bands and the
// context they use.
int VideoOutputPath::Process(const AVFrame* picture, std::int64_t syncInputPts,
                             float inputQuality, int inputFile, int inputStream,
                             TVideoCounters& counters, const Hooks& hooks) {
    // A filter graph's pictures carry the aspect the encoder is to write.
    if (setup_.UseFilters && picture->sample_aspect_ratio.num) setSampleAspect(picture->sample_aspect_ratio);
    const int frames = framesFor(syncInputPts, inputFile, inputStream, counters);
    // Zero for a dropped picture, and zero or less once the frame limit is reached. A size change
    // in such a picture is not looked at until a picture is kept.
    if (frames <= 0) return 0;
    followSizeChange(picture, inputFile, inputStream);
    const AVFrame* source = cropped(picture);
    // Cropping failed without ending the run: the picture is skipped and syncOpts_ stays where it
    // is.
    if (!source) return 0;
    if (resample_) {
        // The encoder may still hold a reference to the last scaled picture. This gives pictTmp_ a
        // buffer of its own in that case, so the scaler does not overwrite a picture still being
        // encoded.
        if (av_frame_make_writable(pictTmp_.get()) < 0)
            throw FFmpegException("Cannot allocate temp picture, check pix fmt");
        if (sws_scale_frame(scaler_.get(), pictTmp_.get(), source) < 0)
            throw FFmpegException("Cannot scale the picture to the encoder's size");
        source = pictTmp_.get();
    }
    return encodeCopies(picture, source, frames, inputQuality, counters, hooks);
}

int VideoOutputPath::framesFor(std::int64_t syncInputPts, int inputFile, int inputStream,
                               TVideoCounters& counters) {
    TFFLogger& log = TFFLogger::Logger();
    // The input position in encoder time-base units.
    const double syncIpts = static_cast<double>(syncInputPts - options_.StartTime) / 1000000.0 /
                                av_q2d(encoder_->time_base) - syncShift_;
    const TVideoSyncDecision decision = DecideVideoFrames(
        syncIpts, syncOpts_, options_.VideoSyncMethod, setup_.VariableFrameRateFormat, setup_.MaxGapFrames);
    const int frames = decision.Frames;
    // With syncOpts_ at 100 and a position of 5000, syncShift_ grows by 4900, so a following
    // picture at 5001 counts as 101. A position that is not finite leaves the shift alone, as
    // adding it would spoil all later positions.
    if (decision.Discontinuity) {
        // A broken timestamp: bridging the gap would repeat one picture
        // without end. Later pictures count from this one.
        if (std::isfinite(syncIpts)) syncShift_ += syncIpts - static_cast<double>(syncOpts_);
        log.Log(logSender_, llWarning,
                StrFormat("Input Stream #%d.%d: timestamp discontinuity of %.0f frames, not bridged", inputFile,
                          inputStream, syncIpts - static_cast<double>(syncOpts_)));
    } else if (frames == 0) {
        ++counters.DropFrames;
        counters.DupDropChanged = true;
        if (options_.Verbose > 2) log.Log(logSender_, llVerbose, "*** drop!");
    } else if (frames > 1) {
        // The first frame is the picture itself, so 3 frames are 2 repeats. This may throw, and
        // then the counters are not raised.
        checkRepeats(frames - 1, inputFile, inputStream);
        counters.DupFrames += frames - 1;
        counters.DupDropChanged = true;
        if (options_.Verbose > 2) log.Log(logSender_, llVerbose, StrFormat("*** %d dup!", frames - 1));
    }
    // Cuts the count to what the limit leaves: 5 frames with a limit of 100 and 98 already sent
    // become 2.
    return std::min(frames, options_.MaxFrames[mfVideo] - frameNumber_);
}

void VideoOutputPath::checkRepeats(int repeats, int inputFile, int inputStream) {
    // Checked before any copy is made: a broken time base would otherwise
    // fill the disk with one picture.
    if (repeats > setup_.MaxRepeatsPerPicture)
        throw FFmpegException(StrFormat("Input stream #%d.%d: one picture would be repeated %d times (at most %.0f): "
                                        "its timestamps are broken",
                                        inputFile, inputStream, repeats, setup_.MaxRepeatsPerPicture));
    // Summed over the whole stream, while the test above looks at one picture. A count equal to a
    // limit still passes, and the default infinite limits never stop the run.
    repeats_ += repeats;
    if (static_cast<double>(repeats_) > setup_.MaxRepeats)
        throw FFmpegException(StrFormat("Input stream #%d.%d: pictures repeated %lld times in all, more than the "
                                        "input's length allows (%.0f): its timestamps are broken",
                                        inputFile, inputStream, static_cast<long long>(repeats_), setup_.MaxRepeats));
}

void VideoOutputPath::followSizeChange(const AVFrame* picture, int inputFile, int inputStream) {
    const auto format = static_cast<AVPixelFormat>(picture->format);
    // Measured with the present bands, to compare with the cropped size the scaler was made for.
    const int croppedWidth = picture->width - left_ - right_;
    const int croppedHeight = picture->height - top_ - bottom_;
    if (setup_.UseFilters ||
        (croppedHeight == resampleHeight_ && croppedWidth == resampleWidth_ && format == resamplePixFmt_))
        return;
    const std::string msg = StrFormat("Input Stream #%d.%d frame size changed to %dx%d, %s", inputFile,
                                      inputStream, picture->width, picture->height, av_get_pix_fmt_name(format));
    TFFLogger::Logger().Log(logSender_, llQuiet, msg);
    // Without a scaler the encoder would get pictures of a size or format it was not set up for,
    // so the run ends here.
    if (!resample_) throw FFmpegException(msg);
    // New bands keep their proportions, on even lines and columns.
    top_ = (picture->height * initialTop_ / initialHeight_) & ~1;
    // Worked out from the initial values, so rounding does not add up over several changes. A band
    // of 140 in 1080 lines becomes 720 * 140 / 1080 = 93 at 720 lines, and clearing the lowest bit
    // makes it 92.
    bottom_ = (picture->height * initialBottom_ / initialHeight_) & ~1;
    left_ = (picture->width * initialLeft_ / initialWidth_) & ~1;
    right_ = (picture->width * initialRight_ / initialWidth_) & ~1;
    // Remembered so that further pictures of this size return early and keep the new scaler.
    resampleWidth_ = picture->width - left_ - right_;
    resampleHeight_ = picture->height - top_ - bottom_;
    resamplePixFmt_ = format;
    makeScaler(resampleWidth_, resampleHeight_, format);
}

const AVFrame* VideoOutputPath::cropped(const AVFrame* picture) {
    if (!crop_) return picture;
    // A view of the picture without the bands.
    av_frame_unref(view_.get());
    // A second reference to the same buffers: cropping changes the fields of view_ and leaves the
    // caller's picture as it was.
    int err = av_frame_ref(view_.get(), picture);
    if (err >= 0) {
        view_->crop_top = static_cast<size_t>(top_);
        view_->crop_bottom = static_cast<size_t>(bottom_);
        view_->crop_left = static_cast<size_t>(left_);
        view_->crop_right = static_cast<size_t>(right_);
        // Moves the data pointers and shrinks the size, with no pixels copied. The flag allows
        // unaligned pointers, without which the left band might be cut less than asked for.
        err = av_frame_apply_cropping(view_.get(), AV_FRAME_CROP_UNALIGNED);
    }
    if (err >= 0) return view_.get();
    if (options_.ExitOnError) throw FFmpegException("error cropping picture");
    TFFLogger::Logger().Log(logSender_, llError, "error cropping picture");
    return nullptr;
}

int VideoOutputPath::encodeCopies(const AVFrame* picture, const AVFrame* source, int frames,
                                  float inputQuality, TVideoCounters& counters, const Hooks& hooks) {
    int size = 0;
    for (int i = 0; i < frames; ++i) {
        // Asked before each copy, so a long run of repeats can be broken off.
        if (hooks.stop && hooks.stop()) break;
        av_frame_unref(send_.get());
        // A new reference for each copy lets the fields below be set without changing source, and
        // the encoder may keep the buffer.
        if (av_frame_ref(send_.get(), source) < 0) throw FFmpegException("Video encoding failed");
        // Taken from the picture as it came in, since source may be pictTmp_, a separate frame
        // that receives only scaled pixels.
        send_->interlaced_frame = picture->interlaced_frame;
        if (encoder_->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
            send_->top_field_first =
                options_.TopFieldFirst == -1 ? picture->top_field_first : options_.TopFieldFirst;
        // SameQuality passes the input's quality on; otherwise the encoder's global quality
        // applies to each frame.
        send_->quality = static_cast<int>(
            std::lround(options_.SameQuality ? inputQuality : encoder_->global_quality));
        // av_frame_ref copied the type source had; NONE leaves the choice to the encoder.
        if (!options_.MeThreshold) send_->pict_type = AV_PICTURE_TYPE_NONE;
        send_->pts = syncOpts_;
        // Frame 50 at a time base of 1/25 is shown at 2000000 microseconds.
        const std::int64_t ptsUs = av_rescale_q(syncOpts_, encoder_->time_base, AV_TIME_BASE_Q);
        const int bytes = encode(send_.get(), counters, hooks);
        // An encoder on its own thread gives the picture's packet later: the
        // picture is shown as it goes in.
        if (bytes > 0 || encoderThread_) {
            size = bytes;
            if (hooks.preview) hooks.preview(source, ptsUs);
        }
        // Counted even when no packet came out, because the next pts and the frame limit depend on
        // the pictures sent.
        ++syncOpts_;
        ++frameNumber_;
    }
    av_frame_unref(send_.get());  // the scaled picture's buffer is free for the next one
    return size;
}

// Returns the size of the last packet delivered during this call, or 0 when none was. An encoder
// may delay its output, so that packet can belong to an earlier picture.
int VideoOutputPath::encode(const AVFrame* picture, TVideoCounters& counters, const Hooks& hooks) {
    int lastSize = 0;
    if (EncoderThread* worker = encoderThread()) {
        worker->Send(picture, sampleAspect_);
        deliverAll(worker->Take(false), counters, hooks, lastSize);
        return lastSize;
    }
    if (avcodec_send_frame(encoder_, picture) < 0) throw FFmpegException("Video encoding failed");
    receivePackets(counters, hooks, lastSize);
    return lastSize;
}

// One picture can yield no packet or several, so this reads until the encoder wants more input
// (EAGAIN) or is fully drained (EOF). stats_out is read straight after each packet, before the
// next receive can change it.
void VideoOutputPath::receivePackets(TVideoCounters& counters, const Hooks& hooks, int& lastSize) {
    for (;;) {
        const int err = avcodec_receive_packet(encoder_, packet_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) throw FFmpegException("Video encoding failed");
        deliver(packet_.get(), encoder_->stats_out, counters, hooks, lastSize);
    }
}

void VideoOutputPath::deliverAll(std::vector<EncoderThread::Output> packets, TVideoCounters& counters,
                                 const Hooks& hooks, int& lastSize) {
    // Empty statistics become a null pointer, so deliver does not call the stats hook for them.
    for (EncoderThread::Output& out : packets)
        deliver(out.Packet.get(), out.Stats.empty() ? nullptr : out.Stats.c_str(), counters, hooks, lastSize);
}

void VideoOutputPath::deliver(AVPacket* packet, const char* stats, TVideoCounters& counters, const Hooks& hooks,
                              int& lastSize) {
    std::size_t sideSize = 0;
    // Packets without this side data leave the last quality, type and errors as they were.
    if (const std::uint8_t* q = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &sideSize);
        q && sideSize >= 6) {
        std::int32_t quality;
        std::memcpy(&quality, q, 4);
        // Turns the encoder's lambda units into quantiser units: 2360 / 118 = 20.
        lastQuality_ = static_cast<float>(quality) / kQP2Lambda;
        lastPictType_ = static_cast<AVPictureType>(q[4]);
        const int errors = std::min<int>(q[5], 3);
        // The errors start at byte 8 with 8 bytes each, so three need 32 bytes; a block of 24
        // bytes gives only two. The cap of 3 matches the size of lastErrors_.
        for (int i = 0; i < errors && sideSize >= static_cast<std::size_t>(8 + 8 * (i + 1)); ++i)
            std::memcpy(&lastErrors_[static_cast<std::size_t>(i)], q + 8 + 8 * i, 8);
    }
    // One frame in the encoder's time base; containers with edit lists
    // would otherwise cut a last frame that has no length.
    if (packet->duration <= 0) packet->duration = 1;
    // Comes after the duration is filled in, so that it is converted too: 1 at 1/25 becomes 3600
    // at 1/90000.
    av_packet_rescale_ts(packet, encoder_->time_base, streamTimeBase_);
    // The size is read before the packet hook runs, as the hook gets a packet it can change or
    // empty.
    lastSize = packet->size;
    counters.VideoSize += packet->size;
    // Called without a test, so this hook must be set; preview, stop and stats may be left empty.
    hooks.packets(packet);
    av_packet_unref(packet);
    if (hooks.stats && stats) hooks.stats(stats);
}

// Sends a null picture, which tells the encoder that no more follow, and delivers what it still
// holds. No picture can go in after that.
void VideoOutputPath::Drain(TVideoCounters& counters, const Hooks& hooks) {
    // An encoder that got no picture has nothing to give; its end of stream
    // waits for the close, which knows how to end an empty stream.
    if (frameNumber_ == 0) return;
    int lastSize = 0;
    if (encoderThread_) {
        encoderThread_->Send(nullptr, sampleAspect_);
        deliverAll(encoderThread_->Take(true), counters, hooks, lastSize);
        return;
    }
    const int err = avcodec_send_frame(encoder_, nullptr);
    // EOF means the encoder was already told to finish, so it is not an error and the remaining
    // packets are still read.
    if (err < 0 && err != AVERROR_EOF) throw FFmpegException("Video encoding failed");
    receivePackets(counters, hooks, lastSize);
}

}  // namespace kolmo
