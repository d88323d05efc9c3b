/*
 * Keeps the number of simultaneous conversions in the settings, held to the allowed range both
 * when read and when written.
 */
#include "app/BatchSettings.h"

#include <algorithm>

#include "app/IniFile.h"

namespace kolmo {

namespace {
constexpr const char* kSection = "settings";
constexpr const char* kKey = "ThreadCount";
}  // namespace

int SimultaneousConversions(const IniFile& settings) {
    const int count = settings.ReadInteger(kSection, kKey, kMinSimultaneous);
    // A stored 12 reads as 1, not 8; only writing clamps to the nearer end.
    return count >= kMinSimultaneous && count <= kMaxSimultaneous ? count : kMinSimultaneous;
}

void SetSimultaneousConversions(IniFile& settings, int count) {
    settings.WriteInteger(kSection, kKey, std::clamp(count, kMinSimultaneous, kMaxSimultaneous));
}

}  // namespace kolmo
