// SPDX-License-Identifier: GPL-2.0-or-later
// What a row's output is expected to weigh with the current choices, for the
// file list: the size it is fitted to, or the bit rates over its trimmed
// length. The profile's rates are read once for the whole list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/batch/JobRecord.h"
#include "app/sizes/SizeSample.h"

namespace kolmo {

class TProfileChoices;

// The profile's choices that decide the sizes.
struct TSizeRates {
    double FitMB = 0;       // the batch's fit to size; 0: none
    int VideoKbits = 0;     // -1: "as source", not known beforehand
    int AudioKbits = 0;
    bool Quality = false;   // constant quality chosen for the batch
    bool QualityTaken = false;  // the video encoder keeps a quality (a row may choose one)
};
TSizeRates SizeRatesOf(const TProfileChoices& choices);

// Bytes; -1 when it cannot be told beforehand (constant quality, a bit rate
// "as source", a length not known). A measured rate (app/SizeSample), when
// there is one, goes before the profile's rates: the encoders spend less
// than their rate on a simple picture.
std::int64_t ExpectedOutputBytes(const TlvFilesRecord& job, const TSizeRates& rates,
                                 const std::optional<TSizeMeasure>& measured = std::nullopt);
// Whether a row's size is worth measuring: nothing else tells it as well
// (a size it is fitted to is the size).
bool SizeWorthMeasuring(const TlvFilesRecord& job, const TSizeRates& rates);
std::int64_t ExpectedOutputBytes(const TlvFilesRecord& job, const TProfileChoices& choices);

// "12.3 MB", "850 kB"; empty for -1.
std::string ExpectedSizeText(std::int64_t bytes);

}  // namespace kolmo
