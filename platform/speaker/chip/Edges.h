// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace pendulix {

// One change of a square wave's level at a timer clock tick: the interval
// timer's counter output (+1 high, -1 low), or what the speaker is driven to
// (+1 or -1 while port 0x61 lets counter 2 through, 0 while it does not).
struct Edge {
    std::int64_t tick;
    std::int8_t level;
    bool operator==(const Edge&) const = default;
};

// The caller's buffer for edges: fixed capacity, never allocates, so the
// chip can be run on the sound thread. The chip fills it until only Reserve
// places are left, and stops there; the caller takes what is in it and runs
// the chip on.
class EdgeBuffer {
public:
    static constexpr int kCapacity = 256;
    // Room kept for the edges that one port write can cause.
    static constexpr int kReserve = 4;

    int Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    bool Filled() const { return size_ >= kCapacity - kReserve; }
    const Edge& operator[](int i) const { return items_[i]; }
    Edge& operator[](int i) { return items_[i]; }
    const Edge* begin() const { return items_; }
    const Edge* end() const { return items_ + size_; }
    void Push(Edge edge) {
        if (size_ < kCapacity)
            items_[size_++] = edge;
    }
    void Resize(int size) { size_ = size; }
    void Clear() { size_ = 0; }

private:
    Edge items_[kCapacity];
    int size_ = 0;
};

} // namespace pendulix
