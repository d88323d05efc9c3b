// Decodes one picture of a file into a 24-bit bitmap, so that tests can look
// at what a conversion drew.
#pragma once

#include <filesystem>

#include "services/Bitmap24.h"

namespace kolmo::testsupport {

// The first picture of the file's best video stream whose time is at or after
// the given second (the last picture when none is). Throws
// std::runtime_error when the file has no decodable picture.
void ReadPicture(const std::filesystem::path& file, double seconds, Bitmap24& picture);

// The mean of one colour byte (0 blue, 1 green, 2 red; -1 all three) over a
// rectangle of the picture.
double MeanLevel(const Bitmap24& picture, int x, int y, int width, int height, int channel = -1);

}  // namespace kolmo::testsupport
