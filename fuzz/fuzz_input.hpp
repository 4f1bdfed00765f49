// Reading a fuzz input front to back. Past the end every read gives zero, so any
// byte string decodes to some input, and a short prefix already means something:
// inputs shrink well and the seed files can be written by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool done() const { return pos_ >= size_; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    int8_t signed_byte() { return static_cast<int8_t>(byte()); }

    uint64_t u64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t(byte()) << (8 * i);
        return v;
    }

    // Any bit pattern: NaN payloads, infinities, subnormals and both zeros included.
    double raw_double() {
        const uint64_t bits = u64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace fuzz
