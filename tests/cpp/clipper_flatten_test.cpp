// Hole joining and tree flattening: exact vertex sequences on small fixtures, the tie
// order of the heap sort, real trees from the library, and the exact integer formulas
// near the library's coordinate limit.
#include "clipper/contour_tree.hpp"
#include "clipper/exact.hpp"
#include "clipper/flatten.hpp"
#include "clipper_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using namespace clipper_module;

namespace {

const cInt L = 4611686018427387903LL;  // 2^62 - 1, the library's limit

Path square(cInt x0, cInt y0, cInt x1, cInt y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Path reversed(Path p) {
    std::reverse(p.begin(), p.end());
    return p;
}

// A vertex as text: "(x,y)", or "(x+r/d,y)" for a bridge point whose abscissa is
// x + r / d exactly.
std::string text(const FlatPath& p) {
    std::string s;
    for (const FlatPoint& v : p) {
        s += "(" + std::to_string(v.point.X);
        if (!v.is_integer()) s += "+" + std::to_string(v.remainder) + "/" + std::to_string(v.divisor);
        s += "," + std::to_string(v.point.Y) + ")";
    }
    return s;
}

FlatPath flat(const Path& p) { return FlatPath(p.begin(), p.end()); }

std::string text(const Path& p) { return text(flat(p)); }

// Twice the signed area of a flattened polygon, in doubles.
double doubled_area(const FlatPath& p) {
    double sum = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const FlatPoint& a = p[i];
        const FlatPoint& b = p[(i + 1) % p.size()];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return sum;
}

struct SpliceCase {
    const char* name;
    Path outer;
    std::vector<Path> holes;
    std::string expected;
};

class Splice : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(Splice, GivesTheExactSequence) {
    const SpliceCase& c = GetParam();
    EXPECT_EQ(text(splice_holes(c.outer, c.holes, BridgeSearch::scan)), c.expected);
    EXPECT_EQ(text(splice_holes(c.outer, c.holes, BridgeSearch::strips)), c.expected);
}

const Path unit_square = square(0, 0, 10, 10);

INSTANTIATE_TEST_SUITE_P(
    Examples, Splice,
    ::testing::Values(
        SpliceCase{"no_holes", unit_square, {}, text(unit_square)},
        // The ray at y = 3 meets the closing edge (0,10) -> (0,0) at x = 0.
        SpliceCase{
            "hole_in_square",
            unit_square,
            {{{3, 3}, {3, 7}, {7, 7}, {7, 3}}},
            text(Path{
                {0, 3}, {3, 3}, {3, 7}, {7, 7}, {7, 3}, {3, 3}, {0, 3}, {0, 0}, {10, 0}, {10, 10}, {0, 10}})},
        // Leftmost vertex at index 1: the hole is walked from there.
        SpliceCase{
            "hole_starting_elsewhere",
            unit_square,
            {{{7, 3}, {3, 3}, {3, 7}, {7, 7}}},
            text(Path{
                {0, 3}, {3, 3}, {3, 7}, {7, 7}, {7, 3}, {3, 3}, {0, 3}, {0, 0}, {10, 0}, {10, 10}, {0, 10}})},
        // The right hole comes first in child order but is joined second, and its ray
        // stops on the left hole's right side.
        SpliceCase{"second_hole_bridges_to_first",
                   square(0, 0, 20, 10),
                   {{{12, 4}, {12, 6}, {16, 6}, {16, 4}}, {{2, 2}, {2, 8}, {8, 8}, {8, 2}}},
                   text(Path{{0, 2},
                             {2, 2},
                             {2, 8},
                             {8, 8},
                             {8, 4},
                             {12, 4},
                             {12, 6},
                             {16, 6},
                             {16, 4},
                             {12, 4},
                             {8, 4},
                             {8, 2},
                             {2, 2},
                             {0, 2},
                             {0, 0},
                             {20, 0},
                             {20, 10},
                             {0, 10}})},
        // The ray meets the vertex (-2,5) itself, the end of the edge from (0,10); the
        // edge leaving it is no candidate, and no vertex is inserted on the edge.
        SpliceCase{"bridge_ends_at_vertex",
                   {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {-2, 5}},
                   {{{3, 5}, {3, 7}, {7, 7}, {7, 5}}},
                   text(Path{{0, 0},
                             {10, 0},
                             {10, 10},
                             {0, 10},
                             {-2, 5},
                             {3, 5},
                             {3, 7},
                             {7, 7},
                             {7, 5},
                             {3, 5},
                             {-2, 5}})},
        // The closing edge (1,10) -> (0,0) crosses y = 5 at 0.5: d = 10, 5 * 1 = 0 * 10 + 5.
        // The bridge point lies on the edge, at 0 + 5/10.
        SpliceCase{"bridge_point_on_slanted_edge",
                   {{0, 0}, {10, 0}, {10, 10}, {1, 10}},
                   {{{3, 5}, {3, 7}, {7, 7}, {7, 5}}},
                   "(0+5/10,5)(3,5)(3,7)(7,7)(7,5)(3,5)(0+5/10,5)(0,0)(10,0)(10,10)(1,10)"},
        // The example: (3,10) -> (0,0) at y = 5 is 1 + 5/10, and the area is
        // 85 - 4 = 81 (with the point truncated to 1 it was 83.5).
        SpliceCase{"issue_example_area_81",
                   {{0, 0}, {10, 0}, {10, 10}, {3, 10}},
                   {{{5, 5}, {5, 7}, {7, 7}, {7, 5}}},
                   "(1+5/10,5)(5,5)(5,7)(7,7)(7,5)(5,5)(1+5/10,5)(0,0)(10,0)(10,10)(3,10)"},
        // The closing edge (3,10) -> (0,0) is split twice and its parts once more: the
        // first hole (leftmost x 5) splits it at y = 5 (1 + 5/10), the second (x 6)
        // crosses the lower part at y = 3 and the third (x 7) the upper part at y = 8.
        // Both crossings come from the library edge's integer ends, (3,10) and (0,0):
        // 3 * 3 = 0 * 10 + 9 and 8 * 3 = 2 * 10 + 4.
        SpliceCase{"edge_split_twice",
                   {{0, 0}, {10, 0}, {10, 10}, {3, 10}},
                   {{{5, 5}, {5, 6}, {6, 6}, {6, 5}},
                    {{6, 3}, {6, 4}, {7, 4}, {7, 3}},
                    {{7, 8}, {7, 9}, {8, 9}, {8, 8}}},
                   "(2+4/10,8)(7,8)(7,9)(8,9)(8,8)(7,8)(2+4/10,8)"
                   "(1+5/10,5)(5,5)(5,6)(6,6)(6,5)(5,5)(1+5/10,5)"
                   "(0+9/10,3)(6,3)(6,4)(7,4)(7,3)(6,3)(0+9/10,3)"
                   "(0,0)(10,0)(10,10)(3,10)"},
        // Two crossings at the same x: the edge met first in the scan wins. Both slits
        // of the first hole lie at y = 2; the second hole's ray at y = 2 hits the
        // outline at x = 0 twice (edge (0,10)->(0,2) and the returning slit).
        SpliceCase{"equal_crossings_first_edge_wins",
                   unit_square,
                   {{{2, 2}, {2, 4}, {4, 4}, {4, 2}}, {{6, 2}, {6, 4}, {8, 4}, {8, 2}}},
                   text(Path{{0, 2},
                             {2, 2},
                             {2, 4},
                             {4, 4},
                             {4, 2},
                             {6, 2},
                             {6, 4},
                             {8, 4},
                             {8, 2},
                             {6, 2},
                             {4, 2},
                             {2, 2},
                             {0, 2},
                             {0, 0},
                             {10, 0},
                             {10, 10},
                             {0, 10}})},
        // Holes with equal leftmost X keep their order (a heap sort of two ties does),
        // and the order matters when they touch: joined second, the triangle bridges to
        // the square's corner (2,4) (a slit of length zero), joined first, to the outer.
        SpliceCase{"tied_holes_square_first",
                   unit_square,
                   {{{2, 2}, {2, 4}, {4, 4}, {4, 2}}, {{2, 4}, {3, 7}, {4, 5}}},
                   text(Path{{0, 2},
                             {2, 2},
                             {2, 4},
                             {2, 4},
                             {3, 7},
                             {4, 5},
                             {2, 4},
                             {2, 4},
                             {4, 4},
                             {4, 2},
                             {2, 2},
                             {0, 2},
                             {0, 0},
                             {10, 0},
                             {10, 10},
                             {0, 10}})},
        SpliceCase{"tied_holes_triangle_first",
                   unit_square,
                   {{{2, 4}, {3, 7}, {4, 5}}, {{2, 2}, {2, 4}, {4, 4}, {4, 2}}},
                   text(Path{{0, 4},
                             {2, 4},
                             {3, 7},
                             {4, 5},
                             {2, 4},
                             {0, 4},
                             {0, 2},
                             {2, 2},
                             {2, 4},
                             {4, 4},
                             {4, 2},
                             {2, 2},
                             {0, 2},
                             {0, 0},
                             {10, 0},
                             {10, 10},
                             {0, 10}})},
        // No edge crosses the ray left of (5,10): the hole touches the top edge from
        // below. It is pinched in at the point it touches.
        SpliceCase{"touching_top_edge_has_no_bridge",
                   unit_square,
                   {{{5, 10}, {8, 9}, {7, 6}}},
                   text(Path{{0, 0}, {10, 0}, {10, 10}, {5, 10}, {8, 9}, {7, 6}, {5, 10}, {0, 10}})},
        // The same at an outline vertex reached along the top edge.
        SpliceCase{"touching_vertex_has_no_bridge",
                   {{0, 0}, {10, 0}, {10, 6}, {8, 10}, {5, 10}, {0, 6}},
                   {{{5, 10}, {8, 7}, {6, 6}}},
                   text(Path{{0, 0}, {10, 0}, {10, 6}, {8, 10}, {5, 10}, {8, 7}, {6, 6}, {5, 10}, {0, 6}})},
        // A hole apart from its outline (never produced by the library) is joined to
        // the nearest outline vertex.
        SpliceCase{
            "hole_outside_joins_nearest_vertex",
            unit_square,
            {{{12, 12}, {12, 14}, {14, 14}}},
            text(Path{{0, 0}, {10, 0}, {10, 10}, {12, 12}, {12, 14}, {14, 14}, {12, 12}, {10, 10}, {0, 10}})},
        // Exact crossing where 64-bit products overflow: the closing edge (0,L) ->
        // (-L,-L) at y = 0: d = 2L and L * L = (L - 1) / 2 * 2L + L, so the bridge lies
        // at -L + (L - 1) / 2 + L / 2L = -2^61 + 1/2.
        SpliceCase{"crossing_exact_near_limit",
                   {{-L, -L}, {L, -L}, {L, L}, {0, L}},
                   {{{0, 0}, {0, 8}, {8, 8}, {8, 0}}},
                   "(" + std::to_string(-(cInt(1) << 61)) + "+" + std::to_string(L) + "/" +
                       std::to_string(2 * L) + ",0)(0,0)(0,8)(8,8)(8,0)(0,0)(" +
                       std::to_string(-(cInt(1) << 61)) + "+" + std::to_string(L) + "/" +
                       std::to_string(2 * L) + ",0)" + text(Path{{-L, -L}, {L, -L}, {L, L}, {0, L}})}),
    [](const ::testing::TestParamInfo<SpliceCase>& info) { return std::string(info.param.name); });

// The joining written out literally on vectors, four insertions per hole, as the
// oracle for both searches of the linked outline: the outline's points, and beside them
// the library edge that the edge into each point lies on. Holes whose leftmost vertex
// lies on the outline with no crossing to its left are pinched in at that point, holes
// apart from it joined to its nearest integer vertex.
FlatPath literal_splice(const Path& outer, std::vector<Path> holes) {
    auto leftmost = [](const Path& p) {
        return size_t(std::min_element(p.begin(), p.end(), [](auto& a, auto& b) { return a.X < b.X; }) -
                      p.begin());
    };
    auto before = [&](const Path& a, const Path& b) { return a[leftmost(a)].X < b[leftmost(b)].X; };
    std::make_heap(holes.begin(), holes.end(), before);
    std::sort_heap(holes.begin(), holes.end(), before);

    FlatPath outline = flat(outer);
    std::vector<LibraryEdge> into;
    for (size_t i = 0; i < outer.size(); ++i)
        into.push_back({outer[i == 0 ? outer.size() - 1 : i - 1], outer[i]});
    // Inserts `chain` before position `at`; the edge into its first point lies on `first`.
    auto insert = [&](size_t at, const FlatPath& chain, const LibraryEdge& first) {
        std::vector<LibraryEdge> edges{first};
        for (size_t i = 1; i < chain.size(); ++i) edges.push_back({chain[i - 1].point, chain[i].point});
        outline.insert(outline.begin() + at, chain.begin(), chain.end());
        into.insert(into.begin() + at, edges.begin(), edges.end());
    };
    for (const Path& hole : holes) {
        const size_t k = leftmost(hole);
        const IntPoint h = hole[k];
        FlatPath round(hole.begin() + k, hole.end());
        round.insert(round.end(), hole.begin(), hole.begin() + k + 1);
        bool found = false;
        size_t position = 0;
        FlatPoint best;
        for (size_t cur = 0; cur < outline.size(); ++cur) {
            const IntPoint a = outline[cur == 0 ? outline.size() - 1 : cur - 1].point, c = outline[cur].point;
            if (!((c.Y <= h.Y && h.Y < a.Y) || (a.Y < h.Y && h.Y <= c.Y))) continue;
            const FlatPoint x = edge_crossing(into[cur], h.Y);
            if (compare_x(x, FlatPoint(h)) <= 0 && (!found || compare_x(x, best) > 0)) {
                found = true;
                best = x;
                position = cur;
            }
        }
        if (found) {
            FlatPath chain{best};
            chain.insert(chain.end(), round.begin(), round.end());
            if (outline[position] != best) chain.push_back(best);
            insert(position, chain, into[position]);
            continue;
        }
        for (size_t cur = 0; cur < outline.size(); ++cur) {
            const FlatPoint& a = outline[cur == 0 ? outline.size() - 1 : cur - 1];
            const FlatPoint& c = outline[cur];
            bool on = false;
            if (a != FlatPoint(h)) {
                if (a.point.Y == c.point.Y) {
                    const bool rightward = compare_x(a, c) <= 0;
                    on = h.Y == a.point.Y && compare_x(rightward ? a : c, FlatPoint(h)) <= 0 &&
                         compare_x(FlatPoint(h), rightward ? c : a) <= 0;
                } else {
                    const IntPoint s = into[cur].from, e = into[cur].to;
                    on = (e.X - s.X) * (h.Y - s.Y) == (e.Y - s.Y) * (h.X - s.X) &&
                         std::min(a.point.Y, c.point.Y) <= h.Y && h.Y <= std::max(a.point.Y, c.point.Y);
                }
            }
            if (!on) continue;
            if (c == FlatPoint(h))
                insert(cur + 1, FlatPath(round.begin() + 1, round.end()), {h, hole[(k + 1) % hole.size()]});
            else
                insert(cur, round, into[cur]);
            found = true;
            break;
        }
        if (!found) {  // apart from the outline: a slit to the nearest integer vertex
            size_t nearest = outline.size();
            auto d = [&](const IntPoint& p) { return (p.X - h.X) * (p.X - h.X) + (p.Y - h.Y) * (p.Y - h.Y); };
            for (size_t i = 0; i < outline.size(); ++i)
                if (outline[i].is_integer() &&
                    (nearest == outline.size() || d(outline[i].point) < d(outline[nearest].point)))
                    nearest = i;
            FlatPath chain = round;
            chain.push_back(outline[nearest]);
            insert(nearest + 1, chain, {outline[nearest].point, h});
        }
    }
    return outline;
}

// Both searches must choose the edge the literal scan chooses, ties included: many small
// holes on a coarse grid, so that they touch each other and the outline, share leftmost
// X and heights, and bridge to earlier holes.
TEST(BridgeSearch, BothSearchesFollowTheLiteralScan) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        const cInt size = 8 + cInt(random() % 40);
        const Path outer =
            round % 3 ? square(0, 0, size, size) : Path{{0, 0}, {size, 2}, {size / 2, size}, {2, size / 2}};
        std::vector<Path> holes;
        const int count = 1 + int(random() % 60);
        for (int i = 0; i < count; ++i) {
            const cInt x = 2 + cInt(random() % (size / 2)), y = 2 + cInt(random() % (size / 2));
            const cInt w = 1 + cInt(random() % 3), h = 1 + cInt(random() % 3);
            Path hole = reversed(square(x, y, x + w, y + h));
            std::rotate(hole.begin(), hole.begin() + random() % 4, hole.end());
            if (random() % 4 == 0) hole.erase(hole.begin() + random() % 4);  // a triangle
            holes.push_back(hole);
        }
        const std::string expected = text(literal_splice(outer, holes));
        ASSERT_EQ(text(splice_holes(outer, holes, BridgeSearch::scan)), expected) << "round " << round;
        ASSERT_EQ(text(splice_holes(outer, holes, BridgeSearch::strips)), expected) << "round " << round;
    }
}

