// The whole graph as text, for tests that compare a phase with the literal walk it
// replaces: coordinates by their bits, edges and vertices by their places in the
// lists, lineage by the first edge of the list that shares it.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <unordered_map>

#include "polyweave/graph.hpp"

namespace polyweave {
namespace graph_text {

inline std::string bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    std::ostringstream out;
    out << std::hex << b;
    return out.str();
}

inline std::string snapshot(const Context& ctx) {
    std::unordered_map<const Vertex*, size_t> vid;
    std::unordered_map<const Edge*, size_t> eid;
    std::unordered_map<const Edge*, size_t> lineage_id;
    for (const Vertex* v = ctx.vertices; v; v = v->next) vid.emplace(v, vid.size());
    for (const Edge* e = ctx.edge_list.head(); e; e = e->next) {
        eid.emplace(e, eid.size());
        lineage_id.emplace(lineage_of(e), eid[e]);
    }
    auto vertex = [&](const Vertex* v) {
        auto it = vid.find(v);
        return it == vid.end() ? std::string("?") : std::to_string(it->second);
    };
    std::ostringstream out;
    for (const Vertex* v = ctx.vertices; v; v = v->next) {
        out << "v" << bits(v->x) << "," << bits(v->y) << ":";
        for (const Edge* e : v->edges) {
            auto it = eid.find(e);
            if (it == eid.end())
                out << " x" << vertex(e->low) << "-" << vertex(e->high);
            else
                out << " " << it->second;
        }
        out << "\n";
    }
    for (const Edge* e = ctx.edge_list.head(); e; e = e->next) {
        out << "e" << vertex(e->low) << "-" << vertex(e->high) << " l" << lineage_id[lineage_of(e)];
        for (const Winding& w : e->windings.entries()) out << " " << w.polygon << ":" << w.value;
        if (e->in_sweep) out << " left in a sweep";
        out << "\n";
    }
    return out.str();
}

}  // namespace graph_text
}  // namespace polyweave
