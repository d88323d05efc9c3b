// SPDX-License-Identifier: GPL-2.0-or-later
// Stream tables: every input stream, and the input stream each output stream is made from.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/pipeline/Transcoder.h"
#include "engine/FFmpegException.h"
#include "engine/open/StreamContent.h"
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

// Builds the two flat tables a run works on and pairs them: one entry per input stream, then one
// entry per output stream with the input stream that feeds it. buildInputTables has to run first,
// because lookups go through each file's FirstStream and StreamCount; chooseSources then checks
// the stream maps and takes each source from them or, without maps, by ranking. A set Discard flag
// marks an input stream that is not taken yet, and chooseSources clears it, so earlier output
// streams influence later choices. Output entries keep pointers into inputStreams_, which
// therefore must not grow or be reordered afterwards.
void Transcoder::buildInputTables() {
    int first = 0;
    for (std::size_t i = 0; i < job_.Inputs.size(); ++i) {
        AVFormatContext* ic = inputContext(static_cast<int>(i));
        InputFile f;
        // With inputs of 2 and 3 streams the files start at 0 and 2, so stream 1 of the second
        // input sits at index 3 of inputStreams_.
        f.FirstStream = first;
        f.StreamCount = static_cast<int>(ic->nb_streams);
        inputFiles_.push_back(f);
        std::vector<kolmo::InputStream>& records = job_.Inputs[i]->Streams;
        // A stream the demuxer found after opening has no record yet: it
        // gets one without settings, so every stream has exactly one.
        for (unsigned s = static_cast<unsigned>(records.size()); s < ic->nb_streams; ++s)
            records.push_back(kolmo::InputStream{ic->streams[s], nullptr, nullptr});
        const std::int64_t containerStart = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
        // An unknown container start counts as 0 here. Without a seek, or with CopyTs, KeepFrom
        // stays at the lowest int64 value, so no timestamp lies before it.
        const bool seeked = !opt_.CopyTs && job_.Inputs[i]->StartTimestamp != containerStart;
        for (unsigned s = 0; s < ic->nb_streams; ++s) {
            InputStream ist;
            if (seeked) ist.KeepFrom = 0;
            ist.FileIndex = static_cast<int>(i);
            ist.StreamIndex = static_cast<int>(s);
            // Taken only after the loop above has filled up records, since a push_back could move
            // the elements and leave this pointer dangling.
            ist.Record = &records[s];
            if (opt_.RateEmulation) ist.Start = av_gettime();
            inputStreams_.push_back(std::move(ist));
        }
        first += static_cast<int>(ic->nb_streams);
    }
}

// The bounds are the counts taken by buildInputTables, so a stream the demuxer adds later is not
// found.
Transcoder::InputStream* Transcoder::inputStream(int file, int stream) {
    if (file < 0 || file >= static_cast<int>(inputFiles_.size()) || stream < 0 ||
        stream >= inputFiles_[static_cast<std::size_t>(file)].StreamCount)
        return nullptr;
    return &inputStreams_[static_cast<std::size_t>(inputFiles_[static_cast<std::size_t>(file)].FirstStream + stream)];
}

// Runs before a source is picked, so that mappedSource can index the maps and use both lookups
// without testing for nullptr.
void Transcoder::checkStreamMaps() {
    int total = 0;
    for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
        AVFormatContext* oc = outputContext(static_cast<int>(k));
        if (oc->nb_streams == 0) {
            dumpFormat(oc, static_cast<int>(k));
            throw FFmpegException(StrFormat("Output file #%d does not contain any stream", static_cast<int>(k)));
        }
        // Join mode lists the one output once per input, and its streams count each time: two
        // inputs joined into an output of 2 streams need 4 maps.
        total += static_cast<int>(job_.Outputs[k]->Streams.size());
    }
    const auto& maps = opt_.StreamMaps;
    if (maps.empty()) return;
    if (static_cast<int>(maps.size()) != total)
        throw FFmpegException("Number of stream maps must match number of output streams");
    for (const auto& m : maps) {
        if (!inputStream(m.FileIndex, m.StreamIndex))
            throw FFmpegException(StrFormat("Could not find input stream #%d.%d", m.FileIndex, m.StreamIndex));
        if (!inputStream(m.SyncFileIndex, m.SyncStreamIndex))
            throw FFmpegException(StrFormat("Could not find sync stream #%d.%d", m.SyncFileIndex, m.SyncStreamIndex));
    }
}

void Transcoder::chooseSources() {
    checkStreamMaps();
    int n = 0;
    for (std::size_t k = 0; k < job_.Outputs.size(); ++k) {
        // n runs on across outputs and selects the map: with two outputs of 2 streams each, stream
        // 0 of the second uses map 2. The order also puts the first output's streams at the front
        // of outputStreams_, where ownerOf finds them by StreamIndex alone.
        for (std::size_t s = 0; s < job_.Outputs[k]->Streams.size(); ++s, ++n) {
            const kolmo::OutputStream& record = job_.Outputs[k]->Streams[s];
            OutputStream ost;
            ost.FileIndex = static_cast<int>(k);
            ost.StreamIndex = static_cast<int>(s);
            ost.Record = &record;
            InputStream* source = opt_.StreamMaps.empty() ? chosenSource(ost) : mappedSource(ost, n);
            source->Discard = false;
            ost.SourceIndex = static_cast<int>(source - inputStreams_.data());
            // Still unset when the source was chosen without a map; the stream is then
            // synchronized to its own source.
            if (!ost.SyncInput) ost.SyncInput = source;
            outputStreams_.push_back(std::move(ost));
        }
    }
}