// A row of holes, each bridging to the one before it: every splice lands inside the
// chain of the previous one, so the order labels there run out and are spread anew.
TEST(BridgeSearch, NestedSplicesKeepTheOrder) {
    std::vector<Path> holes;
    for (cInt i = 0; i < 200; ++i) holes.push_back(reversed(square(2 + 3 * i, 2, 4 + 3 * i, 4 + i % 3)));
    const Path outer = square(0, 0, 700, 10);
    const std::string expected = text(literal_splice(outer, holes));
    EXPECT_EQ(text(splice_holes(outer, holes, BridgeSearch::scan)), expected);
    EXPECT_EQ(text(splice_holes(outer, holes, BridgeSearch::strips)), expected);
}

TEST(LeftmostXLess, ComparesTheSmallestXOnly) {
    const Path a = {{5, 0}, {1, 9}, {3, -4}};
    const Path b = {{2, -100}, {2, 100}};
    const Path c = {{1, 50}, {7, 7}};
    EXPECT_TRUE(leftmost_x_less(a, b));
    EXPECT_FALSE(leftmost_x_less(b, a));
    EXPECT_FALSE(leftmost_x_less(a, c));  // equal leftmost X: unordered
    EXPECT_FALSE(leftmost_x_less(c, a));
    EXPECT_TRUE(leftmost_x_less({{-L, 0}}, {{L, 0}}));
}

