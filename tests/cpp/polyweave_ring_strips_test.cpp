// The strips over a ring's edges against the walk of every edge they replace:
// the same even-odd answer for points at every kind of height (vertex heights,
// midpoints of sides, between, outside, not a number), and ring trees built with
// the strips equal to trees built with the plain walk, on seeded rings of many
// shapes: stars, combs, zigzags, rings on a coarse grid with level and repeated
// heights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "polyweave/graph.hpp"
#include "polyweave/ring_tree.hpp"
#include "polyweave_inputs.hpp"

namespace polyweave {
namespace {

using testing_inputs::Inputs;
using Points = std::vector<Point>;

Vertex* make_chain(Context& ctx, const Points& pts) {
    Vertex* first = nullptr;
    Vertex* prev = nullptr;
    for (const Point& p : pts) {
        Vertex* v = ctx.vertex_new(p.x, p.y);
        if (prev)
            prev->ring_next = v;
        else
            first = v;
        prev = v;
    }
    return first;
}

Points random_ring(Inputs& in) {
    Points pts;
    const double cx = in.uniform(-5, 5), cy = in.uniform(-5, 5);
    switch (in.integer(0, 3)) {
        case 0:  // a star, rounded to a coarse grid now and then
            return in.star(cx, cy, in.uniform(1, 6), in.integer(3, 60), in.chance(0.5) ? 0.25 : 0.0);
        case 1: {  // a comb: many sides across the same heights
            const int teeth = in.integer(1, 40);
            double x = cx;
            pts.push_back({x, cy});
            for (int k = 0; k < teeth; ++k) {
                x += in.uniform(0.1, 0.5);
                const double h = in.chance(0.3) ? 3.0 : in.uniform(1, 4);
                pts.push_back({x, cy});
                pts.push_back({x, cy + h});
                x += in.uniform(0.05, 0.3);
                pts.push_back({x, cy + h});
                pts.push_back({x, cy});
            }
            pts.push_back({x + 0.5, cy});
            pts.push_back({x + 0.5, cy - 1});
            pts.push_back({cx, cy - 1});
            return pts;
        }
        case 2: {  // a zigzag: long sides spanning all heights
            const int n = in.integer(4, 80);
            for (int k = 0; k < n; ++k)
                pts.push_back({cx + k * 0.1, cy + (k % 2 ? 5.0 : 0.0) + in.uniform(0, 0.1)});
            pts.push_back({cx + n * 0.1, cy - 1});
            pts.push_back({cx, cy - 1});
            return pts;
        }
        default: {  // any vertices on a small integer grid: level sides, repeats
            const int n = in.integer(3, 90);
            for (int k = 0; k < n; ++k) pts.push_back({double(in.integer(-4, 4)), double(in.integer(-4, 4))});
            return pts;
        }
    }
}

// Heights of every kind for the ring: vertex heights, side midpoints, just
// beside them, outside the ring, and x at vertices or anywhere.
std::vector<Point> probe_points(Inputs& in, const Points& ring) {
    std::vector<Point> out;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Point& a = ring[i];
        const Point& b = ring[(i + 1) % ring.size()];
        out.push_back({(a.x + b.x) * 0.5, (a.y + b.y) * 0.5});
        out.push_back({in.uniform(-12, 12), a.y});
        out.push_back({a.x, b.y});
        out.push_back({in.uniform(-12, 12), std::nextafter(a.y, 1e9)});
        out.push_back({in.uniform(-12, 12), std::nextafter(a.y, -1e9)});
    }
    for (int k = 0; k < 40; ++k) out.push_back({in.uniform(-12, 12), in.uniform(-12, 12)});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    out.push_back({0, nan});
    out.push_back({nan, 0});
    out.push_back({0, inf});
    out.push_back({0, -inf});
    out.push_back({inf, 0});
    return out;
}

TEST(RingStrips, SameAnswerAsTheWalkOfEveryEdge) {
    int64_t inside = 0, probes = 0;
    for (uint64_t seed = 0; seed < 600; ++seed) {
        Inputs in(seed);
        Context ctx(1e-9, 1);
        const Points pts = random_ring(in);
        Ring* ring = ring_new(ctx, make_chain(ctx, pts));
        RingStrips strips;
        ASSERT_TRUE(strips.build(ring));
        for (const Point& p : probe_points(in, pts)) {
            const int expected = point_in_ring(ring, p.x, p.y);
            ASSERT_EQ(strips.contains(p.x, p.y), expected) << "seed " << seed << " at " << p.x << ", " << p.y;
            inside += expected;
            ++probes;
        }
    }
    EXPECT_GT(inside * 10, probes);  // the probes do land inside
}

TEST(RingStrips, HeightsThatAreNotFiniteLeaveTheWalk) {
    Context ctx(1e-9, 1);
    Ring* ring =
        ring_new(ctx, make_chain(ctx, {{0, 0}, {1, 0}, {1, std::numeric_limits<double>::infinity()}}));
    RingStrips strips;
    EXPECT_FALSE(strips.build(ring));
}

// The literal insertion: every nesting test walks the whole ring.
bool plain_test_point_inside(const Ring* outer, const Ring* inner) {
    const Vertex* a = inner->first;
    const Vertex* b = a->ring_next;
    return point_in_ring(outer, (a->x + b->x) * 0.5, (a->y + b->y) * 0.5) == 1;
}

bool boxes_identical(const Ring* a, const Ring* b) {
    return a->min_x == b->min_x && a->max_x == b->max_x && a->min_y == b->min_y && a->max_y == b->max_y;
}

bool box_within(const Ring* a, const Ring* b) {
    return a->min_x >= b->min_x && a->max_x <= b->max_x && a->min_y >= b->min_y && a->max_y <= b->max_y;
}

void plain_ring_insert(Ring& root, Ring* ring) {
    Ring* parent = &root;
    Ring* prev = nullptr;
    Ring* s = parent->children;
    while (s) {
        Ring* after = s->next;
        bool descend = false, adopt = false;
        if (boxes_identical(ring, s)) {
            descend = plain_test_point_inside(s, ring);
            adopt = !descend && plain_test_point_inside(ring, s);
        } else if (box_within(ring, s) && plain_test_point_inside(s, ring)) {
            descend = true;
        } else if (box_within(s, ring) && plain_test_point_inside(ring, s)) {
            adopt = true;
        }
        if (descend) {
            parent = s;
            prev = nullptr;
            s = parent->children;
            continue;
        }
        if (adopt) {
            if (prev)
                prev->next = s->next;
            else
                parent->children = s->next;
            s->next = ring->children;
            ring->children = s;
        } else {
            prev = s;
        }
        s = after;
    }
    ring->next = parent->children;
    parent->children = ring;
}

// The tree as text, rings named by their insertion index.
std::string tree_text(const Ring* list, const std::unordered_map<const Ring*, size_t>& id) {
    std::string out;
    for (const Ring* r = list; r; r = r->next) {
        out += std::to_string(id.at(r));
        if (r->children) out += "(" + tree_text(r->children, id) + ")";
        out += " ";
    }
    return out;
}

// Nested and overlapping rings of every shape, many of them inside a few large
// ones, inserted in random order: the tree the strips build is the plain one.
TEST(RingStrips, RingTreesAsWithThePlainWalk) {
    int64_t nested = 0;
    for (uint64_t seed = 0; seed < 200; ++seed) {
        Inputs in(seed);
        Context ctx(1e-9, 1);
        std::vector<Points> rings;
        for (int k = in.integer(0, 3); k > 0; --k)
            rings.push_back(
                in.star(in.uniform(-1, 1), in.uniform(-1, 1), in.uniform(8, 12), in.integer(20, 200), 0));
        for (int k = in.integer(1, 60); k > 0; --k) {
            Points r = random_ring(in);
            if (in.chance(0.5))
                for (Point& p : r) p = Point{p.x * 0.2, p.y * 0.2};
            rings.push_back(r);
        }
        for (size_t i = rings.size(); i > 1; --i)
            std::swap(rings[i - 1], rings[size_t(in.integer(0, int(i) - 1))]);
        RingTree fast;
        Ring slow_root;
        std::unordered_map<const Ring*, size_t> fast_id, slow_id;
        for (size_t i = 0; i < rings.size(); ++i) {
            Ring* a = ring_new(ctx, make_chain(ctx, rings[i]));
            Ring* b = ring_new(ctx, make_chain(ctx, rings[i]));
            fast_id[a] = slow_id[b] = i;
            ring_insert(fast, a);
            plain_ring_insert(slow_root, b);
        }
        ASSERT_EQ(tree_text(fast.top_level(), fast_id), tree_text(slow_root.children, slow_id))
            << "seed " << seed;
        nested += fast.strips.size();
    }
    EXPECT_GT(nested, 100);  // the strips were used
}

// Hundreds of rings: rows of small squares and diamonds (pairs with identical
// boxes among them, copies of one ring), frames around blocks of them, frames
// inside frames, huge and infinite coordinates, in random order, so that long
// children lists form both ways (small rings first, or the frames first). The
// tree with the grids over long lists is the plain one.
TEST(RingStrips, LongChildrenListsAsWithThePlainWalk) {
    int64_t grids = 0;
    for (uint64_t seed = 0; seed < 60; ++seed) {
        Inputs in(seed);
        Context ctx(1e-9, 1);
        std::vector<Points> rings;
        const int rows = in.integer(1, 12), columns = in.integer(5, 50);
        const double pitch = in.chance(0.5) ? 1.0 : 0.37;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const double x = c * pitch, y = r * pitch, h = pitch * (in.chance(0.2) ? 0.9 : 0.4);
                const Points square = {{x, y}, {x + h, y}, {x + h, y + h}, {x, y + h}};
                const Points diamond = {
                    {x + h / 2, y}, {x + h, y + h / 2}, {x + h / 2, y + h}, {x, y + h / 2}};
                switch (in.integer(0, 4)) {
                    case 0: rings.push_back(diamond); break;
                    case 1:
                        rings.push_back(square);
                        rings.push_back(diamond);
                        break;
                    case 2:
                        rings.push_back(square);
                        rings.push_back(square);
                        break;
                    default: rings.push_back(square);
                }
            }
        }
        // Frames around blocks, and frames around frames.
        for (int k = in.integer(0, 8); k > 0; --k) {
            const double x0 = in.integer(-1, columns) * pitch - 0.05,
                         y0 = in.integer(-1, rows) * pitch - 0.05;
            double x1 = x0 + in.integer(1, columns) * pitch, y1 = y0 + in.integer(1, rows) * pitch;
            for (int depth = in.integer(1, 3); depth > 0; --depth, x1 += 0.02, y1 += 0.02)
                rings.push_back(
                    {{x0 - depth * 0.01, y0 - depth * 0.01}, {x1, y0 - depth * 0.01}, {x1, y1}, {x0, y1}});
        }
        if (in.chance(0.3)) rings.push_back({{0, 0}, {1e300, 0}, {0, 1e300}});
        if (in.chance(0.3)) rings.push_back({{0, 0}, {std::numeric_limits<double>::infinity(), 0}, {0, 1}});
        for (size_t i = rings.size(); i > 1; --i)
            std::swap(rings[i - 1], rings[size_t(in.integer(0, int(i) - 1))]);
        RingTree fast;
        Ring slow_root;
        std::unordered_map<const Ring*, size_t> fast_id, slow_id;
        for (size_t i = 0; i < rings.size(); ++i) {
            Ring* a = ring_new(ctx, make_chain(ctx, rings[i]));
            Ring* b = ring_new(ctx, make_chain(ctx, rings[i]));
            fast_id[a] = slow_id[b] = i;
            ring_insert(fast, a);
            plain_ring_insert(slow_root, b);
        }
        ASSERT_EQ(tree_text(fast.top_level(), fast_id), tree_text(slow_root.children, slow_id))
            << "seed " << seed;
        for (const auto& place : fast.places) grids += place.second.grid != nullptr;
    }
    EXPECT_GT(grids, 60);  // long lists had their grids
}

}  // namespace
}  // namespace polyweave
