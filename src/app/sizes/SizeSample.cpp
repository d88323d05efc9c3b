// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/sizes/SizeSample.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

#include "app/batch/BatchSession.h"
#include "app/batch/PrivateTempDir.h"
#include "app/batch/TrimmedLength.h"

namespace kolmo {

namespace {

// Estimates an output's size by converting short pieces of the source and splitting their cost
// into a fixed part and a part per second. The pieces become jobs of one batch in a temporary
// folder, and the sizes of the files they leave are turned into the measure. The order of the
// pieces is shared knowledge: the sizes are read by position, with the fourth piece starting where
// the second does. A single piece stands for the whole span.
constexpr std::int64_t kSecond = 1000000;
// Spans up to this long are converted whole: the measure is then exact.
constexpr std::int64_t kWholeUpTo = 12 * kSecond;
constexpr std::int64_t kPieceLength = 2 * kSecond;

std::int64_t fileBytes(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// Waits for the pieces' batch to end; false when stop was set meanwhile.
bool waitForEnd(TBatchSession& session, const std::atomic<bool>& stop) {
    // A stop is only requested, once, and the loop still waits for the batch to end, so the caller
    // never leaves while pieces are being converted. The timed wait lets a stop be noticed when no
    // news comes.
    while (!session.TakeNews().BatchEnded) {
        if (stop.load() && !session.StopRequested()) session.RequestStop();
        session.WaitForNews(std::chrono::milliseconds(100));
    }
    return !stop.load();
}

std::vector<TBatchJob> pieceJobs(const TlvFilesRecord& job, const std::vector<TSamplePiece>& pieces) {
    std::vector<TBatchJob> jobs;
    for (const TSamplePiece& piece : pieces) {
        TBatchJob sample{job, true, job.SourceFile};
        sample.Record.TrimStart = piece.Start;
        sample.Record.TrimLength = piece.Length;
        // A size meant for the whole output would otherwise be aimed at each short piece and spoil
        // the rate.
        sample.Record.FitSizeMB = 0;
        jobs.push_back(std::move(sample));
    }
    return jobs;
}

}  // namespace

std::vector<TSamplePiece> SamplePieces(std::int64_t spanStart, std::int64_t spanLength) {
    if (spanLength <= 0) return {};
    if (spanLength <= kWholeUpTo) return {{spanStart, spanLength}};
    std::vector<TSamplePiece> pieces;
    // The pieces are centred on the quarters: a span of 40 s from 0 gives starts at 9, 19 and 29
    // s, then 19 s again for 4 s. Spans here are longer than 12 s, so the quarters lie over 3 s
    // apart and the pieces stay inside the span, the first three without overlap.
    for (int quarter = 1; quarter <= 3; ++quarter)
        pieces.push_back({spanStart + spanLength * quarter / 4 - kPieceLength / 2, kPieceLength});
    pieces.push_back({pieces[1].Start, 2 * kPieceLength});
    return pieces;
}

// Expects one piece or four. With 300 kB for each short piece and 500 kB for the long one, the
// fixed part is 2 * 300 - 500 = 100 kB; the remaining 600 kB over 6 s make 100 kB a second. The
// clamp keeps noisy sizes from giving a negative fixed part or a negative rate.
TSizeMeasure MeasureFromPieces(const std::vector<TSamplePiece>& pieces, const std::vector<std::int64_t>& bytes) {
    // A span converted whole: a trim of it is taken as its share until measured.
    if (pieces.size() == 1) return {0, static_cast<double>(bytes[0]) * kSecond / static_cast<double>(pieces[0].Length)};
    // The middle piece twice as long costs its once-only part once.
    const double once = std::clamp(2.0 * static_cast<double>(bytes[1]) - static_cast<double>(bytes[3]), 0.0,
                                   static_cast<double>(std::min({bytes[0], bytes[1], bytes[2]})));
    const double spread = static_cast<double>(bytes[0] + bytes[1] + bytes[2]) - 3 * once;
    const double seconds = static_cast<double>(pieces[0].Length + pieces[1].Length + pieces[2].Length) / kSecond;
    return {once, spread / seconds};
}

std::optional<TSizeMeasure> MeasureOutputSize(const TGlobalObject& global, const TlvFilesRecord& job,
                                              const std::atomic<bool>& stop) {
    const std::vector<TSamplePiece> pieces = SamplePieces(std::max<std::int64_t>(job.TrimStart, 0), TrimmedLength(job));
    // Declared before the session, so it is destroyed after it.
    TPrivateTempDir folder;
    std::string error;
    if (pieces.empty() || !folder.Make("size-", error)) return std::nullopt;
    TBatchSession session(global);
    session.SetOutputDir(folder.Path());
    session.SetPreviewPictures(false);
    session.SetThreadPriority(TThreadPriority::tpIdle);
    TBatchCallbacks callbacks;
    callbacks.AskDefaultSize = [] { return true; };
    try {
        session.Start(pieceJobs(job, pieces), 1, callbacks);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!waitForEnd(session, stop)) return std::nullopt;
    std::vector<std::int64_t> bytes;
    for (const TTaskOutcome& outcome : session.Outcomes()) {
        bytes.push_back(fileBytes(outcome.ExistingOutput()));
        // One failed piece drops the whole measure, since the sums need each size in its place.
        if (outcome.Result != TTaskOutcome::Converted || bytes.back() < 0) return std::nullopt;
    }
    return MeasureFromPieces(pieces, bytes);
}

}  // namespace kolmo