// The heap sort must give the tie order of the classic binary heap sort (heap built
// bottom-up, the top moved to the end step by step), which is what std::sort_heap does.
TEST(HeapSort, TieOrderMatchesClassicHeapSort) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const size_t n = random() % 40;
        std::vector<std::pair<int, int>> ours;
        for (size_t i = 0; i < n; ++i) ours.push_back({int(random() % 5), int(i)});
        auto classic = ours;
        auto before = [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
            return a.first < b.first;
        };
        heap_sort(ours, before);
        std::make_heap(classic.begin(), classic.end(), before);
        std::sort_heap(classic.begin(), classic.end(), before);
        ASSERT_EQ(ours, classic) << "n = " << n;
    }
}

TEST(FanSum, SignOfAreaOverTheWholeRange) {
    EXPECT_EQ(fan_sum_sign(square(0, 0, 10, 10)), 1);
    EXPECT_EQ(fan_sum_sign(reversed(square(0, 0, 10, 10))), -1);
    EXPECT_EQ(fan_sum_sign({{0, 0}, {5, 5}, {10, 10}}), 0);
    EXPECT_EQ(fan_sum_sign({{0, 0}, {1, 1}}), 0);
    // Single terms reach 2^126 and the 64-bit products would wrap.
    EXPECT_EQ(fan_sum_sign(square(-L, -L, L, L)), 1);
    EXPECT_EQ(fan_sum_sign(reversed(square(-L, -L, L, L))), -1);
    // A thin clockwise sliver across the whole range: huge terms of both signs that
    // cancel down to an area of 2L.
    EXPECT_EQ(fan_sum_sign({{-L, -L}, {L, L}, {L, L - 2}}), -1);
    EXPECT_EQ(fan_sum_sign({{-L, -L}, {L, L - 2}, {L, L}}), 1);
}

