// Hole joining and tree flattening: exact vertex sequences on small fixtures, the tie
// order of the heap sort, real trees from the library, and the exact integer formulas
// near the library's coordinate limit.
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

Path square(cInt x0, cInt y0, cInt x1, cInt y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Path reversed(Path p)
{
    std::reverse(p.begin(), p.end());
    return p;
}

std::string text(const Path& p)
{
    std::string s;
    for (const IntPoint& v : p)
        s += "(" + std::to_string(v.X) + "," + std::to_string(v.Y) + ")";
    return s;
}

struct SpliceCase {
    const char* name;
    Path outer;
    std::vector<Path> holes;
    Path expected;
};

class Splice : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(Splice, GivesTheExactSequence)
{
    const SpliceCase& c = GetParam();
    EXPECT_EQ(text(splice_holes(c.outer, c.holes, BridgeSearch::scan)), text(c.expected));
    EXPECT_EQ(text(splice_holes(c.outer, c.holes, BridgeSearch::strips)), text(c.expected));
}

const Path unit_square = square(0, 0, 10, 10);

INSTANTIATE_TEST_SUITE_P(
    Examples, Splice,
    ::testing::Values(
        SpliceCase{"no_holes", unit_square, {}, unit_square},
        // The ray at y = 3 meets the closing edge (0,10) -> (0,0) at x = 0.
        SpliceCase{"hole_in_square",
                   unit_square,
                   {{{3, 3}, {3, 7}, {7, 7}, {7, 3}}},
                   {{0, 3}, {3, 3}, {3, 7}, {7, 7}, {7, 3}, {3, 3}, {0, 3}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        // Leftmost vertex at index 1: the hole is walked from there.
        SpliceCase{"hole_starting_elsewhere",
                   unit_square,
                   {{{7, 3}, {3, 3}, {3, 7}, {7, 7}}},
                   {{0, 3}, {3, 3}, {3, 7}, {7, 7}, {7, 3}, {3, 3}, {0, 3}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        // The right hole comes first in child order but is joined second, and its ray
        // stops on the left hole's right side.
        SpliceCase{"second_hole_bridges_to_first",
                   square(0, 0, 20, 10),
                   {{{12, 4}, {12, 6}, {16, 6}, {16, 4}}, {{2, 2}, {2, 8}, {8, 8}, {8, 2}}},
                   {{0, 2}, {2, 2}, {2, 8}, {8, 8}, {8, 4}, {12, 4}, {12, 6}, {16, 6}, {16, 4}, {12, 4}, {8, 4},
                    {8, 2}, {2, 2}, {0, 2}, {0, 0}, {20, 0}, {20, 10}, {0, 10}}},
        // The ray meets the vertex (-2,5) itself, the end of the edge from (0,10); the
        // edge leaving it is no candidate, and no vertex is inserted on the edge.
        SpliceCase{"bridge_ends_at_vertex",
                   {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {-2, 5}},
                   {{{3, 5}, {3, 7}, {7, 7}, {7, 5}}},
                   {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {-2, 5}, {3, 5}, {3, 7}, {7, 7}, {7, 5}, {3, 5}, {-2, 5}}},
        // The closing edge (1,10) -> (0,0) crosses y = 5 at 0.5, truncated to 0.
        SpliceCase{"crossing_truncates",
                   {{0, 0}, {10, 0}, {10, 10}, {1, 10}},
                   {{{3, 5}, {3, 7}, {7, 7}, {7, 5}}},
                   {{0, 5}, {3, 5}, {3, 7}, {7, 7}, {7, 5}, {3, 5}, {0, 5}, {0, 0}, {10, 0}, {10, 10}, {1, 10}}},
        // Two crossings at the same x: the edge met first in the scan wins. Both slits
        // of the first hole lie at y = 2; the second hole's ray at y = 2 hits the
        // outline at x = 0 twice (edge (0,10)->(0,2) and the returning slit).
        SpliceCase{"equal_crossings_first_edge_wins",
                   unit_square,
                   {{{2, 2}, {2, 4}, {4, 4}, {4, 2}}, {{6, 2}, {6, 4}, {8, 4}, {8, 2}}},
                   {{0, 2}, {2, 2}, {2, 4}, {4, 4}, {4, 2}, {6, 2}, {6, 4}, {8, 4}, {8, 2}, {6, 2}, {4, 2},
                    {2, 2}, {0, 2}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        // Holes with equal leftmost X keep their order (a heap sort of two ties does),
        // and the order matters when they touch: joined second, the triangle bridges to
        // the square's corner (2,4) (a slit of length zero), joined first, to the outer.
        SpliceCase{"tied_holes_square_first",
                   unit_square,
                   {{{2, 2}, {2, 4}, {4, 4}, {4, 2}}, {{2, 4}, {3, 7}, {4, 5}}},
                   {{0, 2}, {2, 2}, {2, 4}, {2, 4}, {3, 7}, {4, 5}, {2, 4}, {2, 4}, {4, 4}, {4, 2}, {2, 2},
                    {0, 2}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        SpliceCase{"tied_holes_triangle_first",
                   unit_square,
                   {{{2, 4}, {3, 7}, {4, 5}}, {{2, 2}, {2, 4}, {4, 4}, {4, 2}}},
                   {{0, 4}, {2, 4}, {3, 7}, {4, 5}, {2, 4}, {0, 4}, {0, 2}, {2, 2}, {2, 4}, {4, 4}, {4, 2},
                    {2, 2}, {0, 2}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        // No edge crosses the ray left of (5,10): the hole touches the top edge from
        // below. It is pinched in at the point it touches.
        SpliceCase{"touching_top_edge_has_no_bridge",
                   unit_square,
                   {{{5, 10}, {8, 9}, {7, 6}}},
                   {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {8, 9}, {7, 6}, {5, 10}, {0, 10}}},
        // The same at an outline vertex reached along the top edge.
        SpliceCase{"touching_vertex_has_no_bridge",
                   {{0, 0}, {10, 0}, {10, 6}, {8, 10}, {5, 10}, {0, 6}},
                   {{{5, 10}, {8, 7}, {6, 6}}},
                   {{0, 0}, {10, 0}, {10, 6}, {8, 10}, {5, 10}, {8, 7}, {6, 6}, {5, 10}, {0, 6}}},
        // A hole apart from its outline (never produced by the library) is joined to
        // the nearest outline vertex.
        SpliceCase{"hole_outside_joins_nearest_vertex",
                   unit_square,
                   {{{12, 12}, {12, 14}, {14, 14}}},
                   {{0, 0}, {10, 0}, {10, 10}, {12, 12}, {12, 14}, {14, 14}, {12, 12}, {10, 10}, {0, 10}}},
        // Exact crossing where 64-bit products overflow: the closing edge (0,L) ->
        // (-L,-L) at y = 0 lies at -L + trunc(L * L / 2L) = -2^61.
        SpliceCase{"crossing_exact_near_limit",
                   {{-L, -L}, {L, -L}, {L, L}, {0, L}},
                   {{{0, 0}, {0, 8}, {8, 8}, {8, 0}}},
                   {{-(cInt(1) << 61), 0}, {0, 0}, {0, 8}, {8, 8}, {8, 0}, {0, 0}, {-(cInt(1) << 61), 0},
                    {-L, -L}, {L, -L}, {L, L}, {0, L}}}),
    [](const ::testing::TestParamInfo<SpliceCase>& info) { return std::string(info.param.name); });

// The joining written out literally on a vector, four insertions per hole, as the
// oracle for both searches of the linked outline. Holes whose leftmost vertex lies on
// the outline with no crossing to its left are pinched in at that point, holes apart
// from it joined to its nearest vertex.
Path literal_splice(const Path& outer, std::vector<Path> holes)
{
    auto leftmost = [](const Path& p) {
        return size_t(std::min_element(p.begin(), p.end(), [](auto& a, auto& b) { return a.X < b.X; }) - p.begin());
    };
    auto before = [&](const Path& a, const Path& b) { return a[leftmost(a)].X < b[leftmost(b)].X; };
    std::make_heap(holes.begin(), holes.end(), before);
    std::sort_heap(holes.begin(), holes.end(), before);

    Path outline = outer;
    for (const Path& hole : holes) {
        const size_t k = leftmost(hole);
        const IntPoint h = hole[k];
        bool found = false;
        size_t position = 0;
        cInt best = 0;
        for (size_t cur = 0; cur < outline.size(); ++cur) {
            const IntPoint a = outline[cur == 0 ? outline.size() - 1 : cur - 1], c = outline[cur];
            if (!((c.Y <= h.Y && h.Y < a.Y) || (a.Y < h.Y && h.Y <= c.Y)))
                continue;
            const cInt x = crossing_x(a, c, h.Y);
            if (x <= h.X && (!found || x > best)) {
                found = true;
                best = x;
                position = cur;
            }
        }
        auto at = outline.begin() + position;
        if (found) {
            const IntPoint b(best, h.Y);
            if (*at != b)
                at = outline.insert(at, b);
            at = outline.insert(at, hole.begin(), hole.begin() + k + 1);
            at = outline.insert(at, hole.begin() + k, hole.end());
            outline.insert(at, b);
            continue;
        }
        for (size_t cur = 0; cur < outline.size(); ++cur) {
            const IntPoint a = outline[cur == 0 ? outline.size() - 1 : cur - 1], c = outline[cur];
            const bool on = a != h && (c.X - a.X) * (h.Y - a.Y) == (c.Y - a.Y) * (h.X - a.X) &&
                            std::min(a.X, c.X) <= h.X && h.X <= std::max(a.X, c.X) &&
                            std::min(a.Y, c.Y) <= h.Y && h.Y <= std::max(a.Y, c.Y);
            if (!on)
                continue;
            Path round(hole.begin() + k, hole.end());
            round.insert(round.end(), hole.begin(), hole.begin() + k + 1);
            if (c == h)
                outline.insert(outline.begin() + cur + 1, round.begin() + 1, round.end());
            else
                outline.insert(outline.begin() + cur, round.begin(), round.end());
            found = true;
            break;
        }
        if (!found) {  // apart from the outline: a slit to the nearest vertex
            size_t nearest = 0;
            auto d = [&](const IntPoint& p) { return (p.X - h.X) * (p.X - h.X) + (p.Y - h.Y) * (p.Y - h.Y); };
            for (size_t i = 0; i < outline.size(); ++i)
                if (d(outline[i]) < d(outline[nearest]))
                    nearest = i;
            Path round(hole.begin() + k, hole.end());
            round.insert(round.end(), hole.begin(), hole.begin() + k + 1);
            round.push_back(outline[nearest]);
            outline.insert(outline.begin() + nearest + 1, round.begin(), round.end());
        }
    }
    return outline;
}

// Both searches must choose the edge the literal scan chooses, ties included: many small
// holes on a coarse grid, so that they touch each other and the outline, share leftmost
// X and heights, and bridge to earlier holes.
TEST(BridgeSearch, BothSearchesFollowTheLiteralScan)
{
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        const cInt size = 8 + cInt(random() % 40);
        const Path outer = round % 3 ? square(0, 0, size, size)
                                     : Path{{0, 0}, {size, 2}, {size / 2, size}, {2, size / 2}};
        std::vector<Path> holes;
        const int count = 1 + int(random() % 60);
        for (int i = 0; i < count; ++i) {
            const cInt x = 2 + cInt(random() % (size / 2)), y = 2 + cInt(random() % (size / 2));
            const cInt w = 1 + cInt(random() % 3), h = 1 + cInt(random() % 3);
            Path hole = reversed(square(x, y, x + w, y + h));
            std::rotate(hole.begin(), hole.begin() + random() % 4, hole.end());
            if (random() % 4 == 0)
                hole.erase(hole.begin() + random() % 4);  // a triangle
            holes.push_back(hole);
        }
        const Path expected = literal_splice(outer, holes);
        ASSERT_EQ(splice_holes(outer, holes, BridgeSearch::scan), expected) << "round " << round;
        ASSERT_EQ(splice_holes(outer, holes, BridgeSearch::strips), expected) << "round " << round;
    }
}

// A row of holes, each bridging to the one before it: every splice lands inside the
// chain of the previous one, so the order labels there run out and are spread anew.
TEST(BridgeSearch, NestedSplicesKeepTheOrder)
{
    std::vector<Path> holes;
    for (cInt i = 0; i < 200; ++i)
        holes.push_back(reversed(square(2 + 3 * i, 2, 4 + 3 * i, 4 + i % 3)));
    const Path outer = square(0, 0, 700, 10);
    const Path expected = literal_splice(outer, holes);
    EXPECT_EQ(splice_holes(outer, holes, BridgeSearch::scan), expected);
    EXPECT_EQ(splice_holes(outer, holes, BridgeSearch::strips), expected);
}

TEST(LeftmostXLess, ComparesTheSmallestXOnly)
{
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
TEST(HeapSort, TieOrderMatchesClassicHeapSort)
{
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const size_t n = random() % 40;
        std::vector<std::pair<int, int>> ours;
        for (size_t i = 0; i < n; ++i)
            ours.push_back({int(random() % 5), int(i)});
        auto classic = ours;
        auto before = [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; };
        heap_sort(ours, before);
        std::make_heap(classic.begin(), classic.end(), before);
        std::sort_heap(classic.begin(), classic.end(), before);
        ASSERT_EQ(ours, classic) << "n = " << n;
    }
}

TEST(FanSum, SignOfAreaOverTheWholeRange)
{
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
Path spiral(cInt limit, int turns, cInt width)
{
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

TEST(FanSum, SpiralNearTheLimit)
{
    const Path p = spiral(L, 6, L / 64);
    EXPECT_EQ(fan_sum_sign(p), 1);
    EXPECT_EQ(fan_sum_sign(reversed(p)), -1);
}

// ----- real trees from the library --------------------------------------------------

ClipperLib::PolyTree union_tree(const Paths& paths)
{
    ClipperLib::PolyTree tree;
    ClipperLib::Clipper clipper;
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    return tree;
}

TEST(FlattenTree, EmptyTreeGivesNothing)
{
    ClipperLib::PolyTree tree;
    Paths out;
    flatten_tree(tree, out);
    EXPECT_TRUE(out.empty());
}

TEST(FlattenTree, OuterWithoutHolesIsCopied)
{
    ClipperLib::PolyTree tree;
    ClipperLib::Clipper clipper;
    clipper.AddPath(square(0, 0, 10, 10), ClipperLib::ptSubject, true);
    clipper.Execute(ClipperLib::ctUnion, tree);
    Paths out;
    flatten_tree(tree, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], tree.Childs[0]->Contour);
}

// Even-odd nesting: an outer with a hole holding an island, then a second outer. The
// output is the first outer with its hole joined, then the island, then the second.
TEST(FlattenTree, PreOrderOfOuterContours)
{
    Paths input = {square(0, 0, 30, 30), square(5, 5, 25, 25), square(10, 10, 20, 20), square(40, 0, 50, 10)};
    ClipperLib::PolyTree tree;
    ClipperLib::Clipper clipper;
    clipper.AddPaths(input, ClipperLib::ptSubject, true);
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    Paths out;
    flatten_tree(tree, out);
    ASSERT_EQ(out.size(), 3u);

    ASSERT_EQ(tree.ChildCount(), 2);
    const bool big_first = tree.Childs[0]->ChildCount() == 1;
    const ClipperLib::PolyNode* big = tree.Childs[big_first ? 0 : 1];
    const ClipperLib::PolyNode* small = tree.Childs[big_first ? 1 : 0];
    ASSERT_EQ(big->ChildCount(), 1);
    const ClipperLib::PolyNode* hole = big->Childs[0];
    ASSERT_EQ(hole->ChildCount(), 1);

    const Path joined = splice_holes(big->Contour, {hole->Contour});
    EXPECT_EQ(joined.size(), 4u + 4u + 3u);
    const Paths expected = big_first ? Paths{joined, hole->Childs[0]->Contour, small->Contour}
                                     : Paths{small->Contour, joined, hole->Childs[0]->Contour};
    EXPECT_EQ(out, expected);
}

// The signed area of a joined polygon is the outer area minus the holes: the slits add
// nothing, and every hole is walked clockwise.
TEST(FlattenTree, JoinedAreaIsOuterMinusHoles)
{
    Paths input = {square(0, 0, 100, 100)};
    std::mt19937 random(3);
    for (int i = 0; i < 12; ++i) {
        const cInt x = 5 + 8 * (i % 4) + cInt(random() % 3), y = 5 + 25 * (i / 4) + cInt(random() % 5);
        input.push_back(square(x, y, x + 5, y + 4 + cInt(random() % 10)));
    }
    const ClipperLib::PolyTree tree = union_tree(input);
    Paths out;
    flatten_tree(tree, out);
    ASSERT_EQ(out.size(), 1u);
    double holes = 0;
    for (const ClipperLib::PolyNode* h : tree.Childs[0]->Childs)
        holes += ClipperLib::Area(h->Contour);
    EXPECT_DOUBLE_EQ(ClipperLib::Area(out[0]), 10000.0 + holes);
    EXPECT_LT(holes, 0.0);
}

}  // namespace
