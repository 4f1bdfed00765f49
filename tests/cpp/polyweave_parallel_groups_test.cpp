// The direction groups of the crossing sweep, built with the radix sort of the
// keys and looked up through the slice index, against the literal build: a
// comparison sort of (key, edge address) and a search over every span. Both must
// answer every question alike: the group of any key, the group count, and which
// classes and groups lie near each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "polyweave/graph.hpp"
#include "polyweave/sweep_index.hpp"

namespace polyweave {
namespace {

// The groups as built before the radix sort and the index, step by step.
class ReferenceGroups {
public:
    // Edges with result -1 are kept with their key, while results from 0 up only mark that class
    // as present. Any result below -1 drops the edge. Repeats are kept here and removed in
    // build().
    void offer(const Edge* e) {
        double key = 0;
        const int cls = ParallelGroups::direction(e, key);
        if (cls == -1)
            keys_.push_back(Key{key, e, -1});
        else if (cls >= 0)
            class_present_[cls] = true;
    }

    // Call once, after the last offer(): it appends class markers to keys_ and counts groups up
    // from the current value. The queries read what it leaves behind.
    void build() {
        auto by_key = [](const Key& a, const Key& b) {
            if (a.key != b.key) return a.key < b.key;
            // Edges are separate objects, and std::less orders their addresses totally where a
            // bare < need not. Copies of one edge share key and address, so they end up adjacent
            // for std::unique.
            return std::less<const Edge*>()(a.edge, b.edge);
        };
        std::sort(keys_.begin(), keys_.end(), by_key);
        keys_.erase(std::unique(keys_.begin(), keys_.end(),
                                [](const Key& a, const Key& b) { return a.edge == b.edge; }),
                    keys_.end());
        // Classes alone never form a group, so without edges there are no spans and group_of()
        // answers -1 for every key.
        if (keys_.empty()) return;
        const size_t edges = keys_.size();
        const double class_key[4] = {0.0, 0.5, 1.0, -0.5};
        for (int c = 0; c < 4; ++c)
            if (class_present_[c]) keys_.push_back(Key{class_key[c], nullptr, c});
        // The markers were appended in class order, where -0.5 comes last, but inplace_merge needs
        // both halves sorted.
        std::sort(keys_.begin() + std::ptrdiff_t(edges), keys_.end(), by_key);
        std::inplace_merge(keys_.begin(), keys_.begin() + std::ptrdiff_t(edges), keys_.end(), by_key);
        const double near_key = 0x1p-26 + 0x1p-40;
        const size_t n = keys_.size();
        std::vector<size_t> chain(n, 0);
        size_t chains = 1;
        for (size_t i = 1; i < n; ++i) {
            // A chain compares neighbours only, so its ends may lie further apart than near_key. A
            // gap of exactly near_key does not break it.
            if (keys_[i].key - keys_[i - 1].key > near_key) ++chains;
            chain[i] = chains - 1;
        }
        // Keys wrap round with period 2: with -1 + 1e-9 first and 1.0 last, the gap is 1e-9 and
        // the two end chains are one. A single chain is left alone, since lowering the count to 0
        // would leave the arrays below empty.
        if (chains > 1 && keys_[0].key + 2 - keys_[n - 1].key <= near_key) {
            const size_t last = chain[n - 1];
            // Chain numbers never fall along the keys, so the walk down stops at the first entry
            // of another chain. The highest number is the one given up, which keeps the numbering
            // free of gaps.
            for (size_t i = n; i-- > 0 && chain[i] == last;) chain[i] = 0;
            --chains;
        }
        std::vector<int> edges_in(chains, 0);
        std::vector<unsigned> classes_in(chains, 0);
        for (size_t i = 0; i < n; ++i) {
            if (keys_[i].edge)
                ++edges_in[chain[i]];
            else
                classes_in[chain[i]] |= 1u << keys_[i].cls;
        }
        std::vector<int> group(chains, -1);
        for (size_t c = 0; c < chains; ++c) {
            // A group needs two edges, or one edge and a class. Numbers follow ascending chains,
            // so both lists of neighbours come out ascending, and the test compares them in that
            // order.
            if (edges_in[c] >= 2 || (edges_in[c] >= 1 && classes_in[c] != 0)) {
                group[c] = group_count_++;
                class_near_.emplace_back();
                for (int k = 0; k < 4; ++k) {
                    if (classes_in[c] & (1u << k)) {
                        class_near_.back().push_back(k);
                        near_class_[k].push_back(group[c]);
                    }
                }
            }
        }
        // A chain joined across the wrap, with others between its two parts, yields two spans with
        // the same group number. Spans come out ascending and disjoint, as the binary search in
        // group_of() requires.
        for (size_t i = 0; i < n;) {
            size_t j = i;
            while (j + 1 < n && chain[j + 1] == chain[i]) ++j;
            if (group[chain[i]] != -1) spans_.push_back(Span{keys_[i].key, keys_[j].key, group[chain[i]]});
            i = j + 1;
        }
    }

