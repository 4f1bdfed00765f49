#include "polyweave/ordering.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace polyweave {

namespace {

// A vertex with its coordinates beside it: the merges read keys from one array
// instead of chasing list links across the heap.
struct SortKey {
    double x;
    double y;
    Vertex* vertex;
};

using Ranked = SortBuffers::Ranked;
using RankedArray = std::vector<Ranked, ChunkAllocator<Ranked>>;

// Below this many vertices the merge sort is as quick as finding the runs.
constexpr size_t kRunSortFrom = 16;

// Merges the runs [begin, mid) and [mid, end) of `from` into `to`. A vertex of the
// second run is taken only when it strictly precedes the head of the first (the
// tolerance applies to the head of the first run).
void merge_runs(const SortKey* from, SortKey* to, size_t begin, size_t mid, size_t end, double eps) {
    size_t p = begin;
    size_t q = mid;
    size_t out = begin;
    while (p < mid && q < end) {
        if (point_compare(from[q].x, from[q].y, from[p].x, from[p].y, eps) == -1)
            to[out++] = from[q++];
        else
            to[out++] = from[p++];
    }
    while (p < mid) to[out++] = from[p++];
    while (q < end) to[out++] = from[q++];
}

// The bottom-up merge sort of the linked list, run on an array of keys: each pass
// merges runs of k from the head of the list (the last run may be short or
// missing), and the sort ends after the first pass that made at most one merge.
// These are exactly the merges, and so exactly the comparisons, of the list
// version; only the memory traffic differs.
void merge_sort_keys(std::vector<SortKey>& keys, std::vector<SortKey>& merged, double eps) {
    const size_t n = keys.size();
    merged.resize(n);
    for (size_t k = 1;; k *= 2) {
        size_t merges = 0;
        for (size_t begin = 0; begin < n; begin += 2 * k) {
            ++merges;
            const size_t mid = std::min(begin + k, n);
            merge_runs(keys.data(), merged.data(), begin, mid, std::min(mid + k, n), eps);
        }
        keys.swap(merged);
        if (merges <= 1) break;
    }
}

// The tests of point_compare, one coordinate at a time: a strictly before b, and
// a strictly after b. Rounding is monotone, so each test only gets truer as a
// moves away from b: over a set of values, the extreme pair decides for all.
bool strictly_below(double a, double b, double eps) { return b - eps > a; }
bool strictly_above(double a, double b, double eps) { return a > b + eps; }

// Sorts `items` by coordinate, ties in the order given: a bucket sort on a
// monotone map of the coordinates (each bucket holds a range of values, and the
// buckets are in the order of their ranges), then a stable sort in each bucket.
// The coordinates are finite.
void sort_by_coordinate(RankedArray& items, RankedArray& sorted,
                        std::vector<uint32_t, ChunkAllocator<uint32_t>>& starts) {
    const size_t n = items.size();
    double lo = items[0].coordinate;
    double hi = lo;
    for (const Ranked& item : items) {
        lo = std::min(lo, item.coordinate);
        hi = std::max(hi, item.coordinate);
    }
    if (!(hi > lo)) return;
    // (v - lo) * scale never decreases as v grows, whatever the rounding; a span
    // too wide or too narrow for a finite scale puts everything into one bucket.
    // (A span beyond the double range, from coordinates near its ends, leaves
    // v - lo infinite for the largest, so the scale alone cannot be zeroed: an
    // infinite difference times zero is not a number.)
    const size_t buckets = n;
    const double span = hi - lo;
    const double scale = double(buckets) / span;
    const bool one_bucket = !std::isfinite(span) || !std::isfinite(scale);
    const auto bucket_of = [&](double v) -> size_t {
        if (one_bucket) return 0;
        return std::min(buckets - 1, static_cast<size_t>((v - lo) * scale));
    };
    // starts[b + 2] counts bucket b; after the sums starts[b + 1] is where bucket b
    // begins, and the scatter moves it on to where bucket b ends, so that bucket b
    // is then [starts[b], starts[b + 1]).
    starts.assign(buckets + 2, 0);
    for (const Ranked& item : items) ++starts[bucket_of(item.coordinate) + 2];
    for (size_t b = 2; b < buckets + 2; ++b) starts[b] += starts[b - 1];
    sorted.resize(n);
    for (const Ranked& item : items) sorted[starts[bucket_of(item.coordinate) + 1]++] = item;
    const auto by_coordinate = [](const Ranked& a, const Ranked& b) { return a.coordinate < b.coordinate; };
    for (size_t b = 0; b < buckets; ++b) {
        Ranked* first = sorted.data() + starts[b];
        Ranked* last = sorted.data() + starts[b + 1];
        if (last - first <= 1) continue;
        if (last - first > 16) {
            std::stable_sort(first, last, by_coordinate);
            continue;
        }
        for (Ranked* i = first + 1; i < last; ++i) {
            const Ranked moving = *i;
            Ranked* j = i;
            for (; j > first && moving.coordinate < (j - 1)->coordinate; --j) *j = *(j - 1);
            *j = moving;
        }
    }
    items.swap(sorted);
}

// Splits `members` (ascending in coordinate) into runs whose values are all within
// eps of each other, cut where the last of one run lies strictly below the first
// of the next (and, when `both_ways`, the next strictly above it too), and calls
// run(begin, end) for each. False when a run holds two values that compare
// strictly, as in a chain of values each within eps of the next.
template <typename Run>
bool for_each_tie_run(const Ranked* members, size_t count, bool both_ways, double eps, Run run) {
    size_t begin = 0;
    for (size_t i = 1; i <= count; ++i) {
        if (i < count) {
            const double a = members[i - 1].coordinate;
            const double b = members[i].coordinate;
            if (!strictly_below(a, b, eps) || (both_ways && !strictly_above(b, a, eps))) continue;
        }
        const double lo = members[begin].coordinate;
        const double hi = members[i - 1].coordinate;
        if (i - begin > 1 && (strictly_below(lo, hi, eps) || (both_ways && strictly_above(hi, lo, eps))))
            return false;
        run(begin, i);
        begin = i;
    }
    return true;
}

// The order of the merge sort, found without its comparisons when the tolerant
// order is a strict weak order on these vertices. That is so when the x values
// fall into runs whose members are all within eps of each other, each run
// strictly below the next and the next strictly above it, and the y values of
// every x run do the same (below suffices there, as only y then decides). Then a
// vertex precedes another exactly when its (x run, y run) comes first, and every
// stable sort, the merge sort included, gives the vertices by runs, each run in
// input order. Returns false when the runs do not form (eps-close chains,
// coordinates that are not finite).
//
// `runs`, when given, gets the runs of leading values; `ties` is set when a run
// of second values holds more than one vertex.
bool sort_by_runs(const std::vector<Vertex*>& input, double eps, std::vector<Vertex*>& order,
                  const LeadingCoordinates* leading, bool flip, SortBuffers& buffers,
                  std::vector<uint32_t, ChunkAllocator<uint32_t>>* runs, bool& ties) {
    const size_t n = input.size();
    if (!(eps >= 0.0) || !std::isfinite(eps) || n > UINT32_MAX) return false;
    RankedArray& by_x = buffers.items;
    by_x.resize(n);
    if (leading) {
        if (!leading->finite) return false;
        for (size_t i = 0; i < n; ++i) by_x[i] = Ranked{leading->x[i], uint32_t(i)};
    } else {
        for (size_t i = 0; i < n; ++i) {
            const Vertex* v = input[i];
            if (!std::isfinite(v->x) || !std::isfinite(v->y)) return false;
            by_x[i] = Ranked{flip ? v->y : v->x, uint32_t(i)};
        }
    }
    sort_by_coordinate(by_x, buffers.spare, buffers.starts);
    order.clear();
    order.reserve(n);
    RankedArray& by_y = buffers.spare;
    const auto y_of = [&](uint32_t position) {
        return leading ? leading->y[position] : flip ? input[position]->x : input[position]->y;
    };
    const auto by_position = [](const Ranked& a, const Ranked& b) { return a.position < b.position; };
    const auto emit_x_run = [&](size_t begin, size_t end) {
        if (runs) runs->push_back(uint32_t(order.size()));
        if (end - begin == 1) {
            order.push_back(input[by_x[begin].position]);
            return true;
        }
        if (end - begin == 2) {
            // The pair of a vertex with its mirror image across an axis, the most
            // common run: y tells them apart, or they tie and keep input order.
            uint32_t a = by_x[begin].position;
            uint32_t b = by_x[begin + 1].position;
            if (a > b) std::swap(a, b);
            const double ya = y_of(a);
            const double yb = y_of(b);
            if (strictly_below(yb, ya, eps))
                std::swap(a, b);
            else if (!strictly_below(ya, yb, eps))
                ties = true;
            order.push_back(input[a]);
            order.push_back(input[b]);
            return true;
        }
        by_y.clear();
        for (size_t i = begin; i < end; ++i) by_y.push_back(Ranked{y_of(by_x[i].position), by_x[i].position});
        std::sort(by_y.begin(), by_y.end(), [](const Ranked& a, const Ranked& b) {
            return a.coordinate < b.coordinate || (a.coordinate == b.coordinate && a.position < b.position);
        });
        return for_each_tie_run(by_y.data(), by_y.size(), false, eps, [&](size_t b, size_t e) {
            if (e - b > 1) ties = true;
            std::sort(by_y.begin() + std::ptrdiff_t(b), by_y.begin() + std::ptrdiff_t(e), by_position);
            for (size_t i = b; i < e; ++i) order.push_back(input[by_y[i].position]);
        });
    };
    bool formed = true;
    return for_each_tie_run(by_x.data(), n, true, eps,
                            [&](size_t begin, size_t end) { formed = formed && emit_x_run(begin, end); }) &&
           formed;
}

}  // namespace

