// SPDX-License-Identifier: GPL-2.0-or-later
// What a file's output will weigh, measured rather than reckoned: a few short
// pieces of it converted with the batch's choices by the real encoders, into
// a private folder that goes with them. The encoders' rate control decides
// what a second costs: a still or simple picture far less than its bit rate,
// constant quality whatever the picture asks. The pieces run at idle
// priority, so the sampling only takes what nothing else wants.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/batch/JobRecord.h"

namespace kolmo {

class TGlobalObject;

// The pieces converted for a span: the whole span when it is short; else
// three short pieces spread over it, and the middle one again twice as long.
// A piece's output is what every output pays once (the container's header,
// the first picture, the encoder finding its rate) and then so much a
// second; the two middle pieces tell the two apart. Starts and lengths in
// microseconds from the file's start.
struct TSamplePiece {
    std::int64_t Start = 0, Length = 0;
};
std::vector<TSamplePiece> SamplePieces(std::int64_t spanStart, std::int64_t spanLength);

// An output's weight: Once bytes, and PerSecond for every second of it.
struct TSizeMeasure {
    double Once = 0, PerSecond = 0;
    // Bytes for a span of that many microseconds.
    double BytesFor(std::int64_t microseconds) const { return Once + PerSecond * microseconds / 1e6; }
};
// The measure from what the pieces of SamplePieces came to (bytes each, in
// their order).
TSizeMeasure MeasureFromPieces(const std::vector<TSamplePiece>& pieces, const std::vector<std::int64_t>& bytes);

// The job's output measured with the profile chosen in the settings; nothing
// when its length is not known, a piece failed, or stop was set (checked
// several times a second).
std::optional<TSizeMeasure> MeasureOutputSize(const TGlobalObject& global, const TlvFilesRecord& job,
                                              const std::atomic<bool>& stop);

}  // namespace kolmo
