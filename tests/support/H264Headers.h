// SPDX-License-Identifier: GPL-2.0-or-later
// What an H.264 stream's parameter sets say, read from its codec extradata
// (the avcC record MP4 stores, or Annex B start codes): the first sequence
// parameter set and the first picture parameter set.
//
//   const ClipInfo info = readClip(path);  // keep it: the stream lives in it
//   auto headers = readH264Headers(info.firstStream(AVMEDIA_TYPE_VIDEO)->extradata);
//   headers->maxRefFrames  // max_num_ref_frames
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kolmo::testsupport {

struct H264Headers {
    // Sequence parameter set.
    int profileIdc = 0;        // 66 Baseline, 77 Main, 100 High ...
    int constraintFlags = 0;   // the byte after profile_idc: constraint_set0_flag is 0x80
    int levelIdc = 0;          // 30 is level 3.0
    int maxRefFrames = 0;      // max_num_ref_frames
    int widthMbs = 0;          // the coded frame, in macroblocks
    int heightMbs = 0;
    bool frameMbsOnly = true;  // progressive
    // Picture parameter set.
    bool cabac = false;         // entropy_coding_mode_flag
    bool weightedPred = false;  // weighted_pred_flag (P pictures)
    int weightedBipredIdc = 0;  // B pictures

    bool constrainedBaseline() const { return profileIdc == 66 && (constraintFlags & 0x40); }
};

// Nothing when the extradata holds no sequence and picture parameter set
// that can be read.
std::optional<H264Headers> readH264Headers(const std::vector<uint8_t>& extradata);

}  // namespace kolmo::testsupport
