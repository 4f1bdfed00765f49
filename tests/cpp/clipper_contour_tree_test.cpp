// The tree of contours and holes built from the library's flat result, against the
// library's own tree and against containment tested pairwise.
//
// The differential test runs many seeded inputs through both of the library's results,
// the flat list (from which the module builds its tree) and the PolyTree. It checks the
// library's tree itself: every contour inside its parent, none inside a sibling, holes
// at odd depth running clockwise. Where that holds, the built tree must be the
// library's: the same contours, parents and child order. Everywhere, the built tree must
// be the geometrically right one, found here by testing every pair of contours.
#include "clipper/contour_tree.hpp"
#include "clipper/exact.hpp"
#include "clipper/flatten.hpp"
#include "clipper/library_calls.hpp"
#include "clipper/scaling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using ClipperLib::PolyNode;
using ClipperLib::PolyTree;
using namespace clipper_module;

namespace {

const size_t root = ContourTree::root;

Path square(cInt x0, cInt y0, cInt x1, cInt y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Path reversed(Path p) {
    std::reverse(p.begin(), p.end());
    return p;
}

// Is `inner` inside `outer`? Its vertices off the boundary of `outer` vote (the library
// rounds its crossings, so one vertex may reach across a boundary nearby); with all of
// them on that boundary, the midpoints of its edges do (doubled coordinates).
bool inside(const Path& inner, const Path& outer) {
    int balance = 0;
    for (const IntPoint& p : inner) balance += locate(p, outer);
    if (balance != 0) return balance > 0;
    Path doubled;
    for (const IntPoint& p : outer) doubled.push_back(IntPoint(2 * p.X, 2 * p.Y));
    for (size_t j = 0; j < inner.size(); ++j) {
        const IntPoint& a = inner[j == 0 ? inner.size() - 1 : j - 1];
        const IntPoint& b = inner[j];
        balance += locate(IntPoint(a.X + b.X, a.Y + b.Y), doubled);
    }
    return balance > 0;
}

bool clockwise(const Path& p) { return fan_sum_sign(p) < 0; }

// The geometrically right parents, by testing every pair: the innermost contour that
// contains it and runs the other way round.
std::vector<size_t> pairwise_parents(const Paths& contours) {
    const size_t n = contours.size();
    std::vector<std::vector<char>> in(n, std::vector<char>(n, 0));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (i != j) in[i][j] = inside(contours[i], contours[j]);
    std::vector<size_t> parents(n, root);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            if (!in[i][j] || clockwise(contours[i]) == clockwise(contours[j])) continue;
            if (parents[i] == root || in[j][parents[i]]) parents[i] = j;
        }
    }
    return parents;
}

// Is the library's tree right: each contour inside its parent and none inside a
// sibling, outer contours at even depth running counter-clockwise?
bool library_tree_is_right(const PolyNode& node, int depth) {
    for (size_t i = 0; i < node.Childs.size(); ++i) {
        const PolyNode& child = *node.Childs[i];
        if (clockwise(child.Contour) != (depth % 2 == 1)) return false;
        if (depth > 0 && !inside(child.Contour, node.Contour)) return false;
        for (size_t j = 0; j < node.Childs.size(); ++j)
            if (i != j && inside(child.Contour, node.Childs[j]->Contour)) return false;
        if (!library_tree_is_right(child, depth + 1)) return false;
    }
    return true;
}

// The same contours, in the same child order, all the way down.
bool same_tree(const PolyNode& node, const ContourTree& tree, size_t mine) {
    const size_t count = tree.child_count(mine);
    if (size_t(node.ChildCount()) != count) return false;
    for (size_t i = 0; i < count; ++i) {
        const size_t child = tree.children_begin(mine)[i];
        if (node.Childs[i]->Contour != tree.contour(child) || !same_tree(*node.Childs[i], tree, child))
            return false;
    }
    return true;
}

void collect(const PolyNode& node, Paths& out) {
    for (const PolyNode* child : node.Childs) {
        out.push_back(child->Contour);
        collect(*child, out);
    }
}

bool path_less(const Path& a, const Path& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const IntPoint& p, const IntPoint& q) { return p.X != q.X ? p.X < q.X : p.Y < q.Y; });
}

