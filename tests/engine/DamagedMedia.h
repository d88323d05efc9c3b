// SPDX-License-Identifier: GPL-2.0-or-later
// Deterministic damage to generated clips, for the tests of damaged inputs:
// bit flips from a seed, truncation, a foreign header, patched fields.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kolmo::testing {

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The offset of the first occurrence of pattern at or after from; npos when none.
std::size_t FindBytes(const std::vector<std::uint8_t>& bytes, const std::string& pattern, std::size_t from = 0);

// count single-bit flips at positions drawn from seed, sparing the first
// keep bytes (so that the container is still recognised).
void FlipBits(std::vector<std::uint8_t>& bytes, unsigned seed, int count, std::size_t keep);

// Little-endian 32-bit field.
void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

// The time (milliseconds) of the nth video tag (from 1) of an FLV file;
// -1 when the file has fewer.
std::int64_t FlvVideoTagTime(const std::vector<std::uint8_t>& bytes, int nth);
// Sets it; false when the file has fewer video tags.
bool SetFlvVideoTagTime(std::vector<std::uint8_t>& bytes, int nth, std::uint32_t ms);

// One of a family of damages, drawn from seed: bit flips (sparse or dense),
// a run of bytes zeroed or set to random values, a block copied over
// another, the file cut short or random bytes written into its header. The
// first keep bytes are spared, so that the container is still recognised.
// Returns what was done, for messages.
std::string Mutate(std::vector<std::uint8_t>& bytes, unsigned seed, std::size_t keep);

}  // namespace kolmo::testing
