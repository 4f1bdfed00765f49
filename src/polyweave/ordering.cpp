#include "polyweave/ordering.hpp"

#include <cstddef>
#include <utility>

namespace polyweave {

Vertex* sort_vertices(Vertex* first, double eps) {
    if (!first) return nullptr;
    for (size_t k = 1;; k *= 2) {
        Vertex* out = nullptr;
        Vertex** out_tail = &out;
        size_t merges = 0;
        Vertex* p = first;
        while (p) {
            ++merges;
            // Run p is the next k vertices, run q the (up to) k after it.
            Vertex* q = p;
            size_t p_size = 0;
            while (p_size < k && q) {
                ++p_size;
                q = q->next;
            }
            size_t q_size = k;
            while (p_size > 0 || (q_size > 0 && q)) {
                Vertex* taken;
                if (p_size == 0) {
                    taken = q;
                    q = q->next;
                    --q_size;
                } else if (q_size == 0 || !q || vertex_compare(q, p, eps) != -1) {
                    taken = p;
                    p = p->next;
                    --p_size;
                } else {
                    taken = q;
                    q = q->next;
                    --q_size;
                }
                *out_tail = taken;
                out_tail = &taken->next;
            }
            p = q;
        }
        *out_tail = nullptr;
        first = out;
        if (merges <= 1) return first;
    }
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

void reorient_edges(Edge* first, double eps) {
    for (Edge* e = first; e; e = e->next)
        if (vertex_compare(e->low, e->high, eps) == 1) std::swap(e->low, e->high);
}

}  // namespace polyweave
