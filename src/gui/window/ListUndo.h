// SPDX-License-Identifier: GPL-2.0-or-later
// What Remove and Clear took from the file list, kept so that Undo (Ctrl+Z)
// puts it back: each step the rows one command took, with their records,
// check marks and places. The last 20 steps are kept.
//
//   undo.Took({{2, row->Record, true}});   // Remove took row 2
//   for (const TTakenRow& r : undo.Undo()) // back at their places, in order
#pragma once

#include <vector>

#include "app/batch/JobRecord.h"

namespace kolmo {

struct TTakenRow {
    int Index = 0;  // its place in the list before it was taken
    TlvFilesRecord Record;
    bool Checked = true;
};

class TListUndo {
public:
    static constexpr std::size_t kSteps = 20;

    void Took(std::vector<TTakenRow> rows);
    bool CanUndo() const { return !steps_.empty(); }
    // The rows of the last step, by their places, lowest first.
    std::vector<TTakenRow> Undo();

private:
    std::vector<std::vector<TTakenRow>> steps_;
};

}  // namespace kolmo
