// SPDX-License-Identifier: MIT
#pragma once

// Reads a fuzz input front to back as choices. Once the input runs out every
// choice is 0, so each input is a complete, repeatable program.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace pendulix::fuzz {

// A property does not hold: says which, and stops the run (libFuzzer keeps
// the input).
[[noreturn]] inline void Broken(const char* property) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

class FuzzBytes {
public:
    FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Empty() const { return pos_ >= size_; }
    std::size_t Left() const { return Empty() ? 0 : size_ - pos_; }

    std::uint8_t Byte() { return Empty() ? 0 : data_[pos_++]; }

    // One of count choices (0 < count <= 256).
    unsigned Pick(unsigned count) { return Byte() % count; }

    std::uint32_t Bits32() {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = (bits << 8) | Byte();
        return bits;
    }

    // An int32 that is often small or a limit, where the edge cases are, and
    // otherwise any.
    std::int32_t Int32() {
        switch (Pick(6)) {
        case 0:
            return static_cast<std::int32_t>(Byte()) - 128;
        case 1:
            return static_cast<std::int32_t>(Byte() | (Byte() << 8));
        case 2:
            return -static_cast<std::int32_t>(Byte() | (Byte() << 8));
        case 3: {
            constexpr std::int32_t kEdges[] = {
                INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0,    -1, 1,
                10,        400,           100,       5000,          4000, 8,  9};
            return kEdges[Pick(sizeof kEdges / sizeof kEdges[0])];
        }
        default:
            return static_cast<std::int32_t>(Bits32());
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace pendulix::fuzz
