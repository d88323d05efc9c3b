// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/batch/BatchSettings.h"

#include <algorithm>

#include "app/settings/IniFile.h"

namespace kolmo {

namespace {
// Reads and writes two batch choices in one section of the settings, holding the count of
// simultaneous conversions within its limits in both directions.
constexpr const char* kSection = "settings";
constexpr const char* kKey = "ThreadCount";
constexpr const char* kSalvageKey = "SalvageDamaged";
}  // namespace

int SimultaneousConversions(const IniFile& settings) {
    const int count = settings.ReadInteger(kSection, kKey, kMinSimultaneous);
    // Unlike the setter, this does not clamp: a stored 20 reads as 1, while setting 20 stores 8.
    return count >= kMinSimultaneous && count <= kMaxSimultaneous ? count : kMinSimultaneous;
}

void SetSimultaneousConversions(IniFile& settings, int count) {
    settings.WriteInteger(kSection, kKey, std::clamp(count, kMinSimultaneous, kMaxSimultaneous));
}

bool KeepsDamagedParts(const IniFile& settings) { return settings.ReadInteger(kSection, kSalvageKey, 0) == 1; }

void SetKeepsDamagedParts(IniFile& settings, bool on) { settings.WriteInteger(kSection, kSalvageKey, on ? 1 : 0); }

}  // namespace kolmo
