// SPDX-License-Identifier: GPL-2.0-or-later
// The probe's description of a file: container lines, metadata blocks,
// programs and one line per stream, separated by CR LF.
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "probe/CustomAVProbe.h"
#include "probe/ProbeHelpers.h"
#include "services/Formatting.h"
#include "services/MediaText.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avstring.h>
#include <libavutil/mathematics.h>
}

namespace kolmo {

using probe_detail::SecondsText;
using probe_detail::ToMicroseconds;

namespace {

using Lines = std::vector<std::string>;

// Readable names for ID3v2 frame ids that reach the tags untranslated.
std::string displayName(const char* key) {
    static const struct {
        const char* frame;
        const char* name;
    } names[] = {
        {"TALB", "album"},     {"TAL", "album"},       {"TCOM", "composer"},  {"TCON", "genre"},
        {"TCO", "genre"},      {"TCOP", "copyright"},  {"TDRL", "date"},      {"TENC", "encoder"},
        {"TEN", "encoder"},    {"TIT2", "title"},      {"TT2", "title"},      {"TLAN", "language"},
        {"TPE1", "artist"},    {"TP1", "artist"},      {"TPOS", "disc"},      {"TPUB", "publisher"},
        {"TRCK", "track"},     {"TRK", "track"},       {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
        {"TSOT", "titlesort"}, {"TYER", "year"},
    };
    // The match is exact and case-sensitive, so "TIT2" becomes "title" while any key not in the
    // table comes back unchanged.
    for (const auto& n : names)
        if (std::strcmp(key, n.frame) == 0) return n.name;
    return key;
}

// Ignores case as av_dict_get does without flags, so the single-tag test and the loop in
// addMetadata agree on what counts as the language.
bool isLanguageKey(const char* key) { return av_strcasecmp(key, "language") == 0; }

// "prefix Metadata:" and one line per tag, leaving out the language, which
// the stream line shows. Nothing when the language is all there is.
void addMetadata(Lines& lines, const AVDictionary* metadata, const std::string& prefix) {
    // av_dict_count gives 0 for a null dictionary, which is how a container or stream without tags
    // arrives here.
    const int count = av_dict_count(metadata);
    if (count == 0) return;
    // Without this test a lone language tag would leave a "Metadata:" heading with nothing under
    // it.
    if (count == 1 && av_dict_get(metadata, "language", nullptr, 0)) return;
    lines.push_back(prefix + "Metadata:");
    const AVDictionaryEntry* tag = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry; passing the previous entry back
    // in moves the search on to the next.
    while ((tag = av_dict_get(metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        if (isLanguageKey(tag->key)) continue;
        // Names are padded to 16 columns so that the colons line up; a longer name is not cut but
        // pushes its colon to the right.
        lines.push_back(StrFormat("%s  %-16s: %s", prefix.c_str(), displayName(tag->key).c_str(),
                               tag->value));
    }
}

// The libraries' one-line description of a stream's codec.
std::string codecText(const AVStream* st) {
    // avcodec_string wants a codec context, so a temporary one is filled from the stream's
    // parameters; no decoder is opened. If that fails the text is empty and the stream line simply
    // goes on after the colon.
    AVCodecContextPtr codec(avcodec_alloc_context3(nullptr));
    if (!codec || avcodec_parameters_to_context(codec.get(), st->codecpar) < 0) return {};
    char buf[256] = {};
    avcodec_string(buf, sizeof buf, codec.get(), 0);
    return buf;
}

// ", 29.97 fps", ", 25 tbr", ", 90k tbn".
std::string rateText(AVRational rate, const char* unit) {
    const double x = av_q2d(rate);
    // Rounding to hundredths first picks the format: 30000/1001 gives 2997, not a multiple of 100,
    // so "29.97"; 25 gives 2500, so "25"; 90000 gives 9000000, a multiple of 100000, so "90k".
    const long long hundredths = std::llround(100 * x);
    if (hundredths % 100 != 0) return StrFormat(", %3.2f %s", x, unit);
    if (hundredths % 100000 != 0) return StrFormat(", %1.0f %s", x, unit);
    return StrFormat(", %1.0fk %s", x / 1000, unit);
}

// Both parts must be non-zero because rates are divided out in rateText, and time bases are
// inverted first, which turns the numerator into the denominator.
bool isSet(AVRational r) { return r.num != 0 && r.den != 0; }

// Builds the line from left to right: id, language, reduced time base, codec, pixel shape, rates,
// times. The index must be below nb_streams; it is not checked here.
std::string streamLine(const AVFormatContext* ic, unsigned index) {
    const AVStream* st = ic->streams[index];
    const AVCodecParameters* par = st->codecpar;
    std::string line = StrFormat("Stream #%u", index);
    if (ic->iformat && (ic->iformat->flags & AVFMT_SHOW_IDS)) line += StrFormat("[0x%x]", st->id);
    const std::string language = MetadataValue(st->metadata, "language");
    if (!language.empty()) line += "(" + language + ")";

    const AVRational tb = probe_detail::UsableTimeBase(st->time_base);
    // Reduces the time base for display, so 2/180000 is shown as 1/90000.
    const int divisor = av_gcd(tb.num, tb.den);
    line += StrFormat(", %d/%d", divisor ? tb.num / divisor : tb.num, divisor ? tb.den / divisor : tb.den);
    line += ": " + codecText(st);

    const AVRational sar = st->sample_aspect_ratio;
    // The codec text may already give the codec's own pixel shape, so the container's is added
    // only when it is set and differs.
    if (sar.num != 0 && av_cmp_q(sar, par->sample_aspect_ratio) != 0) {
        AVRational dar{0, 1};
        // A 720x576 picture with 16:15 pixels gives 11520:8640, reduced to DAR 4:3. The products
        // are formed in 64 bits so that large pictures cannot overflow int.
        av_reduce(&dar.num, &dar.den, static_cast<std::int64_t>(par->width) * sar.num,
                  static_cast<std::int64_t>(par->height) * sar.den, 1024 * 1024);
        line += StrFormat(", PAR %d:%d DAR %d:%d", sar.num, sar.den, dar.num, dar.den);
    }

    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (isSet(st->avg_frame_rate)) line += rateText(st->avg_frame_rate, "fps");
        if (isSet(st->r_frame_rate)) line += rateText(st->r_frame_rate, "tbr");
        // Tests the raw time base, not the repaired tb above, so an unset one adds no rate. A time
        // base of 1/90000 is inverted to 90000 and shown as "90k tbn".
        if (isSet(st->time_base)) line += rateText(av_inv_q(st->time_base), "tbn");
        const AVRational codecTimeBase = av_stream_get_codec_timebase(st);
        if (isSet(codecTimeBase)) line += rateText(av_inv_q(codecTimeBase), "tbc");
    }

    // An unknown start is left out, whereas an unknown duration is shown as N/A. Negative starts
    // are kept: -500000 microseconds reads "-0.500000".
    if (st->start_time != AV_NOPTS_VALUE)
        line += ", StartTime: " + SecondsText(ToMicroseconds(st->start_time, st->time_base));
    if (st->duration == AV_NOPTS_VALUE)
        line += ", Duration: N/A";
    else
        line += ", Duration: " + FormatTime(ToMicroseconds(st->duration, st->time_base));
    return line;
}

void addStream(Lines& lines, const AVFormatContext* ic, unsigned index) {
    lines.push_back(streamLine(ic, index));
    addMetadata(lines, ic->streams[index]->metadata, "  ");
}

// A program tag under its older or its current name; "N/A" when absent.
std::string programTag(const AVDictionary* metadata, const char* key, const char* currentKey) {
    // An empty value counts as absent, so it too falls through to the second key and then to
    // "N/A".
    std::string value = MetadataValue(metadata, key);
    if (value.empty()) value = MetadataValue(metadata, currentKey);
    return value.empty() ? "N/A" : value;
}

}  // namespace

std::string TCustomAVProbe::GetFileInfoText() {
    const AVFormatContext* ic = FormatContext();
    if (!ic) {
        ReportError(llWarning, "file not loaded.");
        return {};
    }

    Lines lines;
    lines.push_back("File Name: " + FileName());
    lines.push_back("Format Name: " + FormatName());
    lines.push_back(std::string("Format Long Name: ") +
                    (ic->iformat && ic->iformat->long_name ? ic->iformat->long_name : ""));
    lines.push_back("File Size: " + FormatSize(FileSize()));

    if (ic->duration == AV_NOPTS_VALUE || ic->duration < 0)
        lines.push_back("Duration: N/A");
    else
        lines.push_back("Duration: " + FormatTime(ic->duration));
    // Unlike in the stream lines, a negative start time is left out here.
    if (ic->start_time != AV_NOPTS_VALUE && ic->start_time >= 0)
        lines.push_back("StartTime: " + SecondsText(ic->start_time));
    // The division drops the remainder: 1411200 bits per second is shown as 1411 kb/s.
    if (ic->bit_rate < 1)
        lines.push_back("Bit Rate: N/A");
    else
        lines.push_back(StrFormat("Bit Rate: %lld kb/s", static_cast<long long>(ic->bit_rate / 1000)));

    TFileStreamInfo info;
    GetFileStreamInfo(info);
    // GetFileStreamInfo gives 0 for a missing or unreadable creation time, so only times after
    // 1970 began are shown.
    if (info.Timestamp > 0)
        lines.push_back("Time Stamp: " +
                        FormatDateTime("yyyy-mm-dd hh:nn:ss", UnixToDateTime(info.Timestamp)));

    addMetadata(lines, ic->metadata, "");

    // Marks the streams printed under a program, so that the last loop adds just the rest. A
    // stream shared by two programs is printed under both.
    std::vector<bool> listed(ic->nb_streams, false);
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
        const AVProgram* program = ic->programs[p];
        lines.push_back(StrFormat("Program %d %s@%s", program->id,
                               programTag(program->metadata, "provider_name", "service_provider").c_str(),
                               programTag(program->metadata, "name", "service_name").c_str()));
        addMetadata(lines, program->metadata, "  ");
        for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
            const unsigned index = program->stream_index[k];
            // Keeps a program's stream number from reaching past the end of both ic->streams and
            // listed.
            if (index >= ic->nb_streams) continue;
            addStream(lines, ic, index);
            listed[index] = true;
        }
    }
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (!listed[i]) addStream(lines, ic, i);

    std::string text;
    for (const std::string& line : lines) {
        // The separator goes between lines and not after the last. Testing text works because the
        // first line, "File Name: ", is never empty.
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    return text;
}

}  // namespace kolmo
