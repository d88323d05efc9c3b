// SPDX-License-Identifier: GPL-2.0-or-later
// The crop frame of the editing dialogs' previews: an unfilled green
// rectangle, two pixels wide, around what the job's crop margins keep. It is
// never drawn into converted pictures.
#pragma once

namespace kolmo {

class Bitmap24;
struct TlvFilesRecord;

// The rectangle from (left, top) to (width - right, height - bottom), its two
// pixels of line inside that rectangle; parts outside the picture are left out.
void DrawCropFrame(Bitmap24& picture, int top, int left, int bottom, int right);
// The frame of a job's crop margins (the trim and crop previews).
void DrawCropFrame(Bitmap24& picture, const TlvFilesRecord& job);

}  // namespace kolmo
