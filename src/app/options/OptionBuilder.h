// SPDX-License-Identifier: GPL-2.0-or-later
// The option builder: turns the chosen profile (format INI definition and the
// user's choices) and a file's job record into the task component's input and
// output option records.
#pragma once

#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "app/batch/JobRecord.h"
#include "app/options/PixelShape.h"
#include "app/batch/UserQuestions.h"
#include "probe/ProbeTracks.h"
#include "services/TaskOptions.h"

namespace kolmo {

class TProfileChoices;

// What the builder needs to know of the input file (from the media probe).
struct TSourceFacts {
    int VideoStreams = 0;
    int Width = 0, Height = 0;  // first video stream, as stored
    int VideoBitRate = -1;      // bits per second
    int Rotation = 0;           // clockwise degrees to show it upright
    int SubtitleStreams = 0;
    int AudioStreams = 1;
    double FrameRate = 0;       // first video stream, pictures a second; 0: not known
    std::int64_t LengthUs = 0;  // the file's length; 0: not known
    int AudioChannels = 0;      // first audio stream; 0: not known
    std::string Path = {};      // the file (for the subtitle files beside it)
    std::vector<TTrackInfo> Tracks = {};  // its audio and subtitle tracks
    TRatio SampleAspect = {};             // first video stream's pixel shape, as stored

    // The picture's size as it is shown.
    int UprightWidth() const { return Rotation % 180 ? Height : Width; }
    int UprightHeight() const { return Rotation % 180 ? Width : Height; }
    TRatio UprightSampleAspect() const { return Rotation % 180 ? SampleAspect.Inverse() : SampleAspect; }
};

// askDefaultSize is asked when the frame-size choice is not a size: true
// uses 320x240, false the input's size. The desktop shows
// kDefaultSizeQuestion; the command line answers yes and says so.

// Whether the profile encodes a picture at all (an audio profile does not).
bool ConvertsPicture(const TProfileChoices& choices);

// Whether the profile encodes a picture and its frame-size choice is no size,
// so that BuildOptions asks askDefaultSize for a video file.
bool AsksDefaultSize(const TProfileChoices& choices);

// Fills input and output (output already reset, with its FileName) for one
// file. Returns why the profile's device cannot play the file as chosen (a
// frame size, frame rate or bit rate above what it plays, naming the limit):
// that file must not be converted. Empty when it can. Throws
// std::runtime_error when a choice that must be a whole number is not one.
[[nodiscard]] std::string BuildOptions(const TlvFilesRecord& job, const TProfileChoices& choices,
                                       TOutputOptions& output, const TSourceFacts& source, TInputOptions& input,
                                       const TAskDefaultSize& askDefaultSize);

// The input options the choices ask for, whatever the file holds (an audio
// profile reads no pictures); BuildOptions applies them too.
void ApplyInputChoices(const TProfileChoices& choices, TInputOptions& input);

// The size the file is to be fitted to in megabytes (the file's own choice,
// else the profile's "paraFitSize"); 0: none. Such a file converts in two
// passes where its encoder takes them (see FitsInTwoPasses).
double ChosenFitSize(const TlvFilesRecord& job, const TProfileChoices& choices);
// Whether the output's video encoder takes a first pass to learn the
// pictures before the pass that writes them.
bool FitsInTwoPasses(const TOutputOptions& output);

// The output length of the file: its trimmed span (the probe's length when
// the record knows none).
std::int64_t OutputLength(const TlvFilesRecord& job, const TSourceFacts& source);

// Whether the profile's container carries text subtitles (MP4, MOV, 3GP,
// Matroska); other profiles drop them.
bool KeepsSubtitles(const TProfileChoices& choices);

}  // namespace kolmo
