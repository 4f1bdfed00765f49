// libFuzzer target: the whole polyweave pipeline, from plain coordinate lists through
// reading, ordering, splitting, crossings, overlaps, classification, tracing, the ring
// tree and hole joining, with a region oracle whose answers come from the input too.
//
// The core is driven below the binding, so it also sees what the binding keeps out:
// NaN and infinite coordinates and a tolerance that is zero, negative, NaN or huge.
// Whatever arrives, a call must end, free everything (LeakSanitizer) and touch no
// memory it does not own (AddressSanitizer, UBSan). On top of that the result is
// checked for the shape the binding relies on when it builds Python tuples.
//
// A call may also end unresolved (every attempt, down to the finest tolerance, met an
// open branch), which the binding raises as ValueError; the attempts are checked.
//
// Input layout (every read past the end gives zero):
//   eps selector, [8 bytes raw eps when the selector asks for one],
//   8 bytes answer mask, failing-call byte, polygon count byte,
//   per polygon: vertex count byte, then per vertex a kind byte and its operands.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fuzz_input.hpp"
#include "polyweave/input_rings.hpp"
#include "polyweave/pipeline.hpp"

namespace {

using polyweave::DepthEntry;
using polyweave::Point;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "polyweave_pipeline_fuzz: %s\n", what);
    std::abort();
}

// Checks that still fail on inputs in fuzz/regressions/polyweave_pipeline_fuzz/open/:
// defects of the core that are reported and not fixed yet. Such a check only prints
// (once per run), so that fuzzing goes on looking for everything else; with
// FUZZ_STRICT set it fails like every other check (make fuzz replays the open cases
// that way and tells when one no longer fails).
enum Open : unsigned {
    // None at present.
};
constexpr unsigned open_defects = 0;
const bool strict = std::getenv("FUZZ_STRICT") != nullptr;

