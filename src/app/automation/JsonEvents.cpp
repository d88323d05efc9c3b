// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/automation/JsonEvents.h"

#include <charconv>
#include <cmath>

namespace kolmo {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    // Most leads allow any continuation byte here; four special leads narrow the range further
    // down.
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead < 0x80) return 1;
    // Leads C0 and C1 are left out because they could only encode characters that fit in one byte.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    // For example, E0 9F BF would spell U+07FF, which fits in two bytes, and ED A0 80 would spell
    // the surrogate U+D800.
    if (lead == 0xE0) low = 0xA0;       // no overlong forms
    else if (lead == 0xED) high = 0x9F;  // no surrogates
    else if (lead == 0xF0) low = 0x90;
    else if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    // The size test comes first, so a sequence cut off at the end of the text returns 0 before any
    // byte past the end is read.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
    // The second byte has been checked against its range already; the remaining ones need only the
    // continuation pattern 10xxxxxx.
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return length;
}

// Receives single-byte characters only; JsonString copies longer sequences whole.
void appendEscaped(std::string& out, char c) {
    static const char* const kHex = "0123456789abcdef";
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        default: break;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
        out += "\\u00";
        out += kHex[u >> 4];
        out += kHex[u & 15];
    } else {
        out += c;
    }
}

}  // namespace

// The result is valid JSON even when the text, such as a file name, is not valid UTF-8.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8Length(text, i);
        if (length == 0) {
            // Each bad byte gives one replacement character and moves on by one, so a good
            // character right after it is kept. The bytes E2 82 41 come out as two replacements
            // and then "A".
            out += "\\ufffd";
            ++i;
        } else if (length == 1) {
            appendEscaped(out, text[i++]);
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out + "\"";
}

// Writes at most three decimals, so 1.23456 becomes 1.235. JSON has no infinity or NaN, hence null
// for those.
std::string JsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char buf[64];
    const double rounded = std::round(value * 1000) / 1000;
    // A small negative value such as -0.0002 rounds to minus zero, which is written as plain 0.
    // to_chars ignores the locale, so the decimal point stays a point, and it adds no terminating
    // zero, so the length comes from result.ptr.
    const auto result = std::to_chars(buf, buf + sizeof buf, rounded == 0 ? 0.0 : rounded);
    return std::string(buf, result.ptr);
}

// json must already be valid JSON, since it goes into the output unchanged. Members keep the order
// in which they were added, and a repeated key is not merged.
TJsonObject& TJsonObject::addRaw(const std::string& key, std::string json) {
    members_.emplace_back(key, std::move(json));
    return *this;
}

TJsonObject& TJsonObject::AddString(const std::string& key, std::string_view value) { return addRaw(key, JsonString(value)); }
TJsonObject& TJsonObject::AddInteger(const std::string& key, std::int64_t value) { return addRaw(key, std::to_string(value)); }
TJsonObject& TJsonObject::AddNumber(const std::string& key, double value) { return addRaw(key, JsonNumber(value)); }
TJsonObject& TJsonObject::AddBool(const std::string& key, bool value) { return addRaw(key, value ? "true" : "false"); }
TJsonObject& TJsonObject::AddNull(const std::string& key) { return addRaw(key, "null"); }
// The value is turned into text now, so later changes to it do not show in this object.
TJsonObject& TJsonObject::AddObject(const std::string& key, const TJsonObject& value) { return addRaw(key, value.Text()); }

TJsonObject& TJsonObject::AddArray(const std::string& key, const std::vector<TJsonObject>& values) {
    std::string json = "[";
    // The comma goes before every element but the first, and an empty list gives "[]".
    for (std::size_t i = 0; i < values.size(); ++i) json += (i ? "," : "") + values[i].Text();
    return addRaw(key, json + "]");
}

// other must be a different object, because a vector cannot insert a range of its own elements.
TJsonObject& TJsonObject::Append(const TJsonObject& other) {
    members_.insert(members_.end(), other.members_.begin(), other.members_.end());
    return *this;
}

std::string TJsonObject::Text() const {
    std::string text = "{";
    for (std::size_t i = 0; i < members_.size(); ++i)
        text += (i ? "," : "") + JsonString(members_[i].first) + ":" + members_[i].second;
    return text + "}";
}

const char* OutcomeWord(TTaskOutcome::State state) {
    switch (state) {
        case TTaskOutcome::Converted: return "converted";
        case TTaskOutcome::Failed: return "failed";
        case TTaskOutcome::Stopped: return "stopped";
        // Waiting leaves the switch and shares the final return, which also covers a value outside
        // the enumeration.
        case TTaskOutcome::Waiting: break;
    }
    return "not_started";
}

