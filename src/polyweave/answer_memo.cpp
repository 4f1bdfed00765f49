#include "polyweave/answer_memo.hpp"

#include <algorithm>
#include <cstring>

namespace polyweave {
namespace {

uint8_t* put_varint(uint8_t* out, uint32_t v) {
    while (v >= 0x80) {
        *out++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<uint8_t>(v);
    return out;
}

// Folds one entry into the hash. Every bit of the entry reaches the low bits,
// which choose the slot: lists of one polygon each differ only in the step.
uint64_t mix(uint64_t h, uint64_t v) {
    uint64_t z = h + v + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Below the size at which the allocator maps blocks of its own: blocks of a
// megabyte, mapped and unmapped with every call, moved the allocator's mapping
// threshold and cost small calls a fifth more page faults and time.
constexpr size_t kBlock = size_t(1) << 16;

}  // namespace

// Polygon indices ascend, so the step to the next (one less than the difference)
// is small where many polygons are listed; it is taken modulo 2^32, and the depth
// as its 32 bits, so that any list whatever has an encoding of its own.
uint64_t AnswerMemo::encode(const std::vector<DepthEntry>& depths) {
    // At most five bytes for each of the two integers of an entry.
    if (scratch_.size() < 10 * depths.size()) scratch_.resize(10 * depths.size());
    uint8_t* out = scratch_.data();
    uint64_t h = depths.size();
    uint32_t previous = ~uint32_t(0);
    for (const DepthEntry& d : depths) {
        const uint32_t step = static_cast<uint32_t>(d.polygon) - previous - 1;
        const uint32_t depth = static_cast<uint32_t>(d.depth);
        out = put_varint(out, step);
        out = put_varint(out, depth);
        previous = static_cast<uint32_t>(d.polygon);
        h = mix(h, uint64_t(step) << 32 | depth);
    }
    scratch_length_ = size_t(out - scratch_.data());
    scratch_hash_ = h;
    return h;
}

size_t AnswerMemo::probe(uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (!s.bytes) return i;
        if (s.hash == hash && s.length == scratch_length_ &&
            (scratch_length_ == 0 || std::memcmp(s.bytes, scratch_.data(), scratch_length_) == 0))
            return i;
    }
}

int AnswerMemo::find(const std::vector<DepthEntry>& depths) {
    const uint64_t hash = encode(depths);
    if (count_ == 0) return -1;
    const Slot& s = slots_[probe(hash)];
    return s.bytes ? s.answer : -1;
}

void AnswerMemo::insert_found(bool answer) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    Slot& s = slots_[probe(scratch_hash_)];
    if (s.bytes) return;
    s.hash = scratch_hash_;
    s.bytes = keep();
    s.length = static_cast<uint32_t>(scratch_length_);
    s.answer = answer ? 1 : 0;
    ++count_;
}

void AnswerMemo::grow() {
    std::vector<Slot> old(std::max<size_t>(64, 2 * slots_.size()));
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (!s.bytes) continue;
        size_t i = static_cast<size_t>(s.hash) & mask;
        while (slots_[i].bytes) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

// A copy of the scratch that stays where it is for the memo's life. The empty
// list (no depth at all) still needs an address that is not null.
const uint8_t* AnswerMemo::keep() {
    const size_t n = std::max<size_t>(scratch_length_, 1);
    if (blocks_.empty() || block_used_ + n > block_size_) {
        block_size_ = std::max(kBlock, n);
        blocks_.emplace_back(new uint8_t[block_size_]);
        block_used_ = 0;
    }
    uint8_t* at = blocks_.back().get() + block_used_;
    if (scratch_length_ != 0) std::memcpy(at, scratch_.data(), scratch_length_);
    block_used_ += n;
    return at;
}

}  // namespace polyweave
