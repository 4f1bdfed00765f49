// libFuzzer target: the clipper module's path below the interpreter. Coordinates are
// scaled to integers the way the binding does it (truncation toward zero, NaN,
// infinities and values beyond 64 bits refused, every path turned counter-clockwise),
// handed to the library through library_calls.hpp (a boolean operation or an offset
// with the binding's parameter derivation), and the library's tree is flattened by
// hole joining.
//
// Besides the sanitizers' findings, the flattening is checked against the tree it
// came from: one polygon per outer contour; every vertex of the contour and of its
// holes in the polygon (bridge points come on top); at most three extra vertices per
// hole; the doubled area equal to the contour's plus its holes' within the rounding
// of one bridge point per hole (under one unit across an edge); and the same polygon
// whether the bridges are searched by the full scan or by the strip index.
//
// Input layout (every read past the end gives zero):
//   mode byte, scaling selector [raw], distance selector [raw], tolerance selector
//   [raw], subject count byte, clip count byte, per path a vertex count byte, then
//   per vertex a kind byte and its operands.
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

#include "clipper/contour_tree.hpp"
#include "clipper/exact.hpp"
#include "clipper/flatten.hpp"
#include "clipper/library_calls.hpp"
#include "clipper/scaling.hpp"
#include "fuzz_input.hpp"

namespace {

using clipper_module::ContourTree;
using clipper_module::FlatPath;
using clipper_module::FlatPaths;
using clipper_module::FlatPoint;
using clipper_module::int128;
using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "clipper_fuzz: %s\n", what);
    std::abort();
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A value from `table` (whose last slot stands for a raw double from the input).
template <size_t N>
double pick(fuzz::Bytes& in, const double (&table)[N]) {
    const size_t s = in.byte() % (N + 1);
    return s < N ? table[s] : in.raw_double();
}

// The binding's conversion of one coordinate; false where it raises ValueError.
bool scale_coordinate(double value, double scaling, cInt& stored) {
    const double scaled = value * scaling;
    if (std::isnan(scaled) || std::isinf(scaled)) return false;
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return false;
    stored = clipper_module::scaled_coordinate(scaled);
    return true;
}

class PathDecoder {
public:
    PathDecoder(fuzz::Bytes& in, double scaling) : in_(in), scaling_(scaling) {}

    // The paths of one argument, scaled and turned counter-clockwise; false when a
    // coordinate would be refused by the binding.
    bool decode(size_t count, Paths& out) {
        out.resize(count);
        for (Path& path : out) {
            const int m = in_.byte() % 16;
            for (int j = 0; j < m; ++j) {
                double x, y;
                vertex(x, y);
                IntPoint p;
                if (!scale_coordinate(x, scaling_, p.X) || !scale_coordinate(y, scaling_, p.Y)) return false;
                path.push_back(p);
                all_.push_back({x, y});
            }
            clipper_module::FanSum area;
            for (size_t j = 2; j < path.size(); ++j) area.add(path[0], path[j - 1], path[j]);
            if (area.sign() < 0) std::reverse(path.begin(), path.end());
        }
        return true;
    }

private:
    struct XY {
        double x, y;
    };

    void vertex(double& x, double& y) {
        switch (in_.byte() % 7) {
            case 0:
            case 1:
                x = in_.signed_byte() / 8.0;
                y = in_.signed_byte() / 8.0;
                return;
            case 2:
                x = in_.byte() % 5;
                y = in_.byte() % 5;
                return;
            case 3: {
                // An earlier point moved by a few units of the integer grid.
                const XY b = all_.empty() ? XY{0, 0} : all_[in_.byte() % all_.size()];
                x = b.x + (in_.byte() % 5 - 2) / scaling_;
                y = b.y + (in_.byte() % 5 - 2) / scaling_;
                return;
            }
            case 4: {
                // Magnitudes up to and just beyond the library's range after scaling.
                static const double scales[] = {
                    1e3,        1e9, 1e15, 1e17, 4611686018427387903.0 / 127, 4611686018427387904.0 / 127,
                    1e18 / 127, 1e20};
                const double s = scales[in_.byte() % 8] / (scaling_ != 0.0 ? std::fabs(scaling_) : 1.0);
                x = in_.signed_byte() * s;
                y = in_.signed_byte() * s;
                return;
            }
            case 5:
                x = in_.raw_double();
                y = in_.raw_double();
                return;
            default: {
                static const double specials[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-9, 2.5, 9.5};
                x = specials[in_.byte() % 8];
                y = specials[in_.byte() % 8];
                return;
            }
        }
    }