bool sort_vertex_order(const std::vector<Vertex*>& input, double eps, std::vector<Vertex*>& order,
                       const LeadingCoordinates* leading, bool by_value, bool flip, ValueOrder* tie_free) {
    if (tie_free) *tie_free = ValueOrder();
    if (by_value && input.size() >= kRunSortFrom) {
        SortBuffers buffers;
        bool ties = false;
        std::vector<uint32_t, ChunkAllocator<uint32_t>>* runs = nullptr;
        if (tie_free) {
            // At most one run per vertex; only the pages used are ever touched.
            runs = &tie_free->run_starts;
            runs->reserve(input.size());
        }
        if (sort_by_runs(input, eps, order, leading, flip, buffers, runs, ties)) {
            if (tie_free && !ties) {
                tie_free->valid = true;
                tie_free->flip = flip;
            } else if (tie_free) {
                *tie_free = ValueOrder();
            }
            return true;
        }
        if (tie_free) *tie_free = ValueOrder();
    }
    std::vector<SortKey> keys;
    keys.reserve(input.size());
    if (flip) {
        for (Vertex* v : input) keys.push_back(SortKey{v->y, v->x, v});
    } else {
        for (Vertex* v : input) keys.push_back(SortKey{v->x, v->y, v});
    }
    std::vector<SortKey> merged;
    merge_sort_keys(keys, merged, eps);
    order.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].vertex;
    return false;
}

