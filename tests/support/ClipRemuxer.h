// SPDX-License-Identifier: GPL-2.0-or-later
// Copies every stream of a clip into a new file, leaving room for streams a
// test adds (subtitles the media maker cannot write):
//
//   ClipRemuxer remux(input, output, "matroska");
//   AVStream* sub = remux.NewStream();   // describe it, then
//   remux.WriteHeader();
//   remux.Write(packet);                 // the added stream's packets
//   remux.CopyPacketsAndFinish();        // the clip's own, then the trailer
#pragma once

#include <filesystem>

#include "support/AvHandles.h"

namespace kolmo::testsupport {

class ClipRemuxer {
public:
    // Throws std::runtime_error naming the step that failed.
    ClipRemuxer(const std::filesystem::path& input, const std::filesystem::path& output, const char* muxer);

    AVFormatContext* Output() const { return out_.get(); }
    AVStream* NewStream();
    void WriteHeader();
    void Write(AVPacket* packet);
    void CopyPacketsAndFinish();

private:
    std::filesystem::path output_;
    InputContextPtr in_;
    OutputContextPtr out_;
};

}  // namespace kolmo::testsupport