// ----- seeded inputs ------------------------------------------------------------------

class Inputs {
public:
    explicit Inputs(unsigned seed) : random_(seed) {}

    cInt below(cInt n) { return cInt(random_() % std::uint64_t(n)); }

    Path polygon(cInt extent) {
        Path p;
        const int count = 3 + int(below(8));
        for (int i = 0; i < count; ++i) p.push_back(IntPoint(below(extent + 1), below(extent + 1)));
        return p;
    }

    Paths set(cInt extent) {
        Paths s;
        const int count = 1 + int(below(4));
        for (int i = 0; i < count; ++i) s.push_back(polygon(extent));
        // Rectangles on the same grid touch along edges and at corners.
        if (below(2) == 0) {
            const cInt x = below(extent), y = below(extent);
            s.push_back(square(x, y, x + 1 + below(extent / 2 + 1), y + 1 + below(extent / 2 + 1)));
        }
        return s;
    }

    // A slab with a grid of holes, as one set of outlines and one of holes.
    void keyholes(Paths& slab, Paths& holes) {
        const cInt n = 1 + below(4), pitch = 6 + below(4);
        slab = {square(0, 0, n * pitch, n * pitch)};
        holes.clear();
        for (cInt i = 0; i < n; ++i)
            for (cInt j = 0; j < n; ++j) {
                const cInt x = i * pitch + 1 + below(2), y = j * pitch + 1 + below(2);
                holes.push_back(below(3) == 0 ? Path{{x, y}, {x + 4, y + 1}, {x + 2, y + 4}}
                                              : square(x, y, x + 3 + below(2), y + 3 + below(2)));
            }
    }

    ClipperLib::ClipType operation() { return ClipperLib::ClipType(below(4)); }

private:
    std::mt19937_64 random_;
};

// The module's result of the flat contours as integer paths again, the way a caller
// reading them back in at scaling 1 gets them: bridge points on slanted edges move to an
// integer (slit-joined inputs).
Paths read_back(const Paths& contours) {
    FlatPaths flat;
    flatten_tree(ContourTree(contours), flat);
    Paths out;
    for (const FlatPath& polygon : flat) {
        Path p;
        for (const FlatPoint& v : polygon) p.push_back(IntPoint(scaled_coordinate(v.x()), v.point.Y));
        if (fan_sum_sign(p) < 0) std::reverse(p.begin(), p.end());
        out.push_back(p);
    }
    return out;
}

struct Tally {
    long inputs = 0;
    long library_right = 0;
    long library_wrong = 0;
    long ambiguous = 0;
    long artefacts = 0;
    long different_contours = 0;
};

// Is the flat result a proper nesting: no two contours reaching across each other (the
// vertices of one off the other's boundary all on one side of it), and inside every
// contour that holds another, a contour of the other orientation directly?
int turn(const IntPoint& a, const IntPoint& b, const IntPoint& p) {
    const int128 t = (int128(b.X) - a.X) * (int128(p.Y) - a.Y) - (int128(b.Y) - a.Y) * (int128(p.X) - a.X);
    return (t > 0) - (t < 0);
}

// Do two edges of the contours cross at a point inside both?
bool edges_cross(const Path& p, const Path& q) {
    for (size_t i = 0; i < p.size(); ++i) {
        const IntPoint& a = p[i];
        const IntPoint& b = p[(i + 1) % p.size()];
        for (size_t j = 0; j < q.size(); ++j) {
            const IntPoint& c = q[j];
            const IntPoint& d = q[(j + 1) % q.size()];
            if (turn(a, b, c) * turn(a, b, d) < 0 && turn(c, d, a) * turn(c, d, b) < 0) return true;
        }
    }
    return false;
}

bool proper_nesting(const Paths& contours) {
    const size_t n = contours.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i; j < n; ++j)
            if (edges_cross(contours[i], contours[j])) return false;
    std::vector<std::vector<char>> in(n, std::vector<char>(n, 0));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            if (i == j) continue;
            int inside_count = 0, outside_count = 0;
            for (const IntPoint& v : contours[i]) {
                const int where = locate(v, contours[j]);
                inside_count += where > 0;
                outside_count += where < 0;
            }
            if (inside_count > 0 && outside_count > 0) return false;
            in[i][j] = inside(contours[i], contours[j]);
        }
    for (size_t i = 0; i < n; ++i) {
        size_t innermost = root;
        for (size_t j = 0; j < n; ++j)
            if (in[i][j] && (innermost == root || in[j][innermost])) innermost = j;
        if (innermost != root && clockwise(contours[innermost]) == clockwise(contours[i])) return false;
        if (innermost == root && clockwise(contours[i])) return false;
    }
    return true;
}

