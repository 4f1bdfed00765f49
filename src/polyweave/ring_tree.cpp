#include "polyweave/ring_tree.hpp"

namespace polyweave {

namespace {

// Twice the signed area, fanned from the first vertex: positive when the chain
// turns counter-clockwise with x to the right and y up.
double doubled_area(const Vertex* first) {
    const Vertex* second = first->ring_next;
    if (!second || !second->ring_next) return 0.0;
    const double x0 = first->x;
    const double y0 = first->y;
    double sum = 0.0;
    for (const Vertex* a = second; a->ring_next; a = a->ring_next) {
        const Vertex* b = a->ring_next;
        sum += (a->x - x0) * (b->y - y0) - (b->x - x0) * (a->y - y0);
    }
    return sum;
}

Vertex* reverse_chain(Vertex* first) {
    Vertex* prev = nullptr;
    for (Vertex* v = first; v;) {
        Vertex* next = v->ring_next;
        v->ring_next = prev;
        prev = v;
        v = next;
    }
    return prev;
}

void widen_box(Ring* ring, const Vertex* v) {
    if (ring->min_x > v->x)
        ring->min_x = v->x;
    else if (v->x > ring->max_x)
        ring->max_x = v->x;
    if (ring->min_y > v->y)
        ring->min_y = v->y;
    else if (v->y > ring->max_y)
        ring->max_y = v->y;
}

bool boxes_identical(const Ring* a, const Ring* b) {
    return a->min_x == b->min_x && a->max_x == b->max_x && a->min_y == b->min_y &&
           a->max_y == b->max_y;
}

bool box_within(const Ring* a, const Ring* b) {
    return a->min_x >= b->min_x && a->max_x <= b->max_x && a->min_y >= b->min_y &&
           a->max_y <= b->max_y;
}

// A ring stands for its interior by the midpoint of its first edge.
bool test_point_inside(const Ring* outer, const Ring* inner) {
    const Vertex* a = inner->first;
    const Vertex* b = a->ring_next;
    return point_in_ring(outer, (a->x + b->x) * 0.5, (a->y + b->y) * 0.5) == 1;
}

// Takes s out of parent's children (prev is the child before s, or null) and puts
// it at the front of the children of ring.
void move_under(Ring* parent, Ring* prev, Ring* s, Ring* ring) {
    if (prev)
        prev->next = s->next;
    else
        parent->children = s->next;
    s->next = ring->children;
    ring->children = s;
}

}  // namespace

Ring* ring_new(Context& ctx, Vertex* first) {
    Ring* ring = ctx.ring_alloc();
    ring->next = nullptr;
    ring->children = nullptr;
    ring->min_x = ring->max_x = first->x;
    ring->min_y = ring->max_y = first->y;
    if (doubled_area(first) < 0.0) first = reverse_chain(first);
    for (const Vertex* v = first; v; v = v->ring_next) widen_box(ring, v);
    ring->first = first;
    return ring;
}

// Even-odd rule with a ray towards -x: an edge counts when one end lies strictly
// below the line y = py and the other on or above it.
int point_in_ring(const Ring* ring, double px, double py) {
    int inside = 0;
    for (const Vertex* a = ring->first; a; a = a->ring_next) {
        const Vertex* b = a->ring_next ? a->ring_next : ring->first;
        if ((py > b->y && a->y >= py) || (py > a->y && b->y >= py)) {
            if (((a->x - b->x) * (py - b->y) / (a->y - b->y) - px) + b->x < 0.0) inside = 1 - inside;
        }
    }
    return inside;
}

void ring_insert(RingTree& tree, Ring* ring) {
    Ring* parent = &tree.root;
    Ring* prev = nullptr;
    Ring* s = parent->children;
    while (s) {
        Ring* after = s->next;
        bool descend = false;
        bool adopt = false;
        if (boxes_identical(ring, s)) {
            descend = test_point_inside(s, ring);
            adopt = !descend && test_point_inside(ring, s);
        } else if (box_within(ring, s) && test_point_inside(s, ring)) {
            descend = true;
        } else if (box_within(s, ring) && test_point_inside(ring, s)) {
            adopt = true;
        }
        if (descend) {
            parent = s;
            prev = nullptr;
            s = parent->children;
            continue;
        }
        if (adopt)
            move_under(parent, prev, s, ring);
        else
            prev = s;
        s = after;
    }
    ring->next = parent->children;
    parent->children = ring;
}

}  // namespace polyweave
