// SPDX-License-Identifier: GPL-2.0-or-later
#include "DamagedMedia.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace kolmo::testing {

// Loads a clip into memory as bytes, changes that copy and writes it out again, so that a test can
// hand the engine a broken file. Changes are made in place in the vector, and nothing reaches the
// disk until WriteBytes. The random damages share no state between calls: FlipBits and Mutate each
// build their generator from the seed they are given. The two FLV time functions find their field
// through one common walk over the tags. Failures to read or write are thrown with the path in the
// message.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::size_t FindBytes(const std::vector<std::uint8_t>& bytes, const std::string& pattern, std::size_t from) {
    if (from >= bytes.size()) return std::string::npos;
    const auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), pattern.begin(),
                                pattern.end(), [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    return it == bytes.end() ? std::string::npos : static_cast<std::size_t>(it - bytes.begin());
}

void FlipBits(std::vector<std::uint8_t>& bytes, unsigned seed, int count, std::size_t keep) {
    // Without this return keep would lie above size - 1, an invalid range for the distribution;
    // for an empty vector size - 1 would also wrap around.
    if (bytes.size() <= keep) return;
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> where(keep, bytes.size() - 1);
    std::uniform_int_distribution<int> bit(0, 7);
    // Draws are independent, so one bit can be hit twice and regain its old value: count is the
    // most bits that can end up changed.
    for (int i = 0; i < count; ++i) bytes[where(random)] ^= static_cast<std::uint8_t>(1u << bit(random));
}

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    // at() throws std::out_of_range past the end, so the vector never grows. 0x11223344 is stored
    // as 44 33 22 11.
    for (int i = 0; i < 4; ++i) bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string Mutate(std::vector<std::uint8_t>& bytes, unsigned seed, std::size_t keep) {
    // More than 16 bytes must follow keep, so that the ranges drawn from below are not empty. With
    // keep 100, a vector of 116 bytes is left alone and one of 117 is damaged.
    if (bytes.size() <= keep + 16) return "too small to damage";
    std::mt19937 random(seed);
    auto where = [&](std::size_t from) {
        return std::uniform_int_distribution<std::size_t>(from, bytes.size() - 1)(random);
    };
    auto length = [&](std::size_t most) { return std::uniform_int_distribution<std::size_t>(1, most)(random); };
    // family, at and run are drawn before the switch even when the chosen case ignores them. The
    // order of draws decides what a seed does, so adding or moving one changes the damage for
    // existing seeds.
    const unsigned family = std::uniform_int_distribution<unsigned>(0, 6)(random);
    const std::size_t at = where(keep);
    // Clipped to the bytes left after at: at 900 of 1000, a length of 300 becomes 100.
    const std::size_t run = std::min(length(512), bytes.size() - at);
    switch (family) {
        case 0: {
            const int flips = static_cast<int>(length(40));
            FlipBits(bytes, seed, flips, keep);
            return std::to_string(flips) + " bit flips";
        }
        case 1:
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), run, 0);
            return std::to_string(run) + " bytes zeroed at " + std::to_string(at);
        case 2:
            for (std::size_t i = 0; i < run; ++i) bytes[at + i] = static_cast<std::uint8_t>(random());
            return std::to_string(run) + " random bytes at " + std::to_string(at);
        case 3: {
            const std::size_t from = where(keep);
            // run already fits behind at; this makes it fit behind from too. The bytes then go
            // through a separate block because the two ranges may overlap.
            const std::size_t n = std::min(run, bytes.size() - from);
            const std::vector<std::uint8_t> block(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                                  bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
            std::copy(block.begin(), block.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
            return std::to_string(n) + " bytes from " + std::to_string(from) + " copied to " + std::to_string(at);
        }
        case 4:
            // at is at least keep and below the size, so the spared bytes stay and at least one
            // byte is lost.
            bytes.resize(at);
            return "cut at " + std::to_string(at);
        case 5: {
            const std::size_t header = std::min<std::size_t>(bytes.size(), keep + 1024);
            const int writes = static_cast<int>(length(16));
            for (int i = 0; i < writes; ++i)
                bytes[std::uniform_int_distribution<std::size_t>(keep, header - 1)(random)] =
                    static_cast<std::uint8_t>(random());
            return std::to_string(writes) + " random bytes in the header";
        }
        default: {
            // Fields of the header (time bases, sizes, channel counts) at
            // their extremes.
            static const std::uint32_t kExtremes[] = {0, 1, 0x7fffffff, 0xffffffff, 0x10000};
            // Ending 4 bytes early leaves room for a whole field: with 117 bytes and keep 100,
            // header is 113, the highest offset 112 and the last byte written 115.
            const std::size_t header = std::min<std::size_t>(bytes.size() - 4, keep + 2048);
            const int fields = static_cast<int>(length(3));
            for (int i = 0; i < fields; ++i) {
                const std::size_t offset = std::uniform_int_distribution<std::size_t>(keep, header - 1)(random) & ~1u;
                const std::uint32_t value = kExtremes[random() % std::size(kExtremes)];
                for (int b = 0; b < 4; ++b) bytes[offset + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
            }
            return std::to_string(fields) + " header fields at extreme values";
        }
    }
}

namespace {

// Where the timestamp of the nth video tag of an FLV file sits (24 bits,
// then the most significant byte); npos when the file has fewer.
std::size_t flvVideoTagTimestamp(const std::vector<std::uint8_t>& bytes, int nth) {
    std::size_t at = 9 + 4;  // file header, first previous-tag size
    int videoTags = 0;
    // A tag header takes 11 bytes; requiring all of them keeps the reads of type, size and
    // timestamp in bounds, also in a truncated file.
    while (at + 11 <= bytes.size()) {
        const std::size_t size = (std::size_t{bytes[at + 1]} << 16) | (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (bytes[at] == 9 && ++videoTags == nth) return at + 4;
        // Skips header, payload and the trailing previous-tag size: a tag at 13 with size bytes 00
        // 01 14 (276) puts the next one at 304.
        at += 11 + size + 4;
    }
    return std::string::npos;
}

}  // namespace

std::int64_t FlvVideoTagTime(const std::vector<std::uint8_t>& bytes, int nth) {
    const std::size_t at = flvVideoTagTimestamp(bytes, nth);
    if (at == std::string::npos) return -1;
    // The byte stored last is the most significant: 00 03 E8 01 reads as 0x010003E8, 16778216 ms.
    // In 64 bits no stored time can come out as -1.
    return (std::int64_t{bytes[at + 3]} << 24) | (std::int64_t{bytes[at]} << 16) | (std::int64_t{bytes[at + 1]} << 8) |
           bytes[at + 2];
}

bool SetFlvVideoTagTime(std::vector<std::uint8_t>& bytes, int nth, std::uint32_t ms) {
    const std::size_t at = flvVideoTagTimestamp(bytes, nth);
    if (at == std::string::npos) return false;
    // Overwrites the four bytes in the order FlvVideoTagTime reads them; tag sizes and later
    // offsets stay valid.
    bytes[at] = static_cast<std::uint8_t>(ms >> 16);
    bytes[at + 1] = static_cast<std::uint8_t>(ms >> 8);
    bytes[at + 2] = static_cast<std::uint8_t>(ms);
    bytes[at + 3] = static_cast<std::uint8_t>(ms >> 24);
    return true;
}

}  // namespace kolmo::testing
