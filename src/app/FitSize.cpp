#include "app/FitSize.h"

#include <cmath>

namespace kolmo {

namespace {

// What the container adds to the coded streams (headers, index, packet
// framing): about one percent in MP4 and Matroska at these rates.
constexpr double kContainerShare = 0.01;

}  // namespace

int FitVideoKbits(double megabytes, std::int64_t lengthUs, int audioKbits) {
    if (megabytes <= 0 || lengthUs <= 0) return 0;
    const double totalKbits = megabytes * 8000.0 * (1.0 - kContainerShare);
    const double kbits = totalKbits / (static_cast<double>(lengthUs) / 1e6) - audioKbits;
    return kbits < 1 ? 0 : static_cast<int>(std::min(kbits, 2147483.0));
}

std::int64_t ExpectedBytes(int videoKbits, int audioKbits, std::int64_t lengthUs) {
    if (lengthUs <= 0) return -1;
    const double bits = (static_cast<double>(videoKbits) + audioKbits) * 1000.0 * lengthUs / 1e6;
    return static_cast<std::int64_t>(std::llround(bits / 8.0 / (1.0 - kContainerShare)));
}

const char* SizeUnit(std::int64_t bytes) { return bytes >= 1000000 ? "MB" : "kB"; }

double SizeInUnit(std::int64_t bytes) { return bytes >= 1000000 ? bytes / 1e6 : bytes / 1e3; }

}  // namespace kolmo
