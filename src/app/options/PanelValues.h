// SPDX-License-Identifier: GPL-2.0-or-later
// How the option panel's choices become the values the option builder reads:
// the display names of encoders, channel and volume items, zoom items and the
// frame-size rule. The panel, its "Default" button, the fresh-install defaults
// and the command line all go through these, so a choice means the same
// wherever it is made.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kolmo {

class IniFile;

// "mpeg-4" -> "mpeg4", "xvid" -> "libxvid", "h264" -> "libx264" ...; an item
// not in the table gives nothing (nothing is written).
std::optional<std::string> VideoEncoderValue(const std::string& item);
// "mp3" -> "libmp3lame", "aac" -> "libfaac", "ac-3" -> "ac3" ...
std::optional<std::string> AudioEncoderValue(const std::string& item);
// "as source", "mono 1 channel" -> "1", "stereo 2 channels" -> "2".
std::optional<std::string> ChannelValue(const std::string& item);
// "150%" -> "384" (256 = unchanged); percentages not in the table give nothing.
std::optional<std::string> VolumeValue(const std::string& item);
// Zoom items: 0 "full", 1 "lbox", 2 "pan", 3 "center".
std::string ZoomValue(int index);
int ZoomIndex(const std::string& value);  // -1 when unknown

// The frame-size field's rule on leaving it.
struct TFrameSizeCheck {
    enum Kind { AsSource, Invalid, Valid, Corrected } Result = Invalid;
    std::string Text;  // Valid: as typed; Corrected: rounded down to even, 0 -> 2
};
TFrameSizeCheck CheckFrameSize(const std::string& text);
std::string FrameSizeCorrectionMessage(const std::string& corrected);

// Accepted by the bit-rate and sample-rate fields.
bool IsVideoBitRateText(const std::string& text);  // integer or "as source"
bool IsAudioBitRateText(const std::string& text);  // integer, decimal or "as source"

// One settings value the panel writes into the profile's section.
struct TPanelWrite {
    std::string Key;
    std::string Value;
};

// The H.264 extras copied from the format INI when "h264" is chosen.
std::vector<TPanelWrite> H264Extras(const IniFile& formatIni, int code);

// What the "Default" button writes for a profile, in the order its change
// handlers run: each list's default item (the format INI's "i" index), mapped
// as that list's handler maps it, with the index keys. The zoom is left out:
// a profile without a zoom choice converts letterboxed.
std::vector<TPanelWrite> DefaultPanelWrites(const IniFile& formatIni, int code);

// The index keys ("iVideoEncoder" ...) that make the panel's lists show the
// given "para" values (para returns the value of a key, if any): for each list,
// the first item whose handler writes that value. Lists where no item does
// are left out.
std::vector<TPanelWrite> PanelIndexWrites(const IniFile& formatIni, int code,
                                          const std::function<std::optional<std::string>(const std::string&)>& para);

}  // namespace kolmo
