// SPDX-License-Identifier: GPL-2.0-or-later
// The batch choices the preferences store in the settings section: how many
// files a batch of the desktop application converts at once ("ThreadCount")
// and whether damaged files are converted as far as they go.
#pragma once

namespace kolmo {

class IniFile;

inline constexpr int kMinSimultaneous = 1;
inline constexpr int kMaxSimultaneous = 8;

// The stored count; a missing, unreadable or out-of-range value reads as 1.
int SimultaneousConversions(const IniFile& settings);
// Stores count, brought into 1..8.
void SetSimultaneousConversions(IniFile& settings, int count);

// "Keep what can be converted from damaged files" ("SalvageDamaged"): a
// source that ends before its stated length converts as far as it goes,
// marked partial, instead of failing. Off unless stored as 1.
bool KeepsDamagedParts(const IniFile& settings);
void SetKeepsDamagedParts(IniFile& settings, bool on);

}  // namespace kolmo
