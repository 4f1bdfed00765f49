// The rings of the input, built from the input log once every polygon is read (as clip()
// builds them, outside the interpreter), against the rings built by handing each vertex
// to a RingBuilder as it is read: the same vertex list, the same edges in the same order
// with the same ends and windings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "polyweave/input_rings.hpp"
#include "polyweave/pipeline.hpp"
#include "polyweave_inputs.hpp"

namespace polyweave {
namespace {

using testing_inputs::Inputs;
using testing_inputs::Polygons;

// The vertex list and the edge list, by coordinates, ends and windings.
std::string describe(const Context& ctx) {
    std::string out;
    char text[128];
    for (const Vertex* v = ctx.vertices; v; v = v->next) {
        std::snprintf(text, sizeof text, "v %a %a\n", v->x, v->y);
        out += text;
    }
    for (const Edge* e = ctx.edge_list.head(); e; e = e->next) {
        std::snprintf(text, sizeof text, "e %a %a - %a %a:", e->low->x, e->low->y, e->high->x, e->high->y);
        out += text;
        for (const Winding& w : e->windings.entries())
            out += " " + std::to_string(w.polygon) + "=" + std::to_string(w.value);
        out += "\n";
    }
    return out;
}

TEST(InputRings, BuiltFromTheLogAsWhenBuiltWhileReading) {
    Inputs in(29);
    int with_edges = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const double eps = trial % 3 == 0 ? 1e-9 : trial % 3 == 1 ? 0.5 : 1e-3;
        Polygons polygons;
        if (trial % 2 == 0) {
            polygons = in.polygons(in.integer(1, 8), 12, [&] {
                // Coarse coordinates give near-collinear and repeated vertices.
                return Point{std::round(in.uniform(-5, 5)), std::round(in.uniform(-5, 5))};
            });
        } else {
            for (int k = in.integer(1, 6); k > 0; --k)
                polygons.push_back(
                    in.star(in.uniform(0, 10), in.uniform(0, 10), in.uniform(1, 5), in.integer(3, 9), 0.01));
        }
        Context built_while_reading(eps, int32_t(polygons.size()));
        read_polygons(built_while_reading, polygons);

        Context built_from_log(eps, int32_t(polygons.size()));
        built_from_log.input = built_while_reading.input;
        build_input_rings(built_from_log);
        ASSERT_EQ(describe(built_from_log), describe(built_while_reading)) << trial;
        with_edges += !built_while_reading.edge_list.empty();
    }
    EXPECT_GT(with_edges, 200);
}

}  // namespace
}  // namespace polyweave
