// The setup phase of a run: stream tables, stream choice, codec parameters,
// codecs, metadata, chapters and headers.
#include <cinttypes>
#include <climits>
#include <cstring>

#include "services/StringFormat.h"
#include "engine/FFmpegException.h"
#include "engine/StreamRotation.h"
#include "engine/Transcoder.h"
#include "services/FFmpegLoader.h"
#include "services/FFmpegLogger.h"
#include "services/FileUtil.h"
#include "services/Formatting.h"
#include "services/MediaText.h"

extern "C" {
#include <libavutil/time.h>
}

namespace kolmo {

namespace {

// Prepares a transcoding job to run, from raw input contexts to opened codecs and written headers.
// One flat table holds the streams of the inputs, and each output stream is tied to its source
// there by index and to its sync stream by pointer, so that table must not grow or be reordered
// once sources are chosen. Preparing a stream either copies its parameters or marks both ends as
// needing codecs, and the opening steps act only on those marks. Encoders must be open before
// headers are written, because opening fills in the parameters the muxer stores. In join mode the
// first output stands for the whole group: it alone gets encoders, a header and chapters.
void dumpFormat(AVFormatContext* oc, int index) { av_dump_format(oc, index, oc->url, 1); }

}  // namespace

// The options are read through the member job_ and not the parameter, which has already been moved
// from. This relies on job_ being declared before opt_ in the class, since members are initialised
// in declaration order. Options must not be null.
Transcoder::Transcoder(TTranscodeJob job)
    : job_(std::move(job)),
      opt_(*job_.Options),
      frame_(makeFrame()),
      filterIn_(makeFrame()),
      filterOut_(makeFrame()),
      packet_(makePacket()) {}

// Codecs are released here as well, so a run that ends in an exception during setup still gives
// them up. After an explicit CloseCodecs this second call finds nothing left to release.
Transcoder::~Transcoder() { CloseCodecs(); }

// Takes the stream count of the first output as the size of a group; a job without outputs gives
// 0.
int Transcoder::groupSize() const {
    return job_.Outputs.empty() ? 0 : static_cast<int>(job_.Outputs[0].Streams.size());
}

// Outside join mode this is true for every stream; in join mode only the streams of output 0 pass.
// Encoder opening and path creation both use it, so a stream without its own encoder gets no path
// either.
bool Transcoder::firstGroup(const OutputStream& ost) const {
    return !job_.JoinMode || ost.FileIndex == 0;
}

// Builds the flat stream table and, for each file, the offset of its first stream in it. With
// inputs of 2 and 3 streams the offsets are 0 and 2, so stream #1.1 sits at index 3.
void Transcoder::buildInputTables() {
    int first = 0;
    for (std::size_t i = 0; i < job_.Inputs.size(); ++i) {
        AVFormatContext* ic = job_.Inputs[i].Context;
        InputFile f;
        f.FirstStream = first;
        f.StreamCount = static_cast<int>(ic->nb_streams);
        inputFiles_.push_back(f);
        for (unsigned s = 0; s < ic->nb_streams; ++s) {
            InputStream ist;
            ist.FileIndex = static_cast<int>(i);
            ist.StreamIndex = static_cast<int>(s);
            ist.Stream = ic->streams[s];
            // Wall clock time in microseconds, taken per stream and only when the input is to be
            // paced at its own rate.
            if (opt_.RateEmulation) ist.Start = av_gettime();
            inputStreams_.push_back(std::move(ist));
        }
        first += static_cast<int>(ic->nb_streams);
    }
}

// Creates one output entry per job stream, in file and then stream order, and gives each a source.
// With stream maps the caller decides; without them a stream of the same media type is searched.
// Needs the tables from buildInputTables, and throws when any output stream is left without a
// source.
void Transcoder::chooseSources() {
    int total = 0;
    for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
        AVFormatContext* oc = job_.Outputs[k].Context;
        if (oc->nb_streams == 0) {
            dumpFormat(oc, static_cast<int>(k));
            throw FFmpegException(StrFormat("Output file #%d does not contain any stream", static_cast<int>(k)));
        }
        // The total spans all outputs because the maps form one list for the whole job: two
        // outputs of 2 streams each need exactly 4 maps.
        total += static_cast<int>(job_.Outputs[k].Streams.size());
    }