TJsonObject FileResult(const TTaskOutcome& outcome, double elapsedSeconds, double lengthSeconds) {
    TJsonObject result;
    // The word "partial" replaces "converted" only. A failed task with Partial set still reads
    // "failed", while its "partial" member is true.
    result.AddString("file", outcome.Source)
        .AddString("outcome", outcome.Partial && outcome.Result == TTaskOutcome::Converted ? "partial"
                                                                                            : OutcomeWord(outcome.Result));
    const std::string output = outcome.ExistingOutput();
    if (output.empty()) result.AddNull("output");
    else result.AddString("output", output);
    result.AddBool("output_removed", outcome.OutputRemoved);
    // A converted file has no reason, even when it carries a message; that message goes into
    // "note" if the file is over target or partial.
    if (outcome.Result == TTaskOutcome::Converted || outcome.Message.empty()) result.AddNull("reason");
    else result.AddString("reason", outcome.Message);
    result.AddBool("over_target", outcome.OverTarget);
    result.AddBool("partial", outcome.Partial);
    // Unlike the other members, which are present with null or false when they do not apply,
    // "note" is left out altogether.
    if (outcome.OverTarget || outcome.Partial) result.AddString("note", outcome.Message);
    // A negative time means unknown: it is passed on as NAN, which JsonNumber writes as null.
    result.AddNumber("elapsed", elapsedSeconds >= 0 ? elapsedSeconds : NAN);
    result.AddNumber("length", lengthSeconds >= 0 ? lengthSeconds : NAN);
    return result;
}

std::string ProgressEvent(const TTaskProgress& info, int taskCount, const std::string& source) {
    const TProgressView view = DescribeTaskProgress(info, taskCount, source);
    TJsonObject event;
    // Tasks are counted from zero inside and from one in the event.
    event.AddString("event", "progress").AddInteger("task", info.Task + 1).AddInteger("tasks", taskCount);
    event.AddString("file", source);
    event.AddInteger("pass", info.Pass).AddInteger("passes", info.Passes);
    // A negative percentage is reported as null, so a reader can tell it from a real 0.
    if (view.Percent >= 0) event.AddInteger("percent", view.Percent);
    else event.AddNull("percent");
    // Durations are in microseconds and the event gives seconds: 12500000 becomes 12.5.
    event.AddNumber("time", static_cast<double>(info.CurrentDuration) / 1e6);
    if (info.TotalDuration > 0) event.AddNumber("length", static_cast<double>(info.TotalDuration) / 1e6);
    else event.AddNull("length");
    event.AddInteger("size", info.CurrentSize).AddInteger("fps", info.FPS);
    return event.Text();
}

// "event" comes first, followed by the members of the result, the same ones that the summary lists
// for the file.
std::string FileEvent(const TJsonObject& result) { return TJsonObject().AddString("event", "file").Append(result).Text(); }

std::string MessageEvent(const std::string& kind, const std::string& text) {
    return TJsonObject().AddString("event", kind).AddString("text", text).Text();
}

std::string SummaryEvent(const std::vector<TTaskOutcome>& outcomes, const std::vector<TJsonObject>& results,
                         int exitStatus, double seconds) {
    // Indexed by the task's state, so every state must have a value from 0 to 3; a further state
    // needs a larger array.
    int counts[4] = {}, partial = 0;
    for (const TTaskOutcome& o : outcomes) {
        // A partial file counts as partial and not as converted, so the five counts add up to
        // "files". One converted, one partial and one failed task give 1, 1 and 1, not 2
        // converted.
        const bool kept = o.Partial && o.Result == TTaskOutcome::Converted;
        partial += kept;
        counts[o.Result] += !kept;
    }
    TJsonObject event;
    event.AddString("event", "summary").AddInteger("files", static_cast<std::int64_t>(outcomes.size()));
    event.AddInteger("converted", counts[TTaskOutcome::Converted]).AddInteger("partial", partial);
    event.AddInteger("failed", counts[TTaskOutcome::Failed]);
    event.AddInteger("stopped", counts[TTaskOutcome::Stopped]).AddInteger("not_started", counts[TTaskOutcome::Waiting]);
    // The results are written as given, without being matched against the outcomes counted above.
    event.AddInteger("exit_status", exitStatus).AddNumber("seconds", seconds).AddArray("results", results);
    return event.Text();
}

}  // namespace kolmo