    // Finds the last span starting at or below the key, then checks its inclusive upper end. A NaN
    // compares false with every lo, reaches the last span and fails the check against hi, giving
    // -1.
    int group_of(double key) const {
        auto it = std::upper_bound(spans_.begin(), spans_.end(), key,
                                   [](double k, const Span& s) { return k < s.lo; });
        if (it == spans_.begin()) return -1;
        --it;
        return key <= it->hi ? it->group : -1;
    }

    int group_count() const { return group_count_; }
    const std::vector<int>& groups_near_class(int c) const { return near_class_[c]; }
    const std::vector<int>& classes_near_group(int g) const { return class_near_[g]; }
    // Where the answers can change: every span's ends and their neighbours.
    std::vector<double> probes() const {
        std::vector<double> out;
        const double inf = std::numeric_limits<double>::infinity();
        for (const Span& s : spans_)
            for (double k : {s.lo, s.hi})
                out.insert(out.end(), {k, std::nextafter(k, -inf), std::nextafter(k, inf)});
        return out;
    }

private:
    // A null edge marks a class entry with its class in cls; real edges carry -1 there.
    struct Key {
        double key;
        const Edge* edge;
        int cls;
    };
    struct Span {
        double lo, hi;
        int group;
    };
    std::vector<Key> keys_;
    bool class_present_[4] = {false, false, false, false};
    std::vector<Span> spans_;
    int group_count_ = 0;
    std::vector<int> near_class_[4];
    std::vector<std::vector<int>> class_near_;
};

// Edges of seeded directions, many of them in tight bundles (nearly parallel,
// exactly parallel, offered twice), some near the classes and the vertical.
struct Fixture {
    Context ctx{1e-9, 1};
    std::vector<const Edge*> offered;
    std::vector<double> keys;