    const auto& maps = opt_.StreamMaps;
    // Translates a file and stream pair into an entry of the flat table, or nullptr when either
    // number is out of range. The file is tested first, since the stream test indexes inputFiles_
    // with it.
    auto inputStream = [&](int file, int stream) -> InputStream* {
        if (file < 0 || file >= static_cast<int>(inputFiles_.size()) || stream < 0 ||
            stream >= inputFiles_[file].StreamCount)
            return nullptr;
        return &inputStreams_[static_cast<std::size_t>(inputFiles_[file].FirstStream + stream)];
    };
    if (!maps.empty()) {
        if (static_cast<int>(maps.size()) != total)
            throw FFmpegException("Number of stream maps must match number of output streams");
        // Both ends of each map are checked before any output entry is built, so the assignment
        // below can use the looked up pointers without testing them again.
        for (const auto& m : maps) {
            if (!inputStream(m.FileIndex, m.StreamIndex))
                throw FFmpegException(StrFormat("Could not find input stream #%d.%d", m.FileIndex, m.StreamIndex));
            if (!inputStream(m.SyncFileIndex, m.SyncStreamIndex))
                throw FFmpegException(StrFormat("Could not find sync stream #%d.%d", m.SyncFileIndex, m.SyncStreamIndex));
        }
    }

    // Counts output streams across files and does not restart per file, which keeps it in step
    // with the map list. With 2 streams in output 0, the first stream of output 1 uses map 2.
    int n = 0;
    for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
        for (std::size_t s = 0; s < job_.Outputs[k].Streams.size(); ++s, ++n) {
            const TJobOutputStream& js = job_.Outputs[k].Streams[s];
            OutputStream ost;
            ost.FileIndex = static_cast<int>(k);
            ost.StreamIndex = static_cast<int>(s);
            ost.Stream = js.Stream;
            ost.Encoder = js.Encoder;
            ost.Codec = js.Codec;
            ost.Copy = js.Copy;
            const AVMediaType type = js.Stream->codecpar->codec_type;

            InputStream* source = nullptr;
            if (!maps.empty()) {
                const auto& m = maps[static_cast<std::size_t>(n)];
                source = inputStream(m.FileIndex, m.StreamIndex);
                if (source->Stream->codecpar->codec_type != type) {
                    dumpFormat(job_.Outputs[k].Context, static_cast<int>(k));
                    throw FFmpegException(StrFormat(
                        "Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.FileIndex,
                        m.StreamIndex, MediaTypeName(source->Stream->codecpar->codec_type).c_str(),
                        ost.FileIndex, ost.StreamIndex, MediaTypeName(type).c_str()));
                }
                ost.SyncInput = inputStream(m.SyncFileIndex, m.SyncStreamIndex);
            } else {
                // The not yet taken stream of the type with the most frames seen while probing.
                int bestFrames = -1;
                for (auto& ist : inputStreams_) {
                    // A stream still marked Discard has not been taken by an earlier output
                    // stream; choosing one clears the mark further down. Streams the demuxer was
                    // told to drop are never candidates.
                    if (!ist.Discard || ist.Stream->discard == AVDISCARD_ALL ||
                        ist.Stream->codecpar->codec_type != type)
                        continue;
                    // In join mode output k draws only on input k, so the files pair up by
                    // position.
                    if (job_.JoinMode && ist.FileIndex != ost.FileIndex) continue;
                    // A program id other than 0 restricts the choice to streams listed in a
                    // program with that id, looked up in the candidate's own file. Stream numbers
                    // in a program are relative to that file, hence the comparison with
                    // StreamIndex.
                    if (opt_.ProgramId) {
                        AVFormatContext* ic = job_.Inputs[static_cast<std::size_t>(ist.FileIndex)].Context;
                        bool listed = false;
                        for (unsigned p = 0; p < ic->nb_programs && !listed; ++p) {
                            const AVProgram* prog = ic->programs[p];
                            if (prog->id != opt_.ProgramId) continue;
                            for (unsigned j = 0; j < prog->nb_stream_indexes; ++j)
                                if (static_cast<int>(prog->stream_index[j]) == ist.StreamIndex) listed = true;
                        }
                        if (!listed) continue;
                    }
                    // The library's own choice for the file ranks first: it is the
                    // stream that showed the most frames while probing.
                    AVFormatContext* owner = job_.Inputs[static_cast<std::size_t>(ist.FileIndex)].Context;
                    // The rank is only 1 for the library's pick and 0 for the others, not a real
                    // frame count. If audio streams 1 and 2 are free and the library prefers 2,
                    // stream 1 scores 0 and beats the initial -1, then stream 2 scores 1 and
                    // replaces it. A second audio output then finds only stream 1 free.
                    const int frames =
                        av_find_best_stream(owner, type, -1, -1, nullptr, 0) == ist.StreamIndex ? 1 : 0;
                    // The strict comparison lets the earliest stream win a tie, for instance
                    // between the preferred streams of two input files.
                    if (frames > bestFrames) {
                        bestFrames = frames;
                        source = &ist;
                    }
                }
                // With no free stream left, an already taken one may feed another output. This is
                // not done with a program id or in join mode, where it could pick a stream outside
                // the program or from the wrong file.
                if (!source && !opt_.ProgramId && !job_.JoinMode) {
                    for (auto& ist : inputStreams_)
                        if (ist.Stream->codecpar->codec_type == type && ist.Stream->discard != AVDISCARD_ALL)
                            source = &ist;  // the last one wins; streams may be shared
                }
                if (!source) {
                    dumpFormat(job_.Outputs[k].Context, static_cast<int>(k));
                    throw FFmpegException(StrFormat("Could not find input stream matching output stream #%d.%d (%s)",
                                                  ost.FileIndex, ost.StreamIndex, MediaTypeName(type).c_str()));
                }
            }
            source->Discard = false;
            // The source is stored as a position in the table, worked out from the pointer, which
            // is valid because source points into inputStreams_ itself.
            ost.SourceIndex = static_cast<int>(source - inputStreams_.data());
            // Without a map the stream is its own sync reference, so SyncInput is never null in
            // the finished table.
            if (!ost.SyncInput) ost.SyncInput = source;
            outputStreams_.push_back(std::move(ost));
        }
    }
}

