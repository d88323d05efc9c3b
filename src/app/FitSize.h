// Fit to size: the video bit rate that makes a file come out at the size the
// user asks for, and the size a file is expected to come out at. A megabyte
// is 1,000,000 bytes, as file managers count.
#pragma once

#include <cstdint>

namespace kolmo {

// kbit/s of video that make lengthUs of output come to megabytes with sound
// at audioKbits, leaving room for the container; 0 when the sound alone
// takes that much or the length is not known.
int FitVideoKbits(double megabytes, std::int64_t lengthUs, int audioKbits);

// Bytes that lengthUs of video and sound at these rates come to, with the
// container; -1 when the length is not known.
std::int64_t ExpectedBytes(int videoKbits, int audioKbits, std::int64_t lengthUs);

// "12.3 MB", "850 kB".
const char* SizeUnit(std::int64_t bytes);
double SizeInUnit(std::int64_t bytes);

}  // namespace kolmo
