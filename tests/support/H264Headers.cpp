// SPDX-License-Identifier: GPL-2.0-or-later
// readH264Headers: the fields of the first SPS and PPS that say which
// profile, level and coding tools a stream uses.
#include "support/H264Headers.h"

#include <stdexcept>

namespace kolmo::testsupport {
namespace {

using Bytes = std::vector<uint8_t>;

// A NAL unit's payload without its emulation-prevention bytes (00 00 03).
Bytes rbsp(const uint8_t* data, size_t size) {
    Bytes out;
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        // Drops the 3 that an encoder puts after two zero bytes so that the payload cannot look
        // like a start code: 00 00 03 01 becomes 00 00 01. The zero count restarts after it.
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(data[i]);
        zeros = data[i] == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Bits of an RBSP, most significant first; throws past the end.
class BitReader {
  public:
    explicit BitReader(const Bytes& bytes) : bytes_(bytes) {}

    unsigned bits(int count) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i) {
            if (pos_ >= bytes_.size() * 8)
                throw std::out_of_range("parameter set ends early");
            // Bit 0 is the top bit of the first byte, and each new bit pushes the earlier ones up.
            value = (value << 1) | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
            ++pos_;
        }
        return value;
    }
    bool flag() { return bits(1) != 0; }
    // Counts the zeros before the first 1, then reads that many more bits. For 00101 there are two
    // zeros, so the result is 4 - 1 + 1 = 4.
    unsigned ue() {  // Exp-Golomb
        int zeros = 0;
        // More than 31 zeros would shift past the width of unsigned, so such a code is rejected.
        while (!flag())
            if (++zeros > 31)
                throw std::out_of_range("bad Exp-Golomb code");
        return (1u << zeros) - 1 + bits(zeros);
    }
    // Maps 1, 2, 3, 4 to 1, -1, 2, -2: odd codes are positive, even ones negative or zero.
    int se() {
        const unsigned k = ue();
        return k & 1 ? static_cast<int>((k + 1) / 2) : -static_cast<int>(k / 2);
    }

  private:
    // Held by reference, so the bytes must outlive the reader.
    const Bytes& bytes_;
    size_t pos_ = 0;
};

// Reads a list only to get past it. Its length in bits depends on its values: once next becomes 0
// no further codes follow, as when the first delta is -8 and 8 - 8 gives 0.
void skipScalingList(BitReader& in, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0)
            next = (last + in.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// Fields have no fixed position, so each one before maxRefFrames and the frame size must be read
// in order, even if its value is dropped. One missed field would shift all that follow.
void readSps(const Bytes& nal, H264Headers& h) {
    BitReader in(nal);
    in.bits(8);  // NAL header
    h.profileIdc = static_cast<int>(in.bits(8));
    h.constraintFlags = static_cast<int>(in.bits(8));
    h.levelIdc = static_cast<int>(in.bits(8));
    in.ue();  // seq_parameter_set_id
    static const int kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    // Only these profiles carry the chroma, bit depth and scaling fields; for others the loop
    // reads nothing.
    for (int p : kHighProfiles) {
        if (p != h.profileIdc)
            continue;
        const unsigned chroma = in.ue();
        if (chroma == 3)
            in.flag();  // separate_colour_plane_flag
        in.ue();        // bit depths
        in.ue();
        in.flag();  // qpprime_y_zero_transform_bypass_flag
        // The first six lists hold 16 entries and the rest 64; chroma format 3 has twelve lists
        // instead of eight.
        if (in.flag())
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i)
                if (in.flag())
                    skipScalingList(in, i < 6 ? 16 : 64);
    }
    in.ue();  // log2_max_frame_num_minus4
    // Types 0 and 1 bring fields of their own; any other value adds none here.
    const unsigned pocType = in.ue();
    if (pocType == 0) {
        in.ue();
    } else if (pocType == 1) {
        in.flag();
        in.se();
        in.se();
        for (unsigned n = in.ue(), i = 0; i < n; ++i)
            in.se();
    }
    h.maxRefFrames = static_cast<int>(in.ue());
    in.flag();  // gaps_in_frame_num_value_allowed_flag
    h.widthMbs = static_cast<int>(in.ue()) + 1;
    const int mapUnits = static_cast<int>(in.ue()) + 1;
    h.frameMbsOnly = in.flag();
    // In a stream that allows fields, a map unit covers two rows of macroblocks: 34 units make 68
    // rows, or 1088 lines.
    h.heightMbs = (h.frameMbsOnly ? 1 : 2) * mapUnits;
}

void readPps(const Bytes& nal, H264Headers& h) {
    BitReader in(nal);
    in.bits(8);
    in.ue();  // pic_parameter_set_id
    in.ue();  // seq_parameter_set_id
    h.cabac = in.flag();
    in.flag();  // bottom_field_pic_order_in_frame_present_flag
    // Slice groups would put more fields before the ones wanted, so the reader gives up and
    // readH264Headers returns nothing.
    if (in.ue() != 0)
        throw std::out_of_range("slice groups are not read");
    in.ue();  // num_ref_idx_l0_default_active_minus1
    in.ue();
    h.weightedPred = in.flag();
    h.weightedBipredIdc = static_cast<int>(in.bits(2));
}

// The NAL units of the extradata, in order.
std::vector<Bytes> nalUnits(const Bytes& data) {
    std::vector<Bytes> units;
    // An avcC record starts with the version byte 1, while Annex B data starts with a zero byte.
    if (data.size() > 6 && data[0] == 1) {  // avcC
        size_t pos = 5;
        for (int set = 0; set < 2 && pos < data.size(); ++set) {
            // The first round takes sequence parameter sets, whose count is in the low five bits;
            // the second takes picture parameter sets, whose count fills the byte.
            const int count = set == 0 ? data[pos++] & 0x1f : data[pos++];
            for (int i = 0; i < count && pos + 2 <= data.size(); ++i) {
                const size_t size = static_cast<size_t>(data[pos] << 8 | data[pos + 1]);
                pos += 2;
                // A unit said to run past the data ends the search, and the complete units before
                // it are kept.
                if (pos + size > data.size())
                    return units;
                units.push_back(rbsp(data.data() + pos, size));
                pos += size;
            }
        }
        return units;
    }
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t start = kNone;  // Annex B: units follow 00 00 01
    for (size_t i = 0; i + 2 < data.size(); ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        if (start != kNone)
            units.push_back(rbsp(data.data() + start, i - start));
        // The unit begins after the start code and runs to the next one, or to the end of the data
        // for the last.
        start = i + 3;
    }
    if (start != kNone)
        units.push_back(rbsp(data.data() + start, data.size() - start));
    return units;
}

}  // namespace

std::optional<H264Headers> readH264Headers(const std::vector<uint8_t>& extradata) {
    H264Headers h;
    bool sps = false, pps = false;
    try {
        for (const Bytes& nal : nalUnits(extradata)) {
            if (nal.empty())
                continue;
            const int type = nal[0] & 0x1f;
            // Types 7 and 8 are the sequence and picture parameter sets; later ones of either type
            // are ignored.
            if (type == 7 && !sps)
                readSps(nal, h), sps = true;
            else if (type == 8 && !pps)
                readPps(nal, h), pps = true;
        }
    } catch (const std::out_of_range&) {
        // Data that ends early or cannot be parsed gives no result at all, never half-filled
        // headers.
        return std::nullopt;
    }
    if (!sps || !pps)
        return std::nullopt;
    return h;
}

}  // namespace kolmo::testsupport