Vertex* sort_vertices(Vertex* first, double eps) { return sort_vertices(first, eps, nullptr); }

Vertex* sort_vertices(Vertex* first, double eps, ValueOrder* tie_free, ValueOrder* flipped) {
    if (tie_free) *tie_free = ValueOrder();
    if (flipped) *flipped = ValueOrder();
    if (!first) return nullptr;
    std::vector<Vertex*> input;
    for (Vertex* v = first; v; v = v->next) input.push_back(v);
    std::vector<Vertex*> order;
    sort_vertex_order(input, eps, order, nullptr, true, false, tie_free);
    // No two vertices tie in x-major order, so none do in y-major order either where
    // it is found by value: it is as free of ties, and the loop's first y-major sort
    // of these vertices would find it again.
    if (flipped && tie_free && tie_free->valid) {
        std::vector<Vertex*> y_order;
        const bool found = sort_vertex_order(input, eps, y_order, nullptr, true, true, flipped);
        if (flipped->valid) {
            flipped->order = std::move(y_order);
        } else if (!found) {
            flipped->flip = true;
            flipped->merges = true;
        }
    }
    const size_t n = order.size();
    for (size_t i = 0; i + 1 < n; ++i) order[i]->next = order[i + 1];
    order[n - 1]->next = nullptr;
    Vertex* const head = order[0];
    if (tie_free && tie_free->valid) tie_free->order = std::move(order);
    return head;
}