// A square spiral band winding inwards from the library's limit: each turn adds terms
// near 2^126 of both signs.
Path spiral(cInt limit, int turns, cInt width) {
    Path outer_arm;
    Path inner_arm;
    cInt r = limit;
    for (int i = 0; i < turns; ++i) {
        const cInt s = r - width;
        outer_arm.insert(outer_arm.end(), {{r, -r}, {r, r}, {-r, r}, {-r, -s}});
        inner_arm.insert(inner_arm.end(), {{s, -s}, {s, s}, {-s, s}, {-s, -s + width}});
        r = s - width;
    }
    Path p(outer_arm);
    p.insert(p.end(), inner_arm.rbegin(), inner_arm.rend());
    return p;
}

TEST(FanSum, SpiralNearTheLimit) {
    const Path p = spiral(L, 6, L / 64);
    EXPECT_EQ(fan_sum_sign(p), 1);
    EXPECT_EQ(fan_sum_sign(reversed(p)), -1);
}

// ----- bridge points --------------------------------------------------------------

TEST(EdgeCrossing, ExactFractionAndTheOutputAbscissa) {
    // Falling edge (3,10) -> (0,0) at y = 5: d = 10, 5 * 3 = 1 * 10 + 5.
    const FlatPoint a = edge_crossing({{3, 10}, {0, 0}}, 5);
    EXPECT_EQ(text(FlatPath{a}), "(1+5/10,5)");
    EXPECT_EQ(a.x(), 1.5);
    // Rising edge (0,0) -> (3,10), seen from cur = (3,10): d = -10,
    // (5 - 10) * (0 - 3) = 15 = -1 * -10 + 5, x = 3 - 1 + 5 / -10: the same point.
    const FlatPoint b = edge_crossing({{0, 0}, {3, 10}}, 5);
    EXPECT_EQ(text(FlatPath{b}), "(2+5/-10,5)");
    EXPECT_EQ(b.x(), 1.5);
    EXPECT_TRUE(a == b);
    // Through a vertex, or a crossing on the grid: an integer.
    EXPECT_TRUE(edge_crossing({{3, 10}, {0, 0}}, 10).is_integer());
    EXPECT_EQ(text(FlatPath{edge_crossing({{4, 10}, {0, 0}}, 5)}), "(2,5)");
    // A third: the output abscissa is double(whole) + double(r) / double(d).
    const FlatPoint third = edge_crossing({{1, 3}, {0, 0}}, 1);
    EXPECT_EQ(text(FlatPath{third}), "(0+1/3,1)");
    EXPECT_EQ(third.x(), 0.0 + 1.0 / 3.0);
}

