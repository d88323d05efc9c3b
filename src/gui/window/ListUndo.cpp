// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/window/ListUndo.h"

#include <algorithm>

namespace kolmo {

// Stacks each command's rows as one step, sorted by place so that putting them back in order keeps
// the later places right; a 21st step pushes out the oldest.
void TListUndo::Took(std::vector<TTakenRow> rows) {
    if (rows.empty()) return;
    std::sort(rows.begin(), rows.end(), [](const TTakenRow& a, const TTakenRow& b) { return a.Index < b.Index; });
    steps_.push_back(std::move(rows));
    if (steps_.size() > kSteps) steps_.erase(steps_.begin());
}

std::vector<TTakenRow> TListUndo::Undo() {
    if (steps_.empty()) return {};
    std::vector<TTakenRow> rows = std::move(steps_.back());
    steps_.pop_back();
    return rows;
}

}  // namespace kolmo