// One input through both of the library's results.
void check(const std::function<void(Paths&)>& flat, const std::function<void(PolyTree&)>& tree, Tally& tally,
           const std::string& what) {
    Paths contours;
    flat(contours);
    contours.erase(
        std::remove_if(contours.begin(), contours.end(), [](const Path& p) { return p.size() < 3; }),
        contours.end());
    PolyTree library;
    tree(library);
    ++tally.inputs;

    const ContourTree mine(contours);
    Paths theirs;
    collect(library, theirs);
    Paths ours = contours;
    std::sort(theirs.begin(), theirs.end(), path_less);
    std::sort(ours.begin(), ours.end(), path_less);
    // Building its tree, the library sometimes settles a split or a join otherwise, and
    // its two results then hold different contours: the trees cannot be compared there.
    const bool comparable = theirs == ours;
    if (!comparable) ++tally.different_contours;

    const std::vector<size_t> right = pairwise_parents(contours);
    const bool sound = proper_nesting(contours);
    if (!sound) ++tally.artefacts;
    // The library's tree, checked: every contour inside its parent, none inside a
    // sibling, and (the checks reading containment from vertices, which contours that
    // touch can share) the innermost such parent as pairwise tests give it.
    if (comparable && sound && library_tree_is_right(library, 0) &&
        same_tree(library, ContourTree(contours, right), root)) {
        ++tally.library_right;
        if (!same_tree(library, mine, root)) {
            std::string shown;
            for (size_t k = 0; k < contours.size(); ++k) {
                shown +=
                    "\n " + std::to_string(long(mine.parent(k))) + "/" + std::to_string(long(right[k])) + ":";
                for (const IntPoint& p : contours[k])
                    shown += " {" + std::to_string(p.X) + "," + std::to_string(p.Y) + "},";
            }
            FAIL() << what << ": the library's tree is right but not the same:" << shown;
        }
    } else if (comparable && sound) {
        ++tally.library_wrong;
    }
    for (size_t i = 0; i < contours.size(); ++i) {
        if (mine.parent(i) == right[i]) continue;
        // Where rounding made contours reach across each other, or nest two of one
        // orientation without one of the other between them, containment is a matter
        // of votes and no tree is the right one.
        if (!sound) {
            ++tally.ambiguous;
            continue;
        }
        std::string shown;
        for (size_t k = 0; k < contours.size(); ++k) {
            shown += "\n  " + std::to_string(k) + " (parent " + std::to_string(long(right[k])) + "):";
            for (const IntPoint& p : contours[k])
                shown += " " + std::to_string(p.X) + "," + std::to_string(p.Y);
        }
        FAIL() << what << ": contour " << i << " of " << contours.size() << " has parent "
               << long(mine.parent(i)) << ", not " << long(right[i]) << shown;
    }
}

#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
constexpr long rounds = 4000;  // the sanitizer build runs unoptimised
#else
constexpr long rounds = 25000;
#endif