namespace {

// Where an added vertex goes in the runs of a known order: before `at` in it, and
// the runs whose bounds it was tested against, from `first_run` to `last_run`
// (-1 and the run count stand for the open ends).
struct Placement {
    int64_t first_run;
    int64_t last_run;
    size_t at;
    Vertex* vertex;
};

// Are a and b (a first) in runs of their own, cut apart as the runs are cut?
bool cut_apart(double a, double b, double eps) {
    return strictly_below(a, b, eps) && strictly_above(b, a, eps);
}

// Does a run from lo to hi hold together, no value comparing strictly with another?
bool holds_together(double lo, double hi, double eps) {
    return !strictly_below(lo, hi, eps) && !strictly_above(hi, lo, eps);
}

// The runs of a known order, their bounds read from their vertices.
class KnownRuns {
public:
    explicit KnownRuns(const ValueOrder& known) : known_(known) {}
    int64_t count() const { return int64_t(known_.run_starts.size()); }
    size_t begin(int64_t r) const { return known_.run_starts[size_t(r)]; }
    size_t end(int64_t r) const { return r + 1 < count() ? begin(r + 1) : known_.order.size(); }
    double lead(const Vertex* v) const { return known_.flip ? v->y : v->x; }
    double second(const Vertex* v) const { return known_.flip ? v->x : v->y; }
    double lo(int64_t r) const {
        double lo = lead(known_.order[begin(r)]);
        for (size_t i = begin(r) + 1; i < end(r); ++i) lo = std::min(lo, lead(known_.order[i]));
        return lo;
    }
    double hi(int64_t r) const {
        double hi = lead(known_.order[begin(r)]);
        for (size_t i = begin(r) + 1; i < end(r); ++i) hi = std::max(hi, lead(known_.order[i]));
        return hi;
    }
    // The last run whose least value is at most `value`, -1 when none. Every value
    // of a run lies below every value of the next, so any one of its vertices
    // places a run.
    int64_t last_from_below(double value) const {
        int64_t lo_run = 0, hi_run = count();  // the first run led by a value above `value`
        while (lo_run < hi_run) {
            const int64_t mid = lo_run + (hi_run - lo_run) / 2;
            if (value < lead(known_.order[begin(mid)]))
                hi_run = mid;
            else
                lo_run = mid + 1;
        }
        if (lo_run < count() && lo(lo_run) <= value) return lo_run;
        return lo_run - 1;
    }
    const ValueOrder& order() const { return known_; }

private:
    const ValueOrder& known_;
};

// Places v in the runs of the known order, as the sort of the union would, when
// its place is told by the runs next to it alone: in the range of a run, or in
// the gap between two, on its own or joined to one of them (which must still
// hold together); and within its run strictly apart from the second values
// beside it.
bool place_in_runs(const KnownRuns& runs, Vertex* v, double eps, Placement& placed) {
    const double lead = runs.lead(v);
    const double second = runs.second(v);
    if (!std::isfinite(lead) || !std::isfinite(second)) return false;
    const int64_t below = runs.last_from_below(lead);
    const int64_t above = below + 1;
    placed.vertex = v;
    int64_t joined = -1;
    if (below >= 0 && lead <= runs.hi(below)) {
        // Inside the range of a run: within eps of all of it, its bounds unchanged.
        joined = below;
        placed.first_run = placed.last_run = below;
    } else {
        placed.first_run = below;
        placed.last_run = above;
        const bool apart_below = below < 0 || cut_apart(runs.hi(below), lead, eps);
        const bool apart_above = above == runs.count() || cut_apart(lead, runs.lo(above), eps);
        if (apart_below && apart_above) {
            placed.at = above == runs.count() ? runs.order().order.size() : runs.begin(above);
            return true;
        }
        if (apart_below == apart_above) return false;  // it would join two runs
        joined = apart_above ? below : above;
        if (!(apart_above ? holds_together(runs.lo(joined), lead, eps)
                          : holds_together(lead, runs.hi(joined), eps)))
            return false;
    }
    const auto& order = runs.order().order;
    const size_t begin = runs.begin(joined);
    const size_t end = runs.end(joined);
    size_t at = begin;
    while (at < end && runs.second(order[at]) < second) ++at;
    if (at > begin && !strictly_below(runs.second(order[at - 1]), second, eps)) return false;
    if (at < end && !strictly_below(second, runs.second(order[at]), eps)) return false;
    placed.at = at;
    return true;
}

}  // namespace