// Discard is not consulted, so several maps may name the same input stream; only the media types
// have to agree.
Transcoder::InputStream* Transcoder::mappedSource(OutputStream& ost, int mapIndex) {
    const auto& m = opt_.StreamMaps[static_cast<std::size_t>(mapIndex)];
    InputStream* source = inputStream(m.FileIndex, m.StreamIndex);
    const AVMediaType type = ost.Stream()->codecpar->codec_type;
    if (source->Stream()->codecpar->codec_type != type) {
        dumpFormat(outputContext(ost.FileIndex), ost.FileIndex);
        throw FFmpegException(StrFormat("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.FileIndex,
                                        m.StreamIndex, MediaTypeName(source->Stream()->codecpar->codec_type).c_str(),
                                        ost.FileIndex, ost.StreamIndex, MediaTypeName(type).c_str()));
    }
    ost.SyncInput = inputStream(m.SyncFileIndex, m.SyncStreamIndex);
    return source;
}

// A ProgramId of 0 lets every stream through. Otherwise a file without that program contributes no
// stream at all.
bool Transcoder::inChosenProgram(const InputStream& ist) const {
    if (!opt_.ProgramId) return true;
    const AVFormatContext* ic = inputContext(ist.FileIndex);
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
        const AVProgram* prog = ic->programs[p];
        if (prog->id != opt_.ProgramId) continue;
        for (unsigned j = 0; j < prog->nb_stream_indexes; ++j)
            if (static_cast<int>(prog->stream_index[j]) == ist.StreamIndex) return true;
    }
    return false;
}

// The index counts all streams of the first input, not just those of the type. A stream that is
// missing, already taken or of another type gives nullptr, and chosenSource goes on to its
// ranking.
Transcoder::InputStream* Transcoder::preferredSource(AVMediaType type) {
    const int index = type == AVMEDIA_TYPE_AUDIO      ? opt_.PreferredAudioStream
                      : type == AVMEDIA_TYPE_SUBTITLE ? opt_.PreferredSubtitleStream
                                                      : -1;
    if (index < 0 || job_.JoinMode) return nullptr;
    InputStream* ist = inputStream(0, index);
    if (!ist || !ist->Discard || ist->Stream()->discard == AVDISCARD_ALL ||
        ist->Stream()->codecpar->codec_type != type)
        return nullptr;
    return ist;
}

Transcoder::InputStream* Transcoder::chosenSource(const OutputStream& ost) {
    const AVMediaType type = ost.Stream()->codecpar->codec_type;
    // The stream the application chose, when it is there.
    if (InputStream* preferred = preferredSource(type)) return preferred;
    // The not yet taken stream of the type; the library's own choice for its
    // file ranks first: the stream that showed the most frames while probing.
    InputStream* source = nullptr;
    // Ranks run from 0 to 3, so -1 lets even a rank 0 stream win. Content outweighs the library's
    // choice: a chosen stream without content scores 1 and loses to another with content at 2.
    // Only a higher rank replaces the source, so the earlier stream wins a tie.
    int bestRank = -1;
    for (auto& ist : inputStreams_) {
        if (!ist.Discard || ist.Stream()->discard == AVDISCARD_ALL || ist.Stream()->codecpar->codec_type != type)
            continue;
        if ((job_.JoinMode && ist.FileIndex != ost.FileIndex) || !inChosenProgram(ist)) continue;
        AVFormatContext* file = inputContext(ist.FileIndex);
        // A stream that carries content ranks before one that does not.
        const int rank = (CarriesContent(*ist.Stream()->codecpar) ? 2 : 0) +
                         (av_find_best_stream(file, type, -1, -1, nullptr, 0) == ist.StreamIndex ? 1 : 0);
        if (rank > bestRank) {
            bestRank = rank;
            source = &ist;
        }
    }
    // Nothing untaken is left, so a taken stream may serve again: with one audio input stream and
    // two audio outputs, both get the same source. A chosen program or join mode rules this out
    // and leads to the error below.
    if (!source && !opt_.ProgramId && !job_.JoinMode) {
        for (auto& ist : inputStreams_)
            if (ist.Stream()->codecpar->codec_type == type && ist.Stream()->discard != AVDISCARD_ALL &&
                (!source || CarriesContent(*ist.Stream()->codecpar)))
                source = &ist;  // the last one that carries content wins; streams may be shared
    }
    if (!source) {
        dumpFormat(outputContext(ost.FileIndex), ost.FileIndex);
        throw FFmpegException(StrFormat("Could not find input stream matching output stream #%d.%d (%s)",
                                        ost.FileIndex, ost.StreamIndex, MediaTypeName(type).c_str()));
    }
    return source;
}

}  // namespace kolmo