// Sets up an output stream that passes packets through without decoding. The codec parameters come
// from the input, the tag and time base are adjusted for the output container, and options that
// need decoded frames are refused with an exception.
void Transcoder::prepareCopy(OutputStream& ost, InputStream& ist) {
    const AVCodecParameters* in = ist.Stream->codecpar;
    AVCodecParameters* out = ost.Stream->codecpar;
    // The sum is formed in 64 bits so that a huge extradata size cannot wrap around before it is
    // compared with the int limit.
    if (static_cast<std::int64_t>(in->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE > INT_MAX)
        throw FFmpegException("icodec.extradata_size is invalid (too large)");
    // The parameter copy overwrites the whole target, so a tag the caller has set beforehand is
    // saved here and put back afterwards.
    const std::uint32_t requestedTag = out->codec_tag;
    if (avcodec_parameters_copy(out, in) < 0) throw FFmpegException("av_mallocz fail");
    out->codec_tag = requestedTag;
    if (!out->codec_tag) {
        const AVOutputFormat* of = job_.Outputs[static_cast<std::size_t>(ost.FileIndex)].Context->oformat;
        // The input tag is kept in three cases: the container has no tag table, its table maps
        // that tag to the same codec, or it has no tag for the codec at all. Otherwise the tag
        // means something else in this container, and 0 leaves the choice to the muxer.
        if (!of->codec_tag || av_codec_get_id(of->codec_tag, in->codec_tag) == in->codec_id ||
            av_codec_get_tag(of->codec_tag, in->codec_id) <= 0)
            out->codec_tag = in->codec_tag;
        else
            out->codec_tag = 0;
    }
    // A stream time base far finer than the codec's frame duration is replaced by that duration.
    AVRational tb = ist.Stream->time_base;
    const AVRational fr = ist.Stream->avg_frame_rate;
    // With a time base of 1/90000 and 25 frames per second, the tick is below both 0.04 and 0.001,
    // so 1/25 is used. A time base of 1/1000 is not below 0.001 and stays as it is. An unknown
    // frame rate also leaves it unchanged, which avoids inverting a zero.
    if (in->codec_type == AVMEDIA_TYPE_VIDEO && fr.num > 0 && fr.den > 0 &&
        av_q2d(tb) < av_q2d(av_inv_q(fr)) && av_q2d(tb) < 0.001)
        tb = av_inv_q(fr);
    ost.Stream->time_base = tb;

    switch (in->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            // Packets are passed on undecoded, so a volume change could not be applied; any
            // setting but 256 is therefore an error and not silently ignored.
            if (opt_.AudioVolume != 256)
                throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
            // The copied block size is cleared for AC3 in general, but for MP3 only when it is 1;
            // other MP3 values are kept.
            if ((out->block_align == 1 && out->codec_id == AV_CODEC_ID_MP3) ||
                out->codec_id == AV_CODEC_ID_AC3)
                out->block_align = 0;
            break;
        case AVMEDIA_TYPE_VIDEO:
            if (job_.Preprocessor && job_.Preprocessor->HasCustomHook())
                throw FFmpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
            if (opt_.HookEnabled)
                throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
            if (job_.Preview && job_.Preview->Flags())
                throw FFmpegException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            break;
        default:
            throw FFmpegException("invalid codec_type of output stream");
    }
}

// Marks both the output and its input as needing a codec, which is what openEncoders and
// openDecoders look at later. For video it also builds the filter graph when one is needed, and
// this has to happen before the encoder opens because it can change the picture size.
void Transcoder::prepareEncoding(OutputStream& ost, InputStream& ist) {
    AVCodecContext* enc = ost.Encoder;
    const AVCodecParameters* in = ist.Stream->codecpar;
    switch (enc->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            ost.EncodingNeeded = ist.DecodingNeeded = true;
            break;
        case AVMEDIA_TYPE_VIDEO: {
            if (enc->pix_fmt == AV_PIX_FMT_NONE)
                throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
            // A damaged input whose pictures the stream scan could not decode.
            if (in->format < 0)
                throw FFmpegException(StrFormat(
                    "Input stream #%d.%d: video pixel format is unknown, stream cannot be decoded",
                    ist.FileIndex, ist.StreamIndex));
            ost.EncodingNeeded = ist.DecodingNeeded = true;
            const int rotation = StreamRotation(ist.Stream);
            // A graph is built for user filters or for a rotated input. In the remaining cases
            // Filters stays empty, and the video path is told so through UseFilters and receives
            // the crop values itself.
            if (!opt_.VideoFilters.empty() || rotation != 0) {
                TFilterGraphSpec spec;
                spec.Rotation = rotation;
                spec.InputWidth = in->width;
                spec.InputHeight = in->height;
                spec.InputFormat = static_cast<AVPixelFormat>(in->format);
                spec.InputSampleAspect = in->sample_aspect_ratio;
                spec.CropTop = opt_.CropTop;
                spec.CropBottom = opt_.CropBottom;
                spec.CropLeft = opt_.CropLeft;
                spec.CropRight = opt_.CropRight;
                spec.OutputWidth = enc->width;
                spec.OutputHeight = enc->height;
                spec.OutputFormat = enc->pix_fmt;
                spec.SwsFlags = opt_.SwsFlags;
                spec.Chain = opt_.VideoFilters;
                ist.Filters = std::make_unique<VideoFilterGraph>(spec);
                // Filters or a quarter turn may yield a size other than the requested one, and the
                // encoder must be opened with the size of the frames it will really receive.
                enc->width = ist.Filters->OutputWidth();
                enc->height = ist.Filters->OutputHeight();
            }
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE:
            ost.EncodingNeeded = ist.DecodingNeeded = true;
            break;
        default:
            throw FFmpegException("invalid codec_type of output stream");
    }
}

// Connects an encoder with its two-pass statistics: the first pass opens a log for writing, the
// second loads the log into memory. Without either pass flag nothing happens. The file name
// carries the position in the output table, so both passes must list their streams in the same
// order; with no prefix, index 2 gives "ffmpeg2pass-2.log".
void Transcoder::preparePasses(OutputStream& ost, int tableIndex) {
    AVCodecContext* enc = ost.Encoder;
    if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
    std::string name = (opt_.PassLogFilePrefix.empty() ? std::string("ffmpeg2pass") : opt_.PassLogFilePrefix) +
                       "-" + std::to_string(tableIndex) + ".log";
    // Cutting a long name also removes the index and extension at its end, so very long prefixes
    // can make several streams share one name.
    if (name.size() > 1023) name.resize(1023);
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        ost.LogFile.reset(std::fopen(name.c_str(), "wb"));
        if (!ost.LogFile)
            throw FFmpegException(StrFormat("Cannot write log file %s for pass-1 encoding", name.c_str()));
    } else {
        const int err = ReadWholeFile(name, ost.PassStats);
        if (err == -12)
            throw FFmpegException(StrFormat("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
        if (err != 0)
            throw FFmpegException(StrFormat("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
        // The encoder gets a pointer into PassStats and no copy of its own, so that buffer must
        // stay in place while the encoder is in use. CloseCodecs clears the pointer again.
        enc->stats_in = ost.PassStats.data();
    }
}

// Carries over what output and input have in common, then branches into copying or encoding. It
// needs SourceIndex from chooseSources and must run before the codecs are opened, since it sets
// encoder fields and the DecodingNeeded marks.
void Transcoder::prepareStream(OutputStream& ost) {
    InputStream& ist = inputStreams_[static_cast<std::size_t>(ost.SourceIndex)];
    // Stream tags, disposition and a few properties follow the input.
    // A re-encoded picture is turned upright: the rotation stays behind.
    const AVDictionaryEntry* tag = nullptr;
    // An empty key together with the ignore-suffix flag matches every entry, so passing the
    // previous tag back in walks the whole dictionary. Tags already set on the output stream win
    // over those of the input.
    while ((tag = av_dict_get(ist.Stream->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        if (ost.Copy || std::strcmp(tag->key, "rotate") != 0)
            av_dict_set(&ost.Stream->metadata, tag->key, tag->value, AV_DICT_DONT_OVERWRITE);
    ost.Stream->disposition = ist.Stream->disposition;
    if (ost.Copy) {
        prepareCopy(ost, ist);
        KeepRotation(ist.Stream, ost.Stream);
        return;
    }
    ost.Encoder->bits_per_raw_sample = ist.Stream->codecpar->bits_per_raw_sample;
    ost.Encoder->chroma_sample_location = ist.Stream->codecpar->chroma_location;
    prepareEncoding(ost, ist);
}

// Opens one encoder per encoded stream of the first group and passes the result on to the muxer's
// stream. Pass statistics and the subtitle header are supplied before the open because encoders
// read them while initialising.
void Transcoder::openEncoders() {
    for (std::size_t i = 0; i < outputStreams_.size(); ++i) {
        OutputStream& ost = outputStreams_[i];
        if (!ost.EncodingNeeded || !firstGroup(ost)) continue;
        preparePasses(ost, static_cast<int>(i));
        // A codec chosen by the job takes precedence; the lookup by id yields the library's
        // default encoder for that format.
        const AVCodec* codec = ost.Codec ? ost.Codec : avcodec_find_encoder(ost.Encoder->codec_id);
        const std::string type = MediaTypeName(ost.Encoder->codec_type);
        if (!codec) {
            logStreamMapping();
            throw FFmpegException(StrFormat("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                                          ost.Encoder->codec_id, ost.FileIndex, ost.StreamIndex, type.c_str()));
        }
        if (ost.Encoder->codec_type == AVMEDIA_TYPE_SUBTITLE)
            GiveSubtitleHeader(ost.Encoder, inputStreams_[static_cast<std::size_t>(ost.SourceIndex)].Stream->codecpar);
        int err;
        {
            // Opening is serialised by a process lock that openDecoders and CloseCodecs take too.
            // The scope is kept small so that logging and throwing below happen after its release.
            std::lock_guard<std::recursive_mutex> guard(CodecLock());
            ost.SavedCodecId = ost.Encoder->codec_id;
            err = avcodec_open2(ost.Encoder, codec, nullptr);
        }
        if (err < 0) {
            logStreamMapping();
            const std::string msg = StrFormat(
                "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters "
                "such as bit_rate, rate, width or height. Please check error log message to find out "
                "more detail information.",
                ost.FileIndex, ost.StreamIndex, type.c_str());
            throw FFmpegException(msg);
        }
        ost.EncoderOpen = true;
        totals_.ExtraSize += ost.Encoder->extradata_size;
        // The parameters are taken after the open because many encoders produce their extradata
        // only then, and the container header needs it.
        if (avcodec_parameters_from_context(ost.Stream->codecpar, ost.Encoder) < 0)
            throw FFmpegException("av_mallocz fail");
        ost.Stream->time_base = ost.Encoder->time_base;
    }
}

// Opens a decoder for each input stream that prepareEncoding marked. An input feeding several
// outputs is marked once and gets a single decoder; streams that are only copied get none.
void Transcoder::openDecoders() {
    for (auto& ist : inputStreams_) {
        if (!ist.DecodingNeeded) continue;
        const AVCodecParameters* par = ist.Stream->codecpar;
        const TJobInput& in = job_.Inputs[static_cast<std::size_t>(ist.FileIndex)];
        // The decoder list may be shorter than the stream list or hold empty entries; in both
        // cases the library's default decoder for the codec id is used.
        const AVCodec* codec = static_cast<std::size_t>(ist.StreamIndex) < in.Decoders.size() &&
                                       in.Decoders[static_cast<std::size_t>(ist.StreamIndex)]
                                   ? in.Decoders[static_cast<std::size_t>(ist.StreamIndex)]
                                   : avcodec_find_decoder(par->codec_id);
        const std::string type = MediaTypeName(par->codec_type);
        if (!codec) {
            const std::string msg = StrFormat("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                                            par->codec_id, ist.FileIndex, ist.StreamIndex, type.c_str());
            throw FFmpegException(msg);
        }
        const std::size_t si = static_cast<std::size_t>(ist.StreamIndex);
        // A context supplied by the job is used as it is and stays the job's property. Only when
        // there is none is one allocated, filled from the stream parameters and owned through
        // OwnDecoder; Decoder points to whichever applies.
        ist.Decoder = si < in.DecoderSettings.size() ? in.DecoderSettings[si] : nullptr;
        if (!ist.Decoder) {
            ist.OwnDecoder.reset(avcodec_alloc_context3(codec));
            if (!ist.OwnDecoder || avcodec_parameters_to_context(ist.OwnDecoder.get(), par) < 0)
                throw FFmpegException("av_mallocz fail");
            ist.Decoder = ist.OwnDecoder.get();
        }
        ist.Decoder->pkt_timebase = ist.Stream->time_base;
        int err;
        {
            std::lock_guard<std::recursive_mutex> guard(CodecLock());
            err = avcodec_open2(ist.Decoder, codec, nullptr);
        }
        if (err < 0) {
            // Decoder is cleared before the owned context is freed, so no dangling pointer remains
            // when the exception leaves. Decoders opened earlier in the loop stay open until
            // CloseCodecs.
            ist.Decoder = nullptr;
            ist.OwnDecoder.reset();
            const std::string msg = StrFormat("Error while opening decoder for input stream #%d.%d (%s)",
                                            ist.FileIndex, ist.StreamIndex, type.c_str());
            throw FFmpegException(msg);
        }
    }
}

// Copies file level tags from input to output as the maps ask. Existing output tags are kept, so
// when two maps give the same output a title, the first one stays. A bad index throws only when
// its map is reached, after earlier maps have been applied. Must run before the headers are
// written to have an effect on them.
void Transcoder::copyMetadataMaps() {
    for (const auto& m : opt_.MetaDataMaps) {
        if (m.OutFile < 0 || m.OutFile >= static_cast<int>(job_.Outputs.size())) {
            const std::string msg = StrFormat("Invalid output file index %d map_meta_data(%d,%d)", m.OutFile, m.OutFile, m.InFile);
            throw FFmpegException(msg);
        }
        if (m.InFile < 0 || m.InFile >= static_cast<int>(job_.Inputs.size())) {
            const std::string msg = StrFormat("Invalid input file index %d map_meta_data(%d,%d)", m.InFile, m.OutFile, m.InFile);
            throw FFmpegException(msg);
        }
        AVFormatContext* out = job_.Outputs[static_cast<std::size_t>(m.OutFile)].Context;
        const AVFormatContext* in = job_.Inputs[static_cast<std::size_t>(m.InFile)].Context;
        const AVDictionaryEntry* tag = nullptr;
        while ((tag = av_dict_get(in->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
            av_dict_set(&out->metadata, tag->key, tag->value, AV_DICT_DONT_OVERWRITE);
    }
}

// Appends the chapters of each input to each output, moved and trimmed to the part being
// transcoded. In join mode only output 0 receives them.
void Transcoder::copyChapters() {
    for (std::size_t i = 0; i < job_.Inputs.size(); ++i) {
        const AVFormatContext* ic = job_.Inputs[i].Context;
        if (!ic->nb_chapters) continue;
        for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
            if (job_.JoinMode && k > 0) break;
            AVFormatContext* oc = job_.Outputs[k].Context;
            for (unsigned c = 0; c < ic->nb_chapters; ++c) {
                const AVChapter* in = ic->chapters[c];
                // Start and length are converted to the chapter's own time base. Starting at 10 s
                // for 20 s with no timestamp offset and a base of 1/1000 gives tsOff 10000 and rt
                // 20000. A chapter from 5000 to 15000 then becomes 0 to 5000, and one starting at
                // 31000 lies past 30000 and ends the loop.
                const std::int64_t tsOff = av_rescale_q(opt_.StartTime - *job_.Inputs[i].TsOffset,
                                                        AV_TIME_BASE_Q, in->time_base);
                // INT64_MAX stands for no limit and is passed through unscaled, because rescaling
                // would turn it into an ordinary number.
                const std::int64_t rt = opt_.RecordingTime == INT64_MAX
                                            ? INT64_MAX
                                            : av_rescale_q(opt_.RecordingTime, AV_TIME_BASE_Q, in->time_base);
                if (in->end < tsOff) continue;
                // Leaving the loop instead of skipping assumes that chapters are sorted by start
                // time.
                if (rt != INT64_MAX && in->start > rt + tsOff) break;
                // Chapter and array come from the library's allocator because the output context
                // takes them over and frees them with its own functions.
                auto* out = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
                if (!out) throw FFmpegException("av_mallocz fail");
                out->id = in->id;
                out->time_base = in->time_base;
                out->start = std::max<std::int64_t>(0, in->start - tsOff);
                out->end = std::min(rt, in->end - tsOff);
                av_dict_copy(&out->metadata, in->metadata, 0);
                // The result goes into a separate variable first: on failure the old array is
                // still valid and owned by the context, and only the new chapter has to be freed.
                // The count rises only once the slot exists.
                void* grown = av_realloc_array(oc->chapters, oc->nb_chapters + 1, sizeof(AVChapter*));
                if (!grown) {
                    av_dict_free(&out->metadata);
                    av_free(out);
                    throw FFmpegException("av_realloc fail");
                }
                oc->chapters = static_cast<AVChapter**>(grown);
                oc->chapters[oc->nb_chapters++] = out;
            }
        }
    }
}

// Writes the header of each output, or of output 0 alone in join mode. Stream parameters, metadata
// and chapters must be final by now. The muxer may replace the stream time bases during this call,
// so values read earlier can be outdated.
void Transcoder::writeHeaders() {
    for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
        if (job_.JoinMode && k > 0) break;
        AVFormatContext* oc = job_.Outputs[k].Context;
        const int err = avformat_write_header(oc, nullptr);
        if (err < 0) {
            logStreamMapping();
            const std::string msg = StrFormat("Could not write header for output file #%d (incorrect codec parameters ?)",
                                            static_cast<int>(k));
            throw FFmpegException(msg);
        }
    }
}

// Dumps the outputs and then lists which input feeds which output stream. It also runs just before
// some setup exceptions, so it must cope with encoders that are not open yet. A negative Verbose
// suppresses the list but not the dump.
void Transcoder::logStreamMapping() {
    TFFLogger& log = TFFLogger::Logger();
    for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
        if (job_.JoinMode && k > 0) break;
        dumpFormat(job_.Outputs[k].Context, static_cast<int>(k));
    }
    if (opt_.Verbose < 0) return;
    log.Log(job_.Sender, llInfo, "Stream mapping:");
    for (const auto& ost : outputStreams_) {
        const InputStream& ist = inputStreams_[static_cast<std::size_t>(ost.SourceIndex)];
        std::string line = StrFormat("  Stream #%d.%d -> #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
                                   job_.JoinMode ? 0 : ost.FileIndex, ost.StreamIndex,
                                   MediaTypeName(ost.Stream->codecpar->codec_type).c_str());
        // Comparing addresses works because both pointers refer to the same table; the sync note
        // appears only when a map named a different stream.
        if (ost.SyncInput != &ist)
            line += StrFormat(" [sync #%d.%d (%s)]", ost.SyncInput->FileIndex, ost.SyncInput->StreamIndex,
                            MediaTypeName(ost.SyncInput->Stream->codecpar->codec_type).c_str());
        log.Log(job_.Sender, llInfo, line);
    }
}

// Creates the video, audio or subtitle path that feeds an opened encoder. Copied streams get none.
// The stream time base is read here, and writing the header can change it, so the moment of the
// call matters.
void Transcoder::createOutputPaths(OutputStream& ost) {
    if (!ost.EncodingNeeded) return;
    // In join mode later groups share the first group's encoders and paths.
    if (!firstGroup(ost)) return;
    InputStream& ist = inputStreams_[static_cast<std::size_t>(ost.SourceIndex)];
    switch (ost.Encoder->codec_type) {
        case AVMEDIA_TYPE_VIDEO: {
            TVideoPathOptions vo;
            vo.SyncMethod = opt_.VideoSyncMethod;
            vo.VariableFrameRateFormat =
                (job_.Outputs[static_cast<std::size_t>(ost.FileIndex)].Context->oformat->flags & AVFMT_VARIABLE_FPS) != 0;
            vo.MaxFrames = opt_.MaxFrames[mfVideo];
            vo.StartTime = opt_.StartTime;
            vo.SameQuality = opt_.SameQuality;
            vo.TopFieldFirst = opt_.TopFieldFirst;
            vo.MeThreshold = opt_.MeThreshold;
            vo.Verbose = opt_.Verbose;
            vo.ExitOnError = opt_.ExitOnError;
            vo.SwsFlags = opt_.SwsFlags;
            vo.UseFilters = static_cast<bool>(ist.Filters);
            vo.CropTop = opt_.CropTop;
            vo.CropBottom = opt_.CropBottom;
            vo.CropLeft = opt_.CropLeft;
            vo.CropRight = opt_.CropRight;
            // Turns the longest plausible gap into encoder ticks: 10 seconds at a time base of
            // 1/25 are 250 frames.
            vo.MaxGapFrames = maxGapSeconds() / av_q2d(ost.Encoder->time_base);
            const AVCodecParameters* in = ist.Stream->codecpar;
            TVideoInputFormat input{in->width, in->height, static_cast<AVPixelFormat>(in->format)};
            // Frames leaving the filter graph already have the encoder's size and format, so the
            // path must expect those and not the decoder's.
            if (ist.Filters) input = {ost.Encoder->width, ost.Encoder->height, ost.Encoder->pix_fmt};
            ost.Video = std::make_unique<VideoOutputPath>(ost.Encoder, ost.Stream->time_base, input, vo, job_.Sender);
            break;
        }
        case AVMEDIA_TYPE_AUDIO: {
            TAudioPathOptions ao;
            ao.SyncMethod = opt_.AudioSyncMethod;
            ao.DriftThreshold = opt_.AudioDriftThreshold;
            ao.Verbose = opt_.Verbose;
            ao.ExitOnError = opt_.ExitOnError;
            ao.StartTime = opt_.StartTime;
            ost.Audio = std::make_unique<AudioOutputPath>(ost.Encoder, ost.Stream->time_base, ao, job_.Sender);
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE:
            ost.Subtitle = std::make_unique<SubtitleOutputPath>(ost.Encoder, ost.Stream->time_base,
                                                                opt_.ExitOnError, job_.Sender);
            break;
        default:
            break;
    }
}

double Transcoder::maxGapSeconds() const {
    // No gap inside the inputs is longer than all of them together; when
    // their length is unknown, a few seconds.
    std::int64_t total = 0;
    // An unknown duration is a negative value in the library and is left out, so the sum covers
    // only inputs of known length. Inputs of 60 s and 30 s give 91.0 with the one second margin.
    for (const auto& in : job_.Inputs)
        if (in.Context->duration > 0) total += in.Context->duration;
    constexpr double kUnknownLengthGap = 10.0;
    return total > 0 ? static_cast<double>(total) / AV_TIME_BASE + 1.0 : kUnknownLengthGap;
}

// Releases paths, filters and decoders under the codec lock. Output paths go first because they
// were handed the encoder contexts. Decoders supplied by the job are only let go of, while owned
// ones are freed.
void Transcoder::CloseCodecs() {
    std::lock_guard<std::recursive_mutex> guard(CodecLock());
    for (auto& ost : outputStreams_) {
        ost.Video.reset();
        ost.Audio.reset();
        ost.Subtitle.reset();
        if (ost.EncoderOpen) {
            // The encoder context belongs to the engine; closing means freeing
            // what the open made, which the engine's free does. Keep it usable.
            ost.Encoder->stats_in = nullptr;
            ost.EncoderOpen = false;
        }
    }
    for (auto& ist : inputStreams_) {
        ist.Filters.reset();
        ist.Decoder = nullptr;
        ist.OwnDecoder.reset();
    }
}

}  // namespace kolmo
