// SPDX-License-Identifier: GPL-2.0-or-later
// The output profile catalogue: categories of device and format profiles.
//
// A profile's code is category number x 100 + row number, both from 0; the
// code names the profile's section "formatInfo" + code in the format INI
// (its definition) and in the settings INI (the user's choices).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/profiles/Edition.h"

namespace kolmo {

class IniFile;

struct TCategory {
    std::string Name;
    std::vector<std::string> Profiles;  // row order
};
using TCatalogue = std::vector<TCategory>;

const TCatalogue& PspCatalogue();
const TCatalogue& GeneralCatalogue();
const TCatalogue& CatalogueOf(EditionKind edition);

inline int ProfileCode(int category, int row) { return category * 100 + row; }
std::string ProfileSection(int code);  // "formatInfo" + code

struct TProfileRef {
    int Code = -1;
    int Category = -1;
    std::string Name;
    std::string CategoryName;
};
// Every profile of the catalogue in order.
std::vector<TProfileRef> ListProfiles(const TCatalogue& catalogue);
std::optional<TProfileRef> FindProfile(const TCatalogue& catalogue, int code);

// 51 x 51 names by category and row; an empty name ends a category.
class TProfileNames {
public:
    static constexpr int kSize = 51;
    void Clear();
    void Fill(const TCatalogue& catalogue);
    const std::string& Name(int category, int row) const { return names_.at(category).at(row); }

private:
    std::array<std::array<std::string, kSize>, kSize> names_;
};

// One row of the chooser list.
struct TItemInfo {
    bool ItemIsProfile = false;
    bool ItemIsCategory = false;
    bool ItemCollapsed = false;
    int ItemCode = 0;  // category rows: category number; profile rows: profile code
    std::string Text;
    // A My profile's row: ItemCode is its base profile's code, Text "My: NAME".
    // Its category row, first of all, has the number kMyProfilesCategoryNumber.
    bool ItemIsMyProfile = false;
};

inline constexpr int kMyProfilesCategoryNumber = -1;

// The chooser's rows: categories, each followed by its profiles while it is
// expanded. Category states live in the settings INI section "lstformat"
// (key = category number, true = collapsed, which is the default).
class TCatalogueList {
public:
    // With My profiles (name and base code each), their category comes first
    // (open unless the user closed it), with a row "My: NAME" for each.
    void Build(const TCatalogue& catalogue, const IniFile& settings,
               const std::vector<std::pair<std::string, int>>& myProfiles = {});
    void SaveCategoryStates(IniFile& settings) const;

    const std::vector<TItemInfo>& Rows() const { return rows_; }
    const TProfileNames& Names() const { return names_; }
    // Expands a collapsed category row or collapses an expanded one; other
    // rows are left alone. Returns whether anything changed.
    bool Toggle(int row);
    // The row whose text equals the trimmed text, -1 when none.
    int FindRow(const std::string& text) const;

private:
    void expand(int row);
    void collapse(int row);

    TProfileNames names_;
    std::vector<TItemInfo> myRows_;
    std::vector<TItemInfo> rows_;
};

}  // namespace kolmo