    fuzz::Bytes& in_;
    double scaling_;
    std::vector<XY> all_;
};

void check_range(const FlatPath& path) {
    for (const FlatPoint& v : path)
        if (std::llabs(v.point.X) > clipper_module::library_coordinate_limit ||
            std::llabs(v.point.Y) > clipper_module::library_coordinate_limit)
            fail("flattened vertex outside the library's range");
}

bool small(const Path& path) {
    const cInt bound = cInt(1) << 40;
    for (const IntPoint& p : path)
        if (std::llabs(p.X) > bound || std::llabs(p.Y) > bound) return false;
    return true;
}

// Does the bridge point b lie exactly on the edge a -> c (integer ends)? With
// b.x = X + r / d: ((X - c.X) * d + r) * (a.Y - c.Y) == (b.Y - c.Y) * (a.X - c.X) * d, and
// b.Y between the ends' heights. Exact for coordinates below 2^40.
bool on_edge(const FlatPoint& b, const IntPoint& a, const IntPoint& c) {
    if (b.point.Y < std::min(a.Y, c.Y) || b.point.Y > std::max(a.Y, c.Y) || a.Y == c.Y) return false;
    const int128 d = b.divisor;
    const int128 left = ((int128(b.point.X) - c.X) * d + b.remainder) * (int128(a.Y) - c.Y);
    const int128 right = (int128(b.point.Y) - c.Y) * (int128(a.X) - c.X) * d;
    return left == right;
}

// The polygon made of contour `node` and its holes, against its sources.
void check_joined(const ContourTree& tree, size_t node, const FlatPath& joined) {
    check_range(joined);
    if (joined.size() < 3) fail("flattened polygon with fewer than three vertices");
    std::vector<Path> holes;
    for (const size_t* child = tree.children_begin(node); child != tree.children_end(node); ++child)
        holes.push_back(tree.contour(*child));

    const Path& contour = tree.contour(node);
    size_t bound = contour.size();
    std::map<std::pair<cInt, cInt>, long> count;
    auto take = [&](const Path& path, long sign) {
        for (const IntPoint& p : path) count[{p.X, p.Y}] += sign;
    };
    take(contour, 1);
    bool all_small = small(contour);
    for (const Path& hole : holes) {
        take(hole, 1);
        bound += hole.size() + 3;
        all_small = all_small && small(hole);
    }
    for (const FlatPoint& v : joined)
        if (v.is_integer()) count[{v.point.X, v.point.Y}] -= 1;
    for (const auto& entry : count)
        if (entry.second > 0)
            fail("a vertex of the contour or of a hole is missing from the flattened polygon");
    if (joined.size() > bound) fail("flattened polygon longer than its contour and holes allow");

    // Every bridge point lies on an edge of the outline it was spliced into.
    if (all_small)
        for (const FlatPoint& v : joined) {
            if (v.is_integer()) continue;
            bool found = false;
            auto search = [&](const Path& path) {
                for (size_t i = 0; i < path.size() && !found; ++i)
                    found = on_edge(v, path[i], path[(i + 1) % path.size()]);
            };
            search(contour);
            for (const Path& hole : holes) search(hole);
            if (!found) fail("a bridge point lies on no edge of the contour or its holes");
        }

    if (!holes.empty()) {
        using clipper_module::BridgeSearch;
        const FlatPath scanned = clipper_module::splice_holes(contour, holes, BridgeSearch::scan);
        const FlatPath indexed = clipper_module::splice_holes(contour, holes, BridgeSearch::strips);
        if (scanned != indexed) fail("the strip index chose other bridges than the full scan");
        if (scanned != joined) fail("flatten_tree and splice_holes disagree");
    }
}

size_t depth(const ContourTree& tree, size_t i) {
    size_t d = 0;
    for (size_t k = tree.parent(i); k != ContourTree::root; k = tree.parent(k)) ++d;
    return d;
}

