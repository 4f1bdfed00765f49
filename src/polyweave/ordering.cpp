#include "polyweave/ordering.hpp"

#include <algorithm>
#include <cstddef>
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
void sort_keys(std::vector<SortKey>& keys, double eps) {
    const size_t n = keys.size();
    std::vector<SortKey> merged(n);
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

}  // namespace

Vertex* sort_vertices(Vertex* first, double eps) {
    if (!first) return nullptr;
    std::vector<SortKey> keys;
    for (Vertex* v = first; v; v = v->next) keys.push_back(SortKey{v->x, v->y, v});
    sort_keys(keys, eps);
    const size_t n = keys.size();
    for (size_t i = 0; i + 1 < n; ++i) keys[i].vertex->next = keys[i + 1].vertex;
    keys[n - 1].vertex->next = nullptr;
    return keys[0].vertex;
}

void RememberedSort::remember(std::vector<Vertex*> order) {
    input_version_ = 0;
    output_.swap(order);
    ++version_;
}

const std::vector<Vertex*>& RememberedSort::sort(const std::vector<Vertex*>& input, uint64_t input_version,
                                                 double eps, bool& same_result, bool flip) {
    if (input_version != 0 && input_version == input_version_) {
        ++remembered_;
        same_result = true;
        return output_;
    }
    input_version_ = input_version;
    std::vector<SortKey> keys;
    keys.reserve(input.size());
    if (flip) {
        for (Vertex* v : input) keys.push_back(SortKey{v->y, v->x, v});
    } else {
        for (Vertex* v : input) keys.push_back(SortKey{v->x, v->y, v});
    }
    sort_keys(keys, eps);
    same_result = keys.size() == output_.size();
    for (size_t i = 0; same_result && i < keys.size(); ++i) same_result = keys[i].vertex == output_[i];
    if (!same_result) {
        ++version_;
        output_.resize(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) output_[i] = keys[i].vertex;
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

void swap_axes(Vertex* first) {
    for (Vertex* v = first; v; v = v->next) std::swap(v->x, v->y);
}

void swap_axes(const std::vector<Vertex*>& vertices) {
    for (Vertex* v : vertices) std::swap(v->x, v->y);
}

void reorient_edges(Edge* first, double eps) {
    for (Edge* e = first; e; e = e->next)
        if (vertex_compare(e->low, e->high, eps) == 1) std::swap(e->low, e->high);
}

}  // namespace polyweave
