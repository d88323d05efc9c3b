// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/profiles/Catalogue.h"

#include "app/settings/AppText.h"
#include "app/settings/IniFile.h"
#include "app/profiles/MyProfiles.h"

namespace kolmo {

namespace {

// Turns a catalogue into lookups by profile code and into the flat row list of a chooser.
// TCatalogueList::Build copies the names into a fixed table, then lays out category rows and,
// behind each open one, its profile rows. Toggle later inserts or erases those profile rows in
// place, so row indices below the toggled category shift. Build has to run before the other list
// methods have rows to work on, and SaveCategoryStates writes the open or closed states back under
// the keys Build reads.
const char* const kCategoryStates = "lstformat";

}  // namespace

std::string ProfileSection(int code) { return "formatInfo" + std::to_string(code); }

const TCatalogue& CatalogueOf(EditionKind edition) {
    return edition == EditionKind::General ? GeneralCatalogue() : PspCatalogue();
}

std::vector<TProfileRef> ListProfiles(const TCatalogue& catalogue) {
    std::vector<TProfileRef> profiles;
    for (int c = 0; c < static_cast<int>(catalogue.size()); ++c) {
        const TCategory& category = catalogue[c];
        for (int r = 0; r < static_cast<int>(category.Profiles.size()); ++r)
            profiles.push_back({ProfileCode(c, r), c, category.Profiles[r], category.Name});
    }
    return profiles;
}

std::optional<TProfileRef> FindProfile(const TCatalogue& catalogue, int code) {
    const int c = code / 100, r = code % 100;
    // The sign test is needed because division truncates toward zero: -1 gives category 0 and row
    // -1, which would pass both upper bound tests. Code 203 gives category 2, row 3.
    if (code < 0 || c >= static_cast<int>(catalogue.size())) return std::nullopt;
    const TCategory& category = catalogue[c];
    if (r >= static_cast<int>(category.Profiles.size())) return std::nullopt;
    return TProfileRef{code, c, category.Profiles[r], category.Name};
}

void TProfileNames::Clear() {
    for (auto& row : names_)
        for (auto& name : row) name.clear();
}

void TProfileNames::Fill(const TCatalogue& catalogue) {
    for (std::size_t c = 0; c < catalogue.size() && c < kSize; ++c)
        for (std::size_t r = 0; r < catalogue[c].Profiles.size() && r < kSize; ++r)
            names_[c][r] = catalogue[c].Profiles[r];
}

void TCatalogueList::Build(const TCatalogue& catalogue, const IniFile& settings,
                           const std::vector<std::pair<std::string, int>>& myProfiles) {
    // Clearing comes before Fill, which overwrites just the cells the new catalogue has; a name
    // left from a longer category would otherwise lengthen the new one.
    names_.Clear();
    rows_.clear();
    myRows_.clear();
    names_.Fill(catalogue);
    for (const auto& [name, base] : myProfiles) myRows_.push_back({true, false, false, base, MyProfileTitle(name), true});
    if (!myRows_.empty()) {
        // The user's own profiles are open until the user closes them.
        const int number = kMyProfilesCategoryNumber;
        rows_.push_back({false, true, true, number, kMyProfilesCategory});
        if (!settings.ReadBool(kCategoryStates, std::to_string(number), false)) expand(0);
    }
    for (int c = 0; c < static_cast<int>(catalogue.size()) && c < TProfileNames::kSize; ++c) {
        TItemInfo category{false, true, settings.ReadBool(kCategoryStates, std::to_string(c), true), c,
                           catalogue[c].Name};
        rows_.push_back(category);
        if (!category.ItemCollapsed) {
            rows_.back().ItemCollapsed = true;
            // The new row is the last one, so expand appends its profiles before the next category
            // is pushed.
            expand(static_cast<int>(rows_.size()) - 1);
        }
    }
}

void TCatalogueList::SaveCategoryStates(IniFile& settings) const {
    std::vector<std::pair<std::string, std::string>> states;
    for (const TItemInfo& row : rows_)
        if (row.ItemIsCategory) states.emplace_back(std::to_string(row.ItemCode), row.ItemCollapsed ? "1" : "0");
    settings.WriteStrings(kCategoryStates, states);
}

bool TCatalogueList::Toggle(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || !rows_[row].ItemIsCategory) return false;
    if (rows_[row].ItemCollapsed)
        expand(row);
    else
        collapse(row);
    return true;
}

// Searches the rows now in the list, so a profile in a collapsed category gives -1. With equal
// texts the first row wins.
int TCatalogueList::FindRow(const std::string& text) const {
    const std::string wanted = Trim(text);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Text == wanted) return static_cast<int>(i);
    return -1;
}

void TCatalogueList::expand(int row) {
    const int category = rows_[row].ItemCode;
    std::vector<TItemInfo> profiles;
    // This test comes first because the number -1 is no index into the name table, whose at()
    // would throw.
    if (category == kMyProfilesCategoryNumber) profiles = myRows_;
    else for (int r = 0; r < TProfileNames::kSize && !names_.Name(category, r).empty(); ++r)
        profiles.push_back({true, false, false, ProfileCode(category, r), names_.Name(category, r)});
    rows_.insert(rows_.begin() + row + 1, profiles.begin(), profiles.end());
    rows_[row].ItemCollapsed = false;
}

void TCatalogueList::collapse(int row) {
    // Profile rows run up to the next category row or the end of the list, so an empty category
    // erases nothing.
    auto first = rows_.begin() + row + 1, last = first;
    while (last != rows_.end() && !last->ItemIsCategory) ++last;
    rows_.erase(first, last);
    rows_[row].ItemCollapsed = true;
}

}  // namespace kolmo