TEST(ContourTree, IsTheLibrarysTreeWhereThatIsRightAndTheRightTreeEverywhere) {
    Inputs in(20261224);
    Tally tally;
    for (long round = 0; round < rounds; ++round) {
        const std::string what = "round " + std::to_string(round);
        // Coarse coordinates touch a lot, fine ones hardly.
        const cInt extent = round % 3 == 0 ? 200 : 12;
        const Paths a = in.set(extent), b = in.set(extent);
        const ClipperLib::ClipType type = in.operation();
        check([&](Paths& out) { execute_clip(a, b, type, out); },
              [&](PolyTree& out) { execute_clip(a, b, type, out); }, tally, what + " clip");

        OffsetSettings settings;
        settings.join = ClipperLib::JoinType(in.below(3));
        settings.delta = double(in.below(7)) - 3.0;
        settings.arc_tolerance = 0.25;
        check([&](Paths& out) { execute_offset(a, settings, out); },
              [&](PolyTree& out) { execute_offset(a, settings, out); }, tally, what + " offset");

        // Slit-joined inputs: a result read back and merged, or combined with more.
        Paths joined;
        execute_clip(a, b, ClipperLib::ctDifference, joined);
        const Paths again = read_back(joined);
        const Paths c = in.set(extent);
        const ClipperLib::ClipType next = in.operation();
        check([&](Paths& out) { execute_clip(again, {}, ClipperLib::ctUnion, out); },
              [&](PolyTree& out) { execute_clip(again, {}, ClipperLib::ctUnion, out); }, tally,
              what + " re-merge");
        check([&](Paths& out) { execute_clip(again, c, next, out); },
              [&](PolyTree& out) { execute_clip(again, c, next, out); }, tally, what + " joined op");

        if (round % 5 == 0) {
            Paths slab, holes, cut;
            in.keyholes(slab, holes);
            execute_clip(slab, holes, ClipperLib::ctDifference, cut);
            const Paths keyhole = read_back(cut);
            check([&](Paths& out) { execute_clip(keyhole, {}, ClipperLib::ctUnion, out); },
                  [&](PolyTree& out) { execute_clip(keyhole, {}, ClipperLib::ctUnion, out); }, tally,
                  what + " keyholes");
        }
        if (HasFatalFailure()) return;
    }
    RecordProperty("inputs", std::to_string(tally.inputs));
    RecordProperty("library_wrong", std::to_string(tally.library_wrong));
    std::printf(
        "%ld inputs, the library's tree right on %ld, wrong on %ld; %ld results not properly nested "
        "(rounding artefacts), %ld contours there with another parent than the pairwise votes give; "
        "%ld inputs where the library's flat and tree results hold different contours\n",
        tally.inputs, tally.library_right, tally.library_wrong, tally.artefacts, tally.ambiguous,
        tally.different_contours);
    EXPECT_GE(tally.inputs, rounds * 4);
    EXPECT_GT(tally.library_wrong, 0);
}

// ----- small trees -----------------------------------------------------------------------

std::vector<size_t> parents_of(const Paths& contours) { return contour_parents(contours); }

TEST(ContourParents, NestingByGeometry) {
    // An outer, its hole, an island in the hole, a hole in the island, a second outer.
    const Paths contours = {square(40, 0, 50, 10), reversed(square(12, 12, 18, 18)), square(0, 0, 30, 30),
                            square(10, 10, 20, 20), reversed(square(5, 5, 25, 25))};
    EXPECT_EQ(parents_of(contours), (std::vector<size_t>{root, 3, root, 4, 2}));
}

TEST(ContourParents, WithoutHolesAllAreTopLevel) {
    EXPECT_EQ(parents_of({square(0, 0, 30, 30), square(10, 10, 20, 20)}), (std::vector<size_t>{root, root}));
}

// Shared vertices and edges never decide: holes touching their outer contour at a
// vertex and along an edge, a hole touching another hole, an island touching its hole
// along an edge, two outer contours side by side.
TEST(ContourParents, TouchingContours) {
    const Paths contours = {
        square(0, 0, 30, 10),  // 0: outer
        reversed(square(0, 2, 5, 8)),  // 1: hole on the outer's left side
        reversed({{10, 0}, {15, 5}, {12, 5}}),  // 2: hole touching the bottom at a vertex
        reversed(square(20, 2, 25, 8)),  // 3: hole
        reversed(square(25, 4, 28, 6)),  // 4: hole beside hole 3
        square(20, 2, 22, 4),  // 5: island in hole 3, in its corner
        square(30, 0, 40, 10),  // 6: outer beside outer 0
    };
    EXPECT_EQ(parents_of(contours), (std::vector<size_t>{root, 0, 0, 0, 0, 3, root}));
}

// A hole resting on a notch of its outer contour: the two share the edge, with unfilled
// area on both sides of it (case 1 of the worked cases).
TEST(ContourParents, HoleOnANotchOfItsOuter) {
    const Paths contours = {{{0, 0}, {6, 0}, {6, 3}, {7, 3}, {7, 0}, {10, 0}, {10, 10}, {0, 10}},
                            reversed(square(6, 3, 7, 5))};
    EXPECT_EQ(parents_of(contours), (std::vector<size_t>{root, 0}));
}

