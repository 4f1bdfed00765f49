// The compact memo of the oracle's answers against the map keyed by the lists of
// depths that it replaces: the same answer or the same absence for every list, on
// streams of questions with many repeats, lists that differ only in one polygon or
// one depth, lists that are prefixes of each other, the empty list, and indices and
// depths at the ends of their ranges (which take the longest encodings).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "polyweave/answer_memo.hpp"

namespace polyweave {
namespace {

using List = std::vector<DepthEntry>;

struct ListLess {
    bool operator()(const List& a, const List& b) const {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](const DepthEntry& x, const DepthEntry& y) {
                return x.polygon != y.polygon ? x.polygon < y.polygon : x.depth < y.depth;
            });
    }
};

// Asks the memo as the pipeline does: find, and store an answer when none is known.
void ask(AnswerMemo& memo, std::map<List, bool, ListLess>& reference, const List& list, bool answer) {
    const auto known = reference.find(list);
    const int expected = known == reference.end() ? -1 : known->second;
    ASSERT_EQ(memo.find(list), expected);
    if (expected < 0) {
        memo.insert(list, answer);
        reference.emplace(list, answer);
    }
    ASSERT_EQ(memo.size(), reference.size());
}

TEST(AnswerMemo, AsTheMapOfLists) {
    std::mt19937_64 rng(7);
    auto below = [&](uint64_t n) { return static_cast<int32_t>(rng() % n); };
    const int32_t big = std::numeric_limits<int32_t>::max();
    for (int round = 0; round < 6; ++round) {
        AnswerMemo memo;
        std::map<List, bool, ListLess> reference;
        std::vector<List> asked;
        const int32_t polygons = round % 2 ? 4000 : 12;
        for (int q = 0; q < 20000 && !HasFatalFailure(); ++q) {
            List list;
            const int kind = below(8);
            if (kind < 3 && !asked.empty()) {
                list = asked[static_cast<size_t>(below(asked.size()))];  // a repeat
                if (kind == 1 && !list.empty()) {  // one depth more, or less at the largest
                    int32_t& depth = list.back().depth;
                    depth = depth < big ? depth + 1 : depth - 1;
                }
                if (kind == 2 && !list.empty()) list.pop_back();  // a prefix
            } else if (kind == 3) {
                // The ends of the ranges: the last polygons and the largest depths.
                list = {{0, big}, {big - 1, 1}, {big, big}};
                list.resize(static_cast<size_t>(below(4)));
            } else {
                for (int32_t p = 0; p < polygons; ++p)
                    if (below(polygons > 100 ? 20 : 3) == 0)
                        list.push_back({p, 1 + below(kind == 4 ? 300 : 3)});
            }
            ask(memo, reference, list, rng() & 1);
            asked.push_back(list);
        }
        // Every list asked, again, in another order.
        for (size_t i = asked.size(); i-- > 0 && !HasFatalFailure();) ask(memo, reference, asked[i], false);
    }
}

}  // namespace
}  // namespace polyweave
