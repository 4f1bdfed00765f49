// Timing polyweave's core phase by phase with no Python around it: the polygons
// are read and the pipeline runs exactly as a call runs it, with a C++ oracle in
// place of `operation`, while a timer hung on the context notes the clock at the
// end of every phase the attempt reaches (a phase the attempt leaves out, such
// as a second vertex-on-edge loop that could cut nothing, is not listed).
#pragma once

#include <algorithm>
#include <chrono>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "polyweave/graph.hpp"
#include "polyweave/input_rings.hpp"
#include "polyweave/pipeline.hpp"

namespace bench {

using Polygons = std::vector<std::vector<polyweave::Point>>;

// `count` polygons as the Python side writes them: per polygon its vertex count,
// then its x y pairs.
inline bool read_polygon_text(std::istream& in, size_t count, Polygons& polygons) {
    polygons.assign(count, {});
    for (auto& p : polygons) {
        size_t n = 0;
        in >> n;
        p.resize(n);
        for (polyweave::Point& q : p) in >> q.x >> q.y;
    }
    return bool(in);
}

inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The phases of one call in the order reached, reading first, with their seconds.
struct CoreTimes {
    std::vector<std::pair<std::string, double>> phases;
    double total = 0;
};

class PhaseTimer final : public polyweave::PhaseMarks {
public:
    explicit PhaseTimer(CoreTimes& times) : times_(times), last_(now()) {}
    void reached(const char* phase) override {
        const double t = now();
        times_.phases.emplace_back(phase, t - last_);
        last_ = t;
    }

private:
    CoreTimes& times_;
    double last_;
};

// One call's core on `eps`. False when its first attempt met an open branch: the
// phases of several attempts would not be one overlay's.
inline bool time_core(const Polygons& polygons, double eps, polyweave::RegionOracle& oracle,
                      CoreTimes& times) {
    times = CoreTimes();
    const double start = now();
    polyweave::Context ctx(eps, static_cast<int32_t>(polygons.size()));
    PhaseTimer timer(times);
    polyweave::read_polygons(ctx, polygons);
    timer.reached("read");
    ctx.phase_marks = &timer;
    const polyweave::PipelineResult result = polyweave::run_pipeline(ctx, oracle);
    times.total = now() - start;
    return result.abandoned.empty() && result.outcome != polyweave::Outcome::OracleFailed;
}

// Per phase, in the order the runs first reached them, and for the whole, what
// `pick` makes of the runs' values (the best of them, or their median).
template <typename Pick>
CoreTimes summarize(const std::vector<CoreTimes>& runs, Pick pick) {
    CoreTimes out;
    std::vector<std::string> names;
    for (const CoreTimes& run : runs)
        for (const auto& phase : run.phases)
            if (std::find(names.begin(), names.end(), phase.first) == names.end())
                names.push_back(phase.first);
    for (const std::string& name : names) {
        std::vector<double> values;
        for (const CoreTimes& run : runs)
            for (const auto& phase : run.phases)
                if (phase.first == name) values.push_back(phase.second);
        out.phases.emplace_back(name, pick(values));
    }
    std::vector<double> totals;
    for (const CoreTimes& run : runs) totals.push_back(run.total);
    out.total = pick(totals);
    return out;
}

inline double best_of(std::vector<double> values) { return *std::min_element(values.begin(), values.end()); }

inline double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace bench
