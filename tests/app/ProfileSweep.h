// SPDX-License-Identifier: GPL-2.0-or-later
// The sweeps over the catalogues' profiles: what a profile's default choices
// should give (read from the format INI the way the option panel reads it,
// independent of the option builder), and one conversion through the batch.
#pragma once

#include <map>
#include <string>

#include "app/batch/BatchSession.h"
#include "app/settings/IniFile.h"

namespace kolmo::testsupport {

struct TProfileExpectation {
    std::string DemuxerName;  // as the demuxer calls itself ("mov,mp4,m4a,3gp,3g2,mj2", "avi" ...)
    std::string VideoCodec;   // codec id name read back, empty for audio profiles
    std::string AudioCodec;
    int Width = 0, Height = 0;
};

// sourceWidth x sourceHeight stands for "as source" (and is the source a size
// taken as a limit is measured against).
TProfileExpectation ExpectedOutput(const IniFile& formatIni, int code, int sourceWidth, int sourceHeight);

// Converts one file with the profile through the batch, as the desktop and
// kolmo-convert do (overrides as the command line's --vcodec ... give them),
// and waits for it.
TTaskOutcome ConvertWithBatch(const TGlobalObject& global, int code, const std::string& source,
                              const std::string& outDir, std::map<std::string, std::string> overrides = {});
// The same with the file's own record (crop, trim ...); its SourceFile is the file.
TTaskOutcome ConvertWithBatch(const TGlobalObject& global, int code, const TlvFilesRecord& record,
                              const std::string& outDir, std::map<std::string, std::string> overrides = {});

}  // namespace kolmo::testsupport
