// How many files a batch of the desktop application converts at once, as
// the preferences store it ("ThreadCount" in the settings section).
#pragma once

namespace kolmo {

class IniFile;

inline constexpr int kMinSimultaneous = 1;
inline constexpr int kMaxSimultaneous = 8;

// The stored count; a missing, unreadable or out-of-range value reads as 1.
int SimultaneousConversions(const IniFile& settings);
// Stores count, brought into 1..8.
void SetSimultaneousConversions(IniFile& settings, int count);

}  // namespace kolmo
