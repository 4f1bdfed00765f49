// The outer-ring index's bridge search against the scan of every outer edge in
// ring order that it replaces, query by query: random outer rings with vertical,
// horizontal and slanted edges at shared heights, queries on vertex heights and
// between them, and slits linked into the ring between the queries as hole
// joining links them. Also its map of vertex records against a node-based map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "polyweave/graph.hpp"
#include "polyweave/outer_ring_index.hpp"
#include "polyweave_inputs.hpp"

namespace polyweave {
namespace {

using testing_inputs::Inputs;

// The literal search: every outer edge in ring order, the first best crossing
// kept, replaced only by a strictly greater one.
bool scan(const Ring& outer, const Vertex* d, double eps, Vertex** f_out, double* c_out) {
    bool found = false;
    for (Vertex* f = outer.first; f; f = f->ring_next) {
        const Vertex* g = f->ring_next ? f->ring_next : outer.first;
        double c;
        if (!bridge_candidate(f, g, d->y, eps, &c) || !(c < d->x)) continue;
        if (!found || c > *c_out) {
            found = true;
            *f_out = f;
            *c_out = c;
        }
    }
    return found;
}

std::string answer(bool found, const Vertex* f, double c) {
    if (!found) return "none";
    uint64_t bits;
    std::memcpy(&bits, &c, sizeof bits);
    return std::to_string(reinterpret_cast<uintptr_t>(f)) + " at " + std::to_string(bits);
}

// A ring that zigzags along x between a few shared heights: each step is
// vertical, horizontal, nearly horizontal or slanted, and sometimes doubles back in x, so edges of
// all widths overlap on every line. It closes through two far corners.
Vertex* zigzag(Context& ctx, Inputs& in, int steps, const std::vector<double>& heights) {
    Vertex* first = ctx.vertex_new(0, heights.front());
    Vertex* last = first;
    double x = 0;
    for (int k = 0; k < steps; ++k) {
        const int kind = in.integer(0, 3);
        if (kind == 1) x += in.uniform(0.01, 1.0);  // slanted or horizontal below
        if (kind == 2) x += in.uniform(-0.5, 2.0);
        if (kind == 3) x += in.uniform(0.0, 20.0);  // a wide one now and then
        const double y = in.chance(0.7) ? heights[size_t(in.integer(0, int(heights.size()) - 1))]
                                        : in.uniform(heights.front(), heights.back());
        double y_next = y;
        if (kind == 1 && in.chance(0.5)) y_next = last->y;  // horizontal
        if (kind == 2 && in.chance(0.3)) y_next = last->y + in.uniform(-0.02, 0.02);  // nearly so
        Vertex* v = ctx.vertex_new(x, y_next);
        last->ring_next = v;
        last = v;
    }
    Vertex* corner = ctx.vertex_new(x + 1, heights.back() + 1);
    last->ring_next = corner;
    corner->ring_next = ctx.vertex_new(-1, heights.back() + 1);
    return first;
}

TEST(BridgeIndex, EveryQueryAsTheScan) {
    int found = 0;
    for (uint64_t seed = 0; seed < 200; ++seed) {
        Inputs in(seed);
        Context ctx(in.chance(0.5) ? 1e-9 : 1e-3, 1);
        std::vector<double> heights;
        for (int k = in.integer(2, 12); k > 0; --k) heights.push_back(in.uniform(0, 10));
        std::sort(heights.begin(), heights.end());
        Ring outer;
        outer.first = zigzag(ctx, in, in.integer(20, 400), heights);
        OuterRingIndex index(&outer);
        std::vector<Vertex*> ring;
        double right = 0;
        for (Vertex* v = outer.first; v; v = v->ring_next) {
            ring.push_back(v);
            right = std::max(right, v->x);
        }
        for (int q = 0; q < 300; ++q) {
            const double y =
                in.chance(0.6) ? ring[size_t(in.integer(0, int(ring.size()) - 1))]->y : in.uniform(-1, 11);
            Vertex* d = ctx.vertex_new(in.uniform(-2, right + 2), y);
            Vertex* f_scan = nullptr;
            Vertex* f_index = nullptr;
            double c_scan = 0;
            double c_index = 0;
            const bool by_scan = scan(outer, d, ctx.eps, &f_scan, &c_scan);
            const auto result = index.find_bridge_end(d, ctx.eps, &f_index, &c_index);
            ASSERT_NE(result, OuterRingIndex::Answer::ScanNeeded) << "seed " << seed;
            const bool by_index = result == OuterRingIndex::Answer::Found;
            found += by_scan;
            ASSERT_EQ(answer(by_scan, f_scan, c_scan), answer(by_index, f_index, c_index))
                << "seed " << seed << " query " << q;
            // Now and then a slit goes in after the crossing's vertex, out to a new
            // point at the query's height and back, as a bridge links one in.
            if (by_scan && in.chance(0.3)) {
                Vertex* b = ctx.vertex_new(c_scan, y);
                Vertex* b_copy = ctx.vertex_new(c_scan, y);
                Vertex* f_copy = ctx.vertex_new(f_scan->x, f_scan->y);
                const std::vector<Vertex*> slit{b, ctx.vertex_new(in.uniform(c_scan, d->x), y), b_copy,
                                                f_copy};
                Vertex* after = f_scan->ring_next;
                Vertex* p = f_scan;
                for (Vertex* v : slit) {
                    p->ring_next = v;
                    p = v;
                }
                p->ring_next = after;
                index.linked_after(f_scan, slit);
                ring.clear();
                for (Vertex* v = outer.first; v; v = v->ring_next) ring.push_back(v);
            }
        }
    }
    EXPECT_GT(found, 20000);  // most queries do meet the ring
}

}  // namespace
}  // namespace polyweave

namespace polyweave {
namespace {

// The index's map from vertex records to ids against the node-based map it
// replaces, over a run of look-ups and insertions (fresh, repeated, and of records
// next to each other in memory, whose addresses differ in the low bits only) that
// grows it through several sizes.
TEST(VertexIds, AsAnUnorderedMap) {
    Inputs in(7);
    std::vector<Vertex> records(5000);
    VertexIds ids;
    std::unordered_map<const Vertex*, VertexIds::Id> literal;
    ids.reserve(in.integer(0, 64));
    for (int step = 0; step < 40000; ++step) {
        const Vertex* v = &records[size_t(in.integer(0, int(records.size()) - 1))];
        if (in.chance(0.5)) {
            const VertexIds::Id id = VertexIds::Id(step);
            const auto got = ids.emplace(v, id);
            const auto expected = literal.emplace(v, id);
            ASSERT_EQ(got.second, expected.second) << step;
            ASSERT_EQ(*got.first, expected.first->second) << step;
            if (in.chance(0.3)) {
                *got.first = VertexIds::Id(step + 1);  // rewritten through the pointer
                expected.first->second = VertexIds::Id(step + 1);
            }
        } else {
            const VertexIds::Id* got = ids.find(v);
            const auto expected = literal.find(v);
            ASSERT_EQ(got != nullptr, expected != literal.end()) << step;
            if (got) {
                ASSERT_EQ(*got, expected->second) << step;
            }
        }
    }
    EXPECT_EQ(VertexIds().find(&records[0]), nullptr);
}

}  // namespace
}  // namespace polyweave
