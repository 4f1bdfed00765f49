// The oracle's answers for the whole call, by list of depths, kept compact.
//
// With many polygons on top of each other a call asks about hundreds of thousands
// of lists of hundreds of non-zero depths each; held as vectors of entries the
// lists took several times the memory of the whole graph. Here a list is a string
// of bytes: for each entry the step from the previous polygon index and the
// depth, each as a variable-length integer of seven bits a byte. The strings
// live in large blocks and an open-addressed table finds them. The encoding is a
// function of the list that tells every list apart, so the answers are those of a
// map keyed by the lists themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "polyweave/region_oracle.hpp"

namespace polyweave {

class AnswerMemo {
public:
    // The answer stored with this list (0 or 1), or -1 when there is none.
    int find(const std::vector<DepthEntry>& depths);
    // Stores the answer of the list of the last find, which found none.
    void insert_found(bool answer);
    // find, then insert_found when it found none.
    void insert(const std::vector<DepthEntry>& depths, bool answer) {
        if (find(depths) < 0) insert_found(answer);
    }
    size_t size() const { return count_; }

private:
    struct Slot {
        uint64_t hash = 0;
        const uint8_t* bytes = nullptr;  // null: empty
        uint32_t length = 0;
        int8_t answer = 0;
    };

    // Encodes the list into scratch_ (scratch_length_ bytes) and returns its hash.
    uint64_t encode(const std::vector<DepthEntry>& depths);
    // The slot of the list in scratch_, or the empty slot where it would go.
    size_t probe(uint64_t hash) const;
    void grow();
    const uint8_t* keep();

    std::vector<uint8_t> scratch_;
    size_t scratch_length_ = 0;
    uint64_t scratch_hash_ = 0;
    std::vector<Slot> slots_;  // a power of two in size, at most half full
    size_t count_ = 0;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    size_t block_used_ = 0;
    size_t block_size_ = 0;
};

}  // namespace polyweave
