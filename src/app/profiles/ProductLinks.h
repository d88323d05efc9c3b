// SPDX-License-Identifier: GPL-2.0-or-later
// The product links menu: the maker's other products, each a caption and a
// web address, set when the program is built (KOLMO_PRODUCT_LINKS). An item
// without an address is shown greyed out.
#pragma once

#include <string>
#include <vector>

namespace kolmo {

struct TProductLink {
    std::string Caption;
    std::string Url;  // empty: none set
    bool operator==(const TProductLink&) const = default;
};

// "Caption|address;Caption|address;..." as the build gives it; an item
// without "|" has no address, empty items are skipped.
std::vector<TProductLink> ParseProductLinks(const std::string& text);

// The links this build carries.
std::vector<TProductLink> ProductLinks();

}  // namespace kolmo