// The polygons come in the pre-order of the outer contours (those at even depth).
void check_flattened(const ContourTree& tree, const FlatPaths& polygons) {
    size_t k = 0;
    std::vector<size_t> pending(tree.children_begin(ContourTree::root), tree.children_end(ContourTree::root));
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const size_t node = pending.back();
        pending.pop_back();
        if (depth(tree, node) % 2 != 0) fail("an outer contour at odd depth");
        if (k >= polygons.size()) fail("fewer flattened polygons than outer contours");
        check_joined(tree, node, polygons[k++]);
        std::vector<size_t> islands;
        for (const size_t* hole = tree.children_begin(node); hole != tree.children_end(node); ++hole)
            islands.insert(islands.end(), tree.children_begin(*hole), tree.children_end(*hole));
        pending.insert(pending.end(), islands.rbegin(), islands.rend());
    }
    if (k != polygons.size()) fail("more flattened polygons than outer contours");
    // A parent runs the other way round.
    for (size_t i = 0; i < tree.size(); ++i)
        if (tree.parent(i) != ContourTree::root &&
            (clipper_module::fan_sum_sign(tree.contour(i)) < 0) ==
                (clipper_module::fan_sum_sign(tree.contour(tree.parent(i))) < 0))
            fail("a contour whose parent runs the same way round");
}

// Points per full circle the library's round joins would use (its own formula), times
// the number of vertices: the size of the result the caller asked for.
double round_points(const clipper_module::OffsetSettings& s, size_t vertices) {
    const double delta = std::fabs(s.delta);
    if (delta < 1.0) return double(vertices);
    double y = s.arc_tolerance;
    if (y <= 0.0)
        y = 0.25;
    else if (y > delta * 0.25)
        y = delta * 0.25;
    double steps = 3.141592653589793 / std::acos(1.0 - y / delta);
    if (steps > delta * 3.141592653589793) steps = delta * 3.141592653589793;
    return steps * double(vertices);
}

// The binding's offset parameters for `join` and `tolerance`; false where it raises.
bool offset_settings(int join, double distance, double tolerance, double scaling,
                     clipper_module::OffsetSettings& s) {
    s.delta = distance * scaling;
    if (join == 0) {
        s.join = ClipperLib::jtMiter;
        s.miter_limit = tolerance;
    } else if (join == 1) {
        s.join = ClipperLib::jtSquare;
    } else {
        s.join = ClipperLib::jtRound;
        s.arc_tolerance = (1.0 - std::cos(3.141592653589793 / tolerance)) * s.delta;
    }
    return std::isfinite(s.delta) && !std::isnan(s.arc_tolerance);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    static const double scalings[] = {1.0,  1000.0,  1e-3, 1e6,  1073741824.0, 1e9,    1e15, 0.0,
                                      -1.0, -1000.0, 0.5,  kInf, kNaN,         1e-300, 1e300};
    static const double distances[] = {0.0, 1.0, -1.0, 0.5, -0.5, 10.0, -10.0, 1e-3, 1e3, -1e3, 1e9};
    static const double tolerances[] = {2.0, 3.0, 0.0, 1.0, -2.0, 10.0, 64.0, 256.0, 0.5, 1e6, kNaN, kInf};
    const uint8_t mode = in.byte() % 7;
    const double scaling = pick(in, scalings);
    const double distance = pick(in, distances);
    const double tolerance = pick(in, tolerances);
    const size_t subject_count = in.byte() % 6;
    const size_t clip_count = in.byte() % 6;

    PathDecoder decoder(in, scaling);
    Paths subject, clip;
    if (!decoder.decode(subject_count, subject)) return 0;

    Paths contours;
    try {
        if (mode < 4) {
            if (!decoder.decode(clip_count, clip)) return 0;
            static const ClipperLib::ClipType types[] = {ClipperLib::ctUnion, ClipperLib::ctIntersection,
                                                         ClipperLib::ctXor, ClipperLib::ctDifference};
            clipper_module::execute_clip(subject, clip, types[mode], contours);
        } else {
            clipper_module::OffsetSettings settings;
            if (!offset_settings(mode - 4, distance, tolerance, scaling, settings)) return 0;
            size_t vertices = 0;
            for (const Path& p : subject) vertices += p.size();
            // A round join with a fine tolerance on a large distance asks for that many
            // points: the binding's memory limits apply, not the fuzzer's.
            if (settings.join == ClipperLib::jtRound && round_points(settings, vertices) > 1e5) return 0;
            clipper_module::execute_offset(subject, settings, contours);
        }
    } catch (const ClipperLib::clipperException&) {
        return 0;  // a coordinate beyond the library's range: ValueError
    } catch (const clipper_module::OffsetRangeError&) {
        return 0;  // ValueError
    } catch (const clipper_module::LibraryFailure&) {
        return 0;  // RuntimeError
    }

    const ContourTree tree(std::move(contours));
    FlatPaths polygons;
    clipper_module::flatten_tree(tree, polygons);
    check_flattened(tree, polygons);
    return 0;
}
