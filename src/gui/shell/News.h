// SPDX-License-Identifier: GPL-2.0-or-later
// The news lines the progress window shows, as the update file brings them.
#pragma once

#include <QString>

#include <vector>

namespace kolmo {

// One news line and the page it leads to (may be empty).
struct TAdInfo {
    QString AdText;
    QString AdUrl;
    bool operator==(const TAdInfo&) const = default;
};

// The news lines and the version the update file announced (empty until one was read).
struct TNews {
    std::vector<TAdInfo> Items;
    QString Announced;
};

}  // namespace kolmo
