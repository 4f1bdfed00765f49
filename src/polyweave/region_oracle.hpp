// The question the classification asks about each strip of the sweep.
#pragma once

#include <cstdint>
#include <vector>

namespace polyweave {

struct DepthEntry {
    int32_t polygon;
    int32_t depth;  // > 0
};

class RegionOracle {
public:
    virtual ~RegionOracle() = default;
    // Is the region with these depths inside the result? `depths` holds the
    // non-zero depths by ascending polygon index; every other polygon has depth 0.
    // Answers 1 (inside), 0 (outside) or -1 (failure: the pipeline stops at once).
    // The classification remembers each answer: it asks once per distinct state.
    virtual int inside(const std::vector<DepthEntry>& depths) = 0;
};

}  // namespace polyweave