TEST(CompareX, ExactOrderOfFractions) {
    const FlatPoint half(0, 0, 1, 2), minus_half(0, 0, -1, 2), third(0, 0, 1, 3);
    EXPECT_EQ(compare_x(half, third), 1);
    EXPECT_EQ(compare_x(third, half), -1);
    EXPECT_EQ(compare_x(minus_half, FlatPoint(IntPoint(0, 0))), -1);
    EXPECT_EQ(compare_x(minus_half, FlatPoint(-1, 0, 1, 2)), 0);  // -1/2 both ways
    EXPECT_EQ(compare_x(FlatPoint(1, 0, 5, -10), half), 0);  // 1 - 1/2
    // Fractions with divisors near 2^63 that differ in the last place.
    const cInt big = (cInt(1) << 62) + 1;
    EXPECT_EQ(compare_x(FlatPoint(0, 0, big - 1, big), FlatPoint(0, 0, big - 2, big - 1)), 1);
    EXPECT_EQ(compare_x(FlatPoint(-L, 0, 1, 2 * L), FlatPoint(IntPoint(-L, 0))), 1);
}

// The bridge examples keep the area: 85 - 4 for the example, and the three
// holes on the twice-split edge each take away 1.
TEST(BridgePoints, AreaIsOuterMinusHoles) {
    const Path outer = {{0, 0}, {10, 0}, {10, 10}, {3, 10}};
    EXPECT_DOUBLE_EQ(doubled_area(splice_holes(outer, {{{5, 5}, {5, 7}, {7, 7}, {7, 5}}})), 2 * 81.0);
    const FlatPath split_twice = splice_holes(outer, {{{5, 5}, {5, 6}, {6, 6}, {6, 5}},
                                                      {{6, 3}, {6, 4}, {7, 4}, {7, 3}},
                                                      {{7, 8}, {7, 9}, {8, 9}, {8, 8}}});
    EXPECT_NEAR(doubled_area(split_twice), 2 * 82.0, 1e-12);
}

