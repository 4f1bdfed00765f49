// A set of addresses in one open-addressed array, for the sets that a sweep
// gathers and drops again at every vertex: inserting allocates nothing once the
// array is large enough, and emptying the set is one step, where a node-based set
// allocates and frees one node per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace polyweave {

class PointerSet {
public:
    // Empties the set: a slot belongs to the set only while it carries the
    // current generation (64 bits, which never wrap round).
    void clear() {
        used_ = 0;
        ++generation_;
    }

    // True when p was not in the set.
    bool insert(const void* p) {
        if (4 * (used_ + 1) > 3 * slots_.size()) grow();
        size_t k = home(p);
        while (slots_[k].generation == generation_) {
            if (slots_[k].key == p) return false;
            k = next(k);
        }
        slots_[k] = Slot{p, generation_};
        ++used_;
        return true;
    }

    bool contains(const void* p) const {
        if (slots_.empty()) return false;
        for (size_t k = home(p); slots_[k].generation == generation_; k = next(k))
            if (slots_[k].key == p) return true;
        return false;
    }

    size_t size() const { return used_; }

private:
    struct Slot {
        const void* key = nullptr;
        uint64_t generation = 0;  // never the current one in a slot not in use
    };

    size_t home(const void* p) const {
        const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(p)) * 0x9e3779b97f4a7c15ull;
        return size_t(h >> 32 ^ h) & (slots_.size() - 1);
    }
    size_t next(size_t k) const { return (k + 1) & (slots_.size() - 1); }

    void grow() {
        std::vector<Slot> old(slots_.size() < 16 ? 16 : 2 * slots_.size());
        old.swap(slots_);
        const uint64_t was = generation_;
        generation_ = 1;
        for (const Slot& s : old) {
            if (s.generation != was) continue;
            size_t k = home(s.key);
            while (slots_[k].generation == generation_) k = next(k);
            slots_[k] = Slot{s.key, generation_};
        }
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
    uint64_t generation_ = 1;
};

}  // namespace polyweave