// ----- the issue's tree defects -----------------------------------------------------------

struct DefectCase {
    const char* name;
    std::vector<std::vector<std::pair<double, double>>> a, b;
    double scaling;
};

Paths scaled(const std::vector<std::vector<std::pair<double, double>>>& set, double scaling) {
    Paths out;
    for (const auto& polygon : set) {
        Path p;
        for (const auto& v : polygon)
            p.push_back(
                IntPoint(scaled_coordinate(v.first * scaling), scaled_coordinate(v.second * scaling)));
        if (fan_sum_sign(p) < 0) std::reverse(p.begin(), p.end());
        out.push_back(p);
    }
    return out;
}

double doubled_area(const FlatPath& p) {
    double sum = 0;
    for (size_t i = 0; i < p.size(); ++i)
        sum += p[i].x() * p[(i + 1) % p.size()].y() - p[(i + 1) % p.size()].x() * p[i].y();
    return sum;
}

class Defect : public ::testing::TestWithParam<DefectCase> {};

// Every output polygon runs counter-clockwise, and the area is the library's flat area.
TEST_P(Defect, EveryPolygonCounterClockwiseAndTheFlatArea) {
    const DefectCase& c = GetParam();
    const Paths a = scaled(c.a, c.scaling), b = scaled(c.b, c.scaling);
    Paths contours;
    execute_clip(a, b, ClipperLib::ctDifference, contours);
    PolyTree library;
    execute_clip(a, b, ClipperLib::ctDifference, library);

    double flat_area = 0;
    for (const Path& p : contours) flat_area += 2 * ClipperLib::Area(p);
    FlatPaths polygons;
    flatten_tree(ContourTree(contours), polygons);
    double area = 0;
    for (const FlatPath& p : polygons) {
        EXPECT_GT(doubled_area(p), 0.0);
        area += doubled_area(p);
    }
    EXPECT_NEAR(area, flat_area, 1e-9 * flat_area);
}

INSTANTIATE_TEST_SUITE_P(
    Issue, Defect,
    ::testing::Values(
        DefectCase{"hole_spliced_into_the_wrong_outline",
                   {{{0, 0}, {20, 0}, {20, 20}, {0, 20}}, {{26, 32}, {9, 25}, {27, 27}, {3, 23}}},
                   {{{1, 24}, {0, 6}, {32, 27}, {21, 11}, {31, 21}, {18, 1}, {35, 34}, {38, 17}},
                    {{6, 7}, {15, 7}, {15, 10}, {6, 10}}},
                   1.0},
        DefectCase{"hole_under_a_sliver",
                   {{{12.68, 10.35},
                     {8.96, 8.94},
                     {5.87, 7.23},
                     {1.27, 6.32},
                     {-2.11, 9.68},
                     {-0.5, 14.29},
                     {-0.52, 17.98},
                     {3.75, 17.95},
                     {5.87, 23.65},
                     {9.35, 20.33},
                     {10.86, 17.17},
                     {11.56, 14.29}},
                    {{12.15, 1.74}, {9.28, 7.76}, {2.77, 7.01}, {0.28, 1.74}, {1.43, -5.83}, {9.53, -4.7}}},
                   {{{0, 19}, {25, 3}, {17, 10}, {31, 23}, {29, 38}, {23, 10}, {31, 34}},
                    {{3, 3}, {2, 11}, {6, 9}, {3, 1}, {0, 0}},
                    {{21.43, 4.95}, {16.5, 9.86}, {12.51, 4.95}, {16.5, 0.93}},
                    {{2.17, 13.99},
                     {1.89, 12.74},
                     {0.66, 11.93},
                     {-0.83, 12.28},
                     {-2.61, 12.97},
                     {-3.37, 14.86},
                     {-2.61, 16.75},
                     {-0.64, 17.11},
                     {0.66, 17.73},
                     {2.25, 17.62},
                     {4.23, 16.92},
                     {2.92, 14.86}}},
                   2.0}),
    [](const ::testing::TestParamInfo<DefectCase>& info) { return std::string(info.param.name); });

}  // namespace