// The runs of the union differ from those of `known` only next to each added
// vertex; added vertices whose neighbourhoods do not meet change disjoint runs,
// and each is placed as if it were added alone.
bool extend_value_order(const ValueOrder& known, const std::vector<Vertex*>& added, double eps,
                        ValueOrder& out) {
    out = ValueOrder();
    const size_t total = known.order.size() + added.size();
    if (!known.valid || known.run_starts.empty() || !(eps >= 0.0) || !std::isfinite(eps) ||
        total < kRunSortFrom || total > UINT32_MAX)
        return false;
    const KnownRuns runs(known);
    std::vector<Placement> placements(added.size());
    for (size_t i = 0; i < added.size(); ++i)
        if (!place_in_runs(runs, added[i], eps, placements[i])) return false;
    std::sort(placements.begin(), placements.end(),
              [](const Placement& a, const Placement& b) { return a.first_run < b.first_run; });
    for (size_t i = 1; i < placements.size(); ++i)
        if (placements[i - 1].last_run >= placements[i].first_run) return false;
    out.order.reserve(total);
    size_t from = 0;
    for (const Placement& p : placements) {
        out.order.insert(out.order.end(), known.order.begin() + std::ptrdiff_t(from),
                         known.order.begin() + std::ptrdiff_t(p.at));
        out.order.push_back(p.vertex);
        from = p.at;
    }
    out.order.insert(out.order.end(), known.order.begin() + std::ptrdiff_t(from), known.order.end());
    out.valid = true;
    out.flip = known.flip;
    return true;
}

void RememberedSort::know(ValueOrder known) {
    if (known.merges) by_value_ = false;
    known_ = known.valid ? std::move(known) : ValueOrder();
}

ValueOrder RememberedSort::take_known() {
    ValueOrder known = std::move(known_);
    known_ = ValueOrder();
    return known;
}

std::vector<Vertex*> RememberedSort::take_result() {
    std::vector<Vertex*> result;
    result.swap(output_);
    input_version_ = 0;
    ++version_;
    return result;
}

void RememberedSort::remember(std::vector<Vertex*> order) {
    input_version_ = 0;
    output_.swap(order);
    ++version_;
}

const std::vector<Vertex*>& RememberedSort::sort(const std::vector<Vertex*>& input, uint64_t input_version,
                                                 double eps, bool& same_result, bool flip,
                                                 const LeadingCoordinates* leading) {
    if (remembers(input_version)) {
        ++remembered_;
        same_result = true;
        return output_;
    }
    input_version_ = input_version;
    if (known_.valid && by_value_ && known_.flip == flip && known_.order.size() == input.size()) {
        // The vertices are those the order was found for, and any sort of them gives it.
        same_result = std::equal(known_.order.begin(), known_.order.end(), output_.begin(), output_.end());
        if (!same_result) {
            ++version_;
            output_.assign(known_.order.begin(), known_.order.end());
        }
        return output_;
    }
    std::vector<Vertex*> order;
    ValueOrder found;
    by_value_ = sort_vertex_order(input, eps, order, leading, by_value_, flip, &found);
    if (found.valid) {
        found.order = order;
        known_ = std::move(found);
    }
    same_result = order == output_;
    if (!same_result) {
        ++version_;
        output_.swap(order);
    }
    return output_;
}

void fold_vertex(Context& ctx, Vertex* survivor, Vertex* folded) {
    for (Edge* e : folded->edges) {
        if (e->high == survivor || e->low == survivor) {
            // The edge joins the two vertices and would lose its length. It is not
            // detached from `folded`, whose array is dropped below.
            vertex_remove_edge(survivor, e);
            ctx.edge_list.unlink(e);
        } else {
            vertex_add_edge(survivor, e);
            if (e->low == folded)
                e->low = survivor;
            else
                e->high = survivor;
        }
    }
    EdgeArray().swap(folded->edges);
}

// The survivor of a run of coincident vertices is the first of the run and keeps
// its coordinates; a later vertex is folded only when it coincides with the
// survivor itself, not merely with a vertex folded before it.
void merge_coincident(Context& ctx, Vertex* first) {
    Vertex* s = first;
    while (s && s->next) {
        Vertex* t = s->next;
        if (vertices_coincide(s, t, ctx.eps)) {
            fold_vertex(ctx, s, t);
            s->next = t->next;
            t->next = nullptr;
        } else {
            s = t;
        }
    }
}

void note_coordinates(const std::vector<Vertex*>& vertices, bool flip, LeadingCoordinates& leading) {
    leading.x.resize(vertices.size());
    leading.y.resize(vertices.size());
    bool finite = true;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const Vertex* v = vertices[i];
        leading.x[i] = flip ? v->y : v->x;
        leading.y[i] = flip ? v->x : v->y;
        finite = finite && std::isfinite(v->x) && std::isfinite(v->y);
    }
    leading.finite = finite;
}

void reorient_edges(Edge* first, double eps) {
    for (Edge* e = first; e; e = e->next)
        if (vertex_compare(e->low, e->high, eps) == 1) std::swap(e->low, e->high);
}

}  // namespace polyweave