[[maybe_unused]] void check_open(bool ok, Open id, const char* what) {
    static unsigned reported = 0;
    if (ok) return;
    if (strict || !(open_defects & id)) fail(what);
    if (!(reported & id)) std::fprintf(stderr, "polyweave_pipeline_fuzz: known open defect: %s\n", what);
    reported |= id;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Tolerances: the usual small ones, the ones the binding rejects, and extremes.
double decode_eps(fuzz::Bytes& in) {
    static const double table[] = {1e-9,  1e-6, 0.01, 0.5,  1e-13, 2.0,   0.0,   -0.0,
                                   -1e-9, -0.5, kNaN, kInf, -kInf, 1e300, 1e-300};
    const uint8_t s = in.byte() % 16;
    return s < 15 ? table[s] : in.raw_double();
}

double special_value(uint8_t s) {
    static const double table[] = {0.0,
                                   -0.0,
                                   kNaN,
                                   kInf,
                                   -kInf,
                                   std::numeric_limits<double>::max(),
                                   -std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::denorm_min(),
                                   9007199254740992.0,
                                   9007199254740993.0,
                                   -1.0,
                                   1.0,
                                   0.1,
                                   1e15,
                                   4503599627370496.5};
    return table[s % 16];
}

// Decodes the polygons. Kinds aim at the degenerate cases the phases must survive:
// coincident points on a coarse grid, copies of earlier points moved by a few eps,
// points on the line through the previous two, and extreme magnitudes.
class PolygonDecoder {
public:
    PolygonDecoder(fuzz::Bytes& in, double eps) : in_(in) {
        unit_ = std::isfinite(eps) && eps != 0.0 ? std::fabs(eps) : 1e-9;
    }

    std::vector<std::vector<Point>> decode() {
        std::vector<std::vector<Point>> polygons(1 + in_.byte() % 6);
        for (std::vector<Point>& p : polygons) {
            const int m = in_.byte() % 16;
            for (int j = 0; j < m; ++j) {
                const Point q = vertex(p);
                p.push_back(q);
                all_.push_back(q);
            }
        }
        return polygons;
    }

private:
    // A small multiple of the tolerance: -1.5, -1, -0.5, 0, 0.5, 1, 1.5 eps.
    double nudge() { return (in_.byte() % 7 - 3) * 0.5 * unit_; }

    Point vertex(const std::vector<Point>& polygon) {
        switch (in_.byte() % 8) {
            case 0:
            case 1: return {in_.signed_byte() / 8.0, in_.signed_byte() / 8.0};
            case 2: return {double(in_.byte() % 5), double(in_.byte() % 5)};
            case 3: {
                if (all_.empty()) return {0.0, 0.0};
                const Point& b = all_[in_.byte() % all_.size()];
                return {b.x + nudge(), b.y + nudge()};
            }
            case 4: {
                if (polygon.size() < 2) return {double(in_.byte() % 5), 0.0};
                const Point& a = polygon[polygon.size() - 2];
                const Point& b = polygon.back();
                const double t = in_.signed_byte() / 16.0;
                return {a.x + t * (b.x - a.x) + nudge(), a.y + t * (b.y - a.y) + nudge()};
            }
            case 5: return {in_.raw_double(), in_.raw_double()};
            case 6: {
                static const double scales[] = {1e-300, 1e-150, 1e-20, 1e-8, 1e8, 1e15, 1e150, 1e300};
                const double s = scales[in_.byte() % 8];
                return {in_.signed_byte() * s, in_.signed_byte() * s};
            }
            default: return {special_value(in_.byte()), special_value(in_.byte())};
        }
    }

    fuzz::Bytes& in_;
    double unit_;
    std::vector<Point> all_;
};

// Selects regions by a 64-bit mask over depth patterns: bits 0-4 tell which of the
// first five polygons contain the region, bit 5 whether any polygon contains it
// twice or more or a later polygon contains it. It may also fail at a given call.
// It checks the question's form: entries by ascending polygon index, each inside
// the polygon range with a positive depth, and no state asked about twice.
class MaskOracle : public polyweave::RegionOracle {
public:
    MaskOracle(int32_t polygon_count, uint64_t mask, int fail_at)
        : polygon_count_(polygon_count), mask_(mask), fail_at_(fail_at) {}

    int inside(const std::vector<DepthEntry>& depths) override {
        if (failed) fail("oracle asked again after it failed");
        unsigned key = 0;
        int32_t previous = -1;
        std::vector<std::pair<int32_t, int32_t>> state;
        for (const DepthEntry& d : depths) {
            if (d.polygon <= previous) fail("depth entries not by ascending polygon");
            if (d.polygon >= polygon_count_) fail("depth entry for a polygon that does not exist");
            if (d.depth <= 0) fail("depth entry without a positive depth");
            previous = d.polygon;
            state.emplace_back(d.polygon, d.depth);
            key |= d.polygon < 5 ? 1u << d.polygon : 1u << 5;
            if (d.depth >= 2) key |= 1u << 5;
        }
        if (!asked_.insert(state).second) fail("oracle asked twice about one state");
        if (calls++ == fail_at_) {
            failed = true;
            return -1;
        }
        const int answer = (mask_ >> key) & 1;
        selected = selected || answer;
        return answer;
    }

    int calls = 0;
    bool failed = false;
    bool selected = false;

private:
    int32_t polygon_count_;
    uint64_t mask_;
    int fail_at_;
    std::set<std::vector<std::pair<int32_t, int32_t>>> asked_;
};

bool all_within(const std::vector<std::vector<Point>>& polygons, double limit) {
    for (const auto& p : polygons)
        for (const Point& q : p)
            if (!(std::fabs(q.x) <= limit && std::fabs(q.y) <= limit)) return false;
    return true;
}

// Where output points may come from: an input vertex (folding keeps the survivor's own
// coordinates), or a crossing or bridge point, which lies on input edges and so
// within their bounding box, up to the tolerance and rounding.
class InputPoints {
public:
    InputPoints(const std::vector<std::vector<Point>>& polygons, double eps) {
        for (const auto& p : polygons)
            for (const Point& q : p) {
                points_.insert({q.x, q.y});
                x0_ = std::min(x0_, q.x);
                x1_ = std::max(x1_, q.x);
                y0_ = std::min(y0_, q.y);
                y1_ = std::max(y1_, q.y);
            }
        margin_ = 1e-9 * std::max(x1_ - x0_, y1_ - y0_) + 2 * eps;
    }

    bool may_hold(double x, double y) const {
        if (points_.count({x, y})) return true;
        return x >= x0_ - margin_ && x <= x1_ + margin_ && y >= y0_ - margin_ && y <= y1_ + margin_;
    }

private:
    std::set<std::pair<double, double>> points_;
    double x0_ = std::numeric_limits<double>::max(), x1_ = -std::numeric_limits<double>::max();
    double y0_ = std::numeric_limits<double>::max(), y1_ = -std::numeric_limits<double>::max();
    double margin_ = 0.0;
};

// Whatever the input, every ring is a finite ring_next chain and no record lies on two
// rings: the binding walks these chains to build its tuples. With input the binding
// accepts (`usable`: finite coordinates up to 1e150, a finite positive tolerance)
// every ring also has at least three vertices, and every output point is finite and
// comes from the input's vertices or edges.
void check_rings(const polyweave::Context& ctx, const polyweave::Ring* rings, const InputPoints* usable) {
    size_t records = 0;
    for (const polyweave::Vertex* v = ctx.vertices; v; v = v->next)
        if (++records > 100000000) fail("vertex list does not end");
    std::unordered_set<const polyweave::Vertex*> seen;
    size_t ring_count = 0;
    for (const polyweave::Ring* r = rings; r; r = r->next) {
        if (++ring_count > records) fail("more rings than vertex records: the ring list runs in a cycle");
        size_t n = 0;
        for (const polyweave::Vertex* v = r->first; v; v = v->ring_next) {
            if (!seen.insert(v).second)
                fail("a vertex record lies twice on the rings (a cycle or a shared tail)");
            if (usable && !(std::isfinite(v->x) && std::isfinite(v->y)))
                fail("non-finite output coordinate from finite input");
            if (usable && std::isfinite(v->x) && std::isfinite(v->y) && !usable->may_hold(v->x, v->y))
                fail("output point neither an input vertex nor within the input's bounding box");
            ++n;
        }
        // Two edges with the same ends left by the overlap merging once made a ring
        // of two vertices.
        if (usable && n < 3) fail("output ring with fewer than three vertices");
        if (r->children) fail("a ring still has children after hole joining");
    }
}

// The attempts run: from the call's tolerance each one a thousandth of the one
// before, never below the finest, and none after the finest; ctx holds the last.
bool same_tolerance(double a, double b) { return a == b || (a != a && b != b); }

void check_attempts(const polyweave::PipelineResult& result, double eps, const polyweave::Context& ctx) {
    const double finest = polyweave::finest_eps(ctx.input);
    double expected = eps;
    for (size_t k = 0; k < result.abandoned.size(); ++k) {
        const polyweave::AbandonedAttempt& a = result.abandoned[k];
        if (!same_tolerance(a.eps, expected)) fail("attempt on an unexpected tolerance");
        if (a.open_branches < 1) fail("attempt abandoned without an open branch");
        const bool last = !(std::isfinite(a.eps) && a.eps > finest);
        if (last && k + 1 < result.abandoned.size()) fail("attempt after the finest tolerance");
        if (!last) expected = std::max(a.eps / 1000.0, finest);
    }
    if (result.outcome == polyweave::Outcome::Unresolved) {
        if (result.abandoned.empty() || result.abandoned.back().eps != ctx.eps)
            fail("unresolved without its attempts");
        return;
    }
    if (!same_tolerance(ctx.eps, expected)) fail("result from an unexpected tolerance");
    if (result.outcome != polyweave::Outcome::OracleFailed && ctx.unresolved())
        fail("a result from an attempt that met an open branch");
}

// With FUZZ_VERBOSE set, a replayed input prints what it decoded to and what came out.
const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;

void print_input(double eps, uint64_t mask, int fail_at, const std::vector<std::vector<Point>>& polygons) {
    std::fprintf(stderr, "eps %.17g, mask %016llx, failing call %d\n", eps, (unsigned long long)mask,
                 fail_at);
    for (size_t i = 0; i < polygons.size(); ++i) {
        std::fprintf(stderr, "polygon %zu:", i);
        for (const Point& q : polygons[i]) std::fprintf(stderr, " (%.17g, %.17g)", q.x, q.y);
        std::fprintf(stderr, "\n");
    }
}

void print_result(const polyweave::PipelineResult& result, const MaskOracle& oracle) {
    static const char* names[] = {"rings", "empty", "oracle failed", "unresolved"};
    std::fprintf(stderr, "outcome %s after %d questions\n", names[int(result.outcome)], oracle.calls);
    for (const polyweave::AbandonedAttempt& a : result.abandoned)
        std::fprintf(stderr, "abandoned at eps %.17g: %lld open branches, the first of kind %d\n", a.eps,
                     (long long)a.open_branches, int(a.first));
    for (const polyweave::Ring* r = result.top_level; r; r = r->next) {
        std::fprintf(stderr, "ring:");
        size_t n = 0;
        for (const polyweave::Vertex* v = r->first; v && n < 1000; v = v->ring_next, ++n)
            std::fprintf(stderr, " (%.17g, %.17g)", v->x, v->y);
        std::fprintf(stderr, "\n");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    const double eps = decode_eps(in);
    const uint64_t mask = in.u64();
    const uint8_t fail_byte = in.byte();
    const int fail_at = fail_byte < 16 ? fail_byte : -1;
    const std::vector<std::vector<Point>> polygons = PolygonDecoder(in, eps).decode();

    // What the binding lets through; anything else must only be survived.
    const bool usable = std::isfinite(eps) && eps > 0.0 && all_within(polygons, 1e150);

    polyweave::Context ctx(eps, int32_t(polygons.size()));
    polyweave::read_polygons(ctx, polygons);
    MaskOracle oracle(int32_t(polygons.size()), mask, fail_at);
    if (verbose) print_input(eps, mask, fail_at, polygons);
    const polyweave::PipelineResult result = polyweave::run_pipeline(ctx, oracle);
    if (verbose) print_result(result, oracle);

    check_attempts(result, eps, ctx);
    switch (result.outcome) {
        case polyweave::Outcome::Unresolved:
            // Every attempt down to the finest tolerance met an open branch: the
            // binding raises ValueError.
            if (oracle.failed) fail("oracle failure not reported");
            if (result.top_level) fail("unresolved outcome with rings");
            break;
        case polyweave::Outcome::OracleFailed:
            if (!oracle.failed) fail("pipeline reports a failure the oracle never gave");
            break;
        case polyweave::Outcome::Empty:
            if (oracle.failed) fail("oracle failure not reported");
            if (result.top_level) fail("empty outcome with rings");
            break;
        case polyweave::Outcome::Rings:
            if (oracle.failed) fail("oracle failure not reported");
            // A side-0 edge left over by a cyclic vertex order once made tracing run
            // with nothing selected, and traces dropped at dead ends once left Rings
            // without a ring, which the binding returned as () instead of None.
            if (usable && !oracle.selected) fail("rings outcome although no region was selected");
            if (usable && !result.top_level)
                fail("rings outcome without a ring (the binding returns an empty tuple, not None)");
            const InputPoints input(polygons, eps);
            check_rings(ctx, result.top_level, usable ? &input : nullptr);
            break;
    }
    return 0;
}