    Fixture(uint64_t seed, size_t bundles, size_t per_bundle) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<> unit(-1, 1);
        // Every seventh bundle takes the next special angle: bundle 0 takes 0.0, bundle 7 takes
        // pi/4, and bundle 42 starts over. The last two lie 1e-10 either side of the vertical.
        const double specials[] = {0.0, M_PI / 4, M_PI / 2, -M_PI / 4, M_PI / 2 - 1e-10, -M_PI / 2 + 1e-10};
        for (size_t b = 0; b < bundles; ++b) {
            const double base = b % 7 == 0 ? specials[b / 7 % 6] : unit(rng) * M_PI;
            for (size_t k = 0; k < per_bundle; ++k) {
                const int kind = int(rng() % 4);
                // Offsets stay within 1e-7 radians and shrink by up to five more powers of ten.
                // Even with no offset, differing starts and lengths round the ends differently, so
                // keys may differ slightly.
                const double angle =
                    base + (kind == 0 ? 0.0 : unit(rng) * std::pow(10.0, -7 - 5 * std::fabs(unit(rng))));
                const double len = std::pow(10.0, 2 * unit(rng));
                const double x = 100 * unit(rng), y = 100 * unit(rng);
                const Edge* e = ctx.edge_new(ctx.vertex_new(x, y), ctx.vertex_new(x + len * std::cos(angle),
                                                                                  y + len * std::sin(angle)));
                offered.push_back(e);
                if (kind == 1) offered.push_back(e);  // offered twice
                double key;
                if (ParallelGroups::direction(e, key) == -1) keys.push_back(key);
            }
        }
        // Separates the repeated offers and removes any link between the order of offering and the
        // order of creation.
        std::shuffle(offered.begin(), offered.end(), rng);
    }
};

// A failed ASSERT leaves only this helper, so the calling test goes on to its next seed.
void expect_same_groups(const Fixture& f, uint64_t seed) {
    ParallelGroups groups;
    ReferenceGroups reference;
    for (const Edge* e : f.offered) {
        groups.offer(e);
        reference.offer(e);
    }
    groups.build();
    reference.build();
    // Comes first because the loop over groups below uses the reference count to index both
    // builds.
    ASSERT_EQ(groups.group_count(), reference.group_count()) << "seed " << seed;
    for (int c = 0; c < ParallelGroups::kClasses; ++c)
        ASSERT_EQ(groups.groups_near_class(c), reference.groups_near_class(c)) << "seed " << seed;
    for (int g = 0; g < reference.group_count(); ++g)
        ASSERT_EQ(groups.classes_near_group(g), reference.classes_near_group(g)) << "seed " << seed;
    std::vector<double> probes = reference.probes();
    probes.insert(probes.end(), f.keys.begin(), f.keys.end());
    std::mt19937_64 rng(seed);
    // Reaches beyond -1 and 1 so that keys outside the range are asked for too.
    std::uniform_real_distribution<> wide(-1.5, 1.5);
    for (int i = 0; i < 2000; ++i) probes.push_back(wide(rng));
    const double inf = std::numeric_limits<double>::infinity();
    for (double k : {-1.0, 1.0, 0.0, -0.0, std::nextafter(-1.0, -2.0), std::nextafter(1.0, 2.0), inf, -inf,
                     std::numeric_limits<double>::quiet_NaN()})
        probes.push_back(k);
    // The bounds -1 + s / 2048 are exact in a double, from -1 at s = 0 through 0 at 2048 to 1 at
    // 4096, so each neighbour is a single step away.
    for (size_t s = 0; s <= 4096; s += 1)  // the slice bounds and their neighbours
        for (double k : {-1 + double(s) / 2048, std::nextafter(-1 + double(s) / 2048, -inf),
                         std::nextafter(-1 + double(s) / 2048, inf)})
            probes.push_back(k);
    for (double k : probes)
        ASSERT_EQ(groups.group_of(k), reference.group_of(k)) << "seed " << seed << " key " << k;
}

// From a handful of keys (the comparison sort, no index) to thousands (the radix
// sort and the slice index), with and without bundles.
TEST(ParallelGroups, SameAsLiteralBuild) {
    const struct {
        size_t bundles, per_bundle;
    } sizes[] = {{3, 2}, {40, 3}, {200, 1}, {300, 4}, {2500, 2}, {600, 30}};
    // The seed runs on across sizes, giving each of the 18 fixtures its own.
    uint64_t seed = 1;
    for (const auto& size : sizes) {
        for (int repeat = 0; repeat < 3; ++repeat, ++seed) {
            Fixture f(seed, size.bundles, size.per_bundle);
            expect_same_groups(f, seed);
        }
    }
}

// Every edge exactly parallel: one long run of equal keys, ordered by address.
TEST(ParallelGroups, EqualKeysSortedByAddress) {
    Context ctx(1e-9, 1);
    std::vector<const Edge*> edges;
    // Every third edge ends 1e-9 higher, so two very close slopes alternate among the edges.
    for (int i = 0; i < 1000; ++i)
        edges.push_back(
            ctx.edge_new(ctx.vertex_new(i, 0), ctx.vertex_new(i + 3, 1 + (i % 3 == 0 ? 1e-9 : 0))));
    ParallelGroups groups;
    ReferenceGroups reference;
    // Offered in reverse order of creation, so the order of arrival cannot stand in for the order
    // by address if addresses ascend.
    for (size_t i = edges.size(); i-- > 0;) {
        groups.offer(edges[i]);
        reference.offer(edges[i]);
    }
    groups.build();
    reference.build();
    ASSERT_EQ(groups.group_count(), reference.group_count());
    for (double k : reference.probes()) EXPECT_EQ(groups.group_of(k), reference.group_of(k));
}

}  // namespace
}  // namespace polyweave
