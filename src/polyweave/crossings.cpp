#include "polyweave/crossings.hpp"

namespace polyweave {

bool edges_cross(const Edge* e, const Edge* f, double eps, double& x, double& y) {
    const double d1x = e->high->x - e->low->x;
    const double d1y = e->high->y - e->low->y;
    const double d2x = f->high->x - f->low->x;
    const double d2y = f->high->y - f->low->y;
    // The determinant is the product of the two lengths and the sine of their
    // angle; nearly parallel pairs are left to the overlap handling.
    const double det = d2x * d1y - d2y * d1x;
    if (!(det > eps * eps || det < -(eps * eps))) return false;

    const double ax = e->high->x - f->low->x;
    const double ay = e->high->y - f->low->y;
    // tf runs along f from its low (0) to its high (1); te along e from its high (0)
    // back to its low (1). A shared end gives exactly 0 or 1.
    const double tf = (ax * d1y - ay * d1x) / det;
    const double te = (ay * d2x - ax * d2y) / det;
    if (!(tf > 0 && te > 0 && tf < 1 && te < 1)) return false;

    x = (d2x * d1x / det) * (f->low->y - e->low->y) + (d2x * d1y / det) * e->low->x -
        (d2y * d1x / det) * f->low->x;
    y = (d2x * d1y / det) * f->low->y -
        ((d2y * d1y / det) * (f->low->x - e->low->x) + (d2y * d1x / det) * e->low->y);
    return true;
}

// Every pair of edges that are active together is tested once, when the first of
// the two leaves the sweep list: at its high vertex, against every edge still
// active, those that joined at the same vertex included.
Vertex* find_crossings(Context& ctx, Vertex* first) {
    Vertex* crossings = nullptr;
    Vertex** tail = &crossings;
    SweepList sweep;
    for (Vertex* v = first; v; v = v->next) {
        for (Edge* e : v->edges) {
            if (e->low == v) {
                sweep.push_back(e);
            } else if (e->high == v) {
                sweep.unlink(e);
                for (const Edge* f = sweep.head(); f; f = f->sweep_next) {
                    double x, y;
                    if (!edges_cross(e, f, ctx.eps, x, y)) continue;
                    Vertex* c = ctx.vertex_new(x, y);
                    *tail = c;
                    tail = &c->next;
                }
            }
        }
    }
    return crossings;
}

Vertex* merge_vertex_lists(Vertex* main, Vertex* extra, double eps) {
    Vertex* out = nullptr;
    Vertex** tail = &out;
    while (main || extra) {
        Vertex* taken;
        if (!main || (extra && vertex_compare(extra, main, eps) == -1)) {
            taken = extra;
            extra = extra->next;
        } else {
            taken = main;
            main = main->next;
        }
        *tail = taken;
        tail = &taken->next;
    }
    *tail = nullptr;
    return out;
}

}  // namespace polyweave