// ----- real trees from the library --------------------------------------------------

ContourTree union_tree(const Paths& paths) {
    Paths contours;
    ClipperLib::Clipper clipper;
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    clipper.Execute(ClipperLib::ctUnion, contours, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    return ContourTree(contours);
}

TEST(FlattenTree, EmptyTreeGivesNothing) {
    FlatPaths out;
    flatten_tree(ContourTree(Paths{}), out);
    EXPECT_TRUE(out.empty());
}

TEST(FlattenTree, OuterWithoutHolesIsCopied) {
    const ContourTree tree = union_tree({square(0, 0, 10, 10)});
    FlatPaths out;
    flatten_tree(tree, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(text(out[0]), text(tree.contour(0)));
}

// An outer with a hole holding an island, then a second outer: the output is the first
// outer with its hole joined, then the island, then the second.
TEST(FlattenTree, PreOrderOfOuterContours) {
    const Paths contours = {square(40, 0, 50, 10), square(0, 0, 30, 30), reversed(square(5, 5, 25, 25)),
                            square(10, 10, 20, 20), square(60, 0, 70, 10)};
    const ContourTree tree(contours, {ContourTree::root, ContourTree::root, 1, 2, ContourTree::root});
    FlatPaths out;
    flatten_tree(tree, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(text(out[0]), text(contours[0]));
    EXPECT_EQ(text(out[1]), text(splice_holes(contours[1], {contours[2]})));
    EXPECT_EQ(text(out[2]), text(contours[3]));
    EXPECT_EQ(text(out[3]), text(contours[4]));
}

// The signed area of a joined polygon is the outer area minus the holes: the slits add
// nothing, and every hole is walked clockwise.
TEST(FlattenTree, JoinedAreaIsOuterMinusHoles) {
    Paths input = {square(0, 0, 100, 100)};
    std::mt19937 random(3);
    for (int i = 0; i < 12; ++i) {
        const cInt x = 5 + 8 * (i % 4) + cInt(random() % 3), y = 5 + 25 * (i / 4) + cInt(random() % 5);
        input.push_back(square(x, y, x + 5, y + 4 + cInt(random() % 10)));
    }
    const ContourTree tree = union_tree(input);
    FlatPaths out;
    flatten_tree(tree, out);
    ASSERT_EQ(out.size(), 1u);
    double holes = 0;
    for (size_t i = 0; i < tree.size(); ++i)
        if (tree.parent(i) != ContourTree::root) holes += ClipperLib::Area(tree.contour(i));
    EXPECT_DOUBLE_EQ(doubled_area(out[0]) / 2, 10000.0 + holes);
    EXPECT_LT(holes, 0.0);
}

}  // namespace
