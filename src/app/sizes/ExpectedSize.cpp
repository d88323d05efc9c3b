// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/sizes/ExpectedSize.h"

#include <cstdio>

#include "app/settings/AppText.h"
#include "app/options/FitSize.h"
#include "app/options/OptionBuilder.h"
#include "app/profiles/ProfileChoices.h"
#include "app/options/QualityScale.h"
#include "app/batch/TrimmedLength.h"

namespace kolmo {

namespace {

// A bit rate choice in kbit/s; -1 when it is not a number ("as source").
int kbits(const TProfileChoices& choices, const char* key, const char* defaultValue) {
    // A negative number is treated like text, so the only negative result is -1.
    const auto v = ParseNumber(Trim(choices.Para(key, defaultValue)));
    return v && *v >= 0 ? static_cast<int>(*v) : -1;
}

}  // namespace

// A rate of 0 means the stream is absent and adds nothing, while -1 means it is there at a rate
// not known. The two must stay apart, since only -1 makes the size unknown.
TSizeRates SizeRatesOf(const TProfileChoices& choices) {
    TSizeRates r;
    r.FitMB = ChosenFitSize({}, choices);
    const std::string encoder = Trim(choices.Para("paraVideoEncoder", ""));
    const bool audio = !Trim(choices.Para("paraAudioEncoder", "")).empty();
    r.VideoKbits = encoder.empty() ? 0 : kbits(choices, "paraVideoBitRate", "512");
    r.AudioKbits = audio ? kbits(choices, "paraAudioBitRate", "128") : 0;
    r.QualityTaken = QualityScaleOf(encoder).has_value();
    // A quality counts only when the encoder has a scale for it; a value that is missing, does not
    // read or is 0 leaves the bit rate in charge.
    r.Quality = r.QualityTaken && ParseInteger(Trim(choices.Para("paraQuality", ""))).value_or(0) > 0;
    return r;
}

namespace {

// The row's own size goes before the batch's; 0 or less in the row falls back to the batch.
double fitMegabytes(const TlvFilesRecord& job, const TSizeRates& rates) {
    return job.FitSizeMB > 0 ? job.FitSizeMB : rates.FitMB;
}

}  // namespace

bool SizeWorthMeasuring(const TlvFilesRecord& job, const TSizeRates& rates) {
    return fitMegabytes(job, rates) <= 0 && TrimmedLength(job) > 0;
}

// The order of the checks is the rule: a fitted size, then a measure, then the rates. A fit of 25
// gives 25000000 bytes, as a megabyte here is a million.
std::int64_t ExpectedOutputBytes(const TlvFilesRecord& job, const TSizeRates& rates,
                                 const std::optional<TSizeMeasure>& measured) {
    const double fit = fitMegabytes(job, rates);
    if (fit > 0) return static_cast<std::int64_t>(fit * 1e6);
    // Taken before the two checks below, so a measured row gets a size even with constant quality
    // or a rate "as source".
    if (measured && TrimmedLength(job) > 0) return static_cast<std::int64_t>(measured->BytesFor(TrimmedLength(job)));
    if (rates.VideoKbits < 0 || rates.AudioKbits < 0) return -1;
    if (rates.QualityTaken && (rates.Quality || job.Quality > 0)) return -1;
    return ExpectedBytes(rates.VideoKbits, rates.AudioKbits, TrimmedLength(job));
}

std::int64_t ExpectedOutputBytes(const TlvFilesRecord& job, const TProfileChoices& choices) {
    return ExpectedOutputBytes(job, SizeRatesOf(choices));
}

std::string ExpectedSizeText(std::int64_t bytes) {
    if (bytes < 0) return {};
    char text[32];
    std::snprintf(text, sizeof text, bytes >= 10000000 ? "%.0f %s" : "%.1f %s", SizeInUnit(bytes), SizeUnit(bytes));
    return text;
}

}  // namespace kolmo
