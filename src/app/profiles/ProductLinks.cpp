// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/profiles/ProductLinks.h"

#include <algorithm>

#include "ProductLinksBuild.h"
#include "services/TextHelpers.h"

namespace kolmo {

// Splits the build's link text at ";" and each item at its first "|", trimming both halves. Items
// without a caption are dropped, so "A|x;;B" gives A with address x and B with none. The loop ends
// because a last item moves from past the text's size.
std::vector<TProductLink> ParseProductLinks(const std::string& text) {
    std::vector<TProductLink> links;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = std::min(text.find(';', from), text.size());
        const std::string item = text.substr(from, end - from);
        from = end + 1;
        const std::size_t bar = item.find('|');
        TProductLink link{Trim(item.substr(0, bar)), bar == std::string::npos ? "" : Trim(item.substr(bar + 1))};
        if (!link.Caption.empty()) links.push_back(std::move(link));
    }
    return links;
}

std::vector<TProductLink> ProductLinks() { return ParseProductLinks(KOLMO_PRODUCT_LINKS); }

}  // namespace kolmo
