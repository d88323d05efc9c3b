// SPDX-License-Identifier: GPL-2.0-or-later
// The colour list of the watermark dialog: sixteen standard colours with
// swatches, and "Custom..." for any other.
#pragma once

#include <QComboBox>

#include <cstdint>

namespace kolmo {

void FillColours(QComboBox* list);
// Selects the colour (0xRRGGBB), adding it to the list when it is not there.
void SelectColour(QComboBox* list, std::uint32_t rgb);
std::uint32_t ChosenColour(const QComboBox* list);

}  // namespace kolmo
