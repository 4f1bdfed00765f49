#include "polyweave/pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "polyweave/answer_memo.hpp"
#include "polyweave/classification.hpp"
#include "polyweave/hole_joining.hpp"
#include "polyweave/input_rings.hpp"
#include "polyweave/ring_tree.hpp"
#include "polyweave/tracing.hpp"

namespace polyweave {
namespace {

// Every edge leaves the sweep at its high vertex, where a side of 0 deletes it. An
// edge whose high came first in the tolerant order (the order is not transitive)
// never leaves that way: it was never classified, and it separates nothing that
// the sweep could tell.
void delete_unmarked_edges(Context& ctx) {
    for (Edge* e = ctx.edge_list.head(); e;) {
        Edge* next = e->next;
        if (e->side == 0) {
            ctx.open_branch(OpenBranch::NoSide);
            ctx.edge_delete(e);
        }
        e = next;
    }
}

bool has_multi_wound_edge(const Context& ctx) {
    for (const Edge* e = ctx.edge_list.head(); e; e = e->next)
        for (const Winding& w : e->windings.entries())
            if (w.value > 1 || w.value < -1) return true;
    return false;
}

// The oracle's answers for the whole call. Each attempt's classification remembers
// the answers it has used; this keeps them across attempts, so that a finer
// attempt asks only about states that no attempt has met before. Once the attempt
// has met an open branch it is abandoned, and its questions go unasked. The lists
// are kept compact (see answer_memo.hpp): they are as many as the questions, and
// as long as the polygons over one region are many.
class RememberedAnswers final : public RegionOracle {
public:
    RememberedAnswers(RegionOracle& oracle, const Context& ctx) : oracle_(oracle), ctx_(ctx) {}

    int inside(const std::vector<DepthEntry>& depths) override {
        if (ctx_.unresolved()) return 0;
        const int known = answers_.find(depths);
        if (known >= 0) return known;
        const int answer = oracle_.inside(depths);
        if (answer >= 0) answers_.insert_found(answer > 0);
        return answer;
    }

private:
    RegionOracle& oracle_;
    const Context& ctx_;
    AnswerMemo answers_;
};

// One overlay on ctx's tolerance, from the rings as read to the joined rings. It
// stops at the end of the first phase that met an open branch. Only the
// classification, which asks the oracle, runs inside the interpreter.
PipelineResult overlay(Context& ctx, RegionOracle& oracle, CallControl* control) {
    PipelineResult result;
    if (!ctx.vertices) return result;
    {
        OutsideInterpreter outside(control);
        build_planar_graph(ctx);
        // Only the last attempt reads it (tracing's marks that do not close): an
        // earlier one is spared the walk of every edge's windings.
        if (!ctx.unresolved() && ctx.last_attempt) ctx.multi_wound = has_multi_wound_edge(ctx);
    }
    if (ctx.unresolved()) return result;
    if (!classify_regions(ctx, oracle)) {
        result.outcome = Outcome::OracleFailed;
        return result;
    }
    ctx.phase_done("classify");
    if (ctx.unresolved()) return result;
    OutsideInterpreter outside(control);
    delete_unmarked_edges(ctx);
    if (ctx.unresolved() || ctx.edge_list.empty()) return result;
    RingTree tree;
    trace_boundaries(ctx, tree);
    ctx.phase_done("trace");
    // Tracing can end without a ring (dead ends that enclose nothing, where the
    // marks of a stretch run twice do not close): nothing is selected then, as
    // when no boundary edge survives.
    if (ctx.unresolved() || !tree.top_level()) return result;
    join_holes(ctx, tree);
    ctx.phase_done("join holes");
    if (ctx.unresolved()) return result;
    result.outcome = Outcome::Rings;
    result.top_level = tree.top_level();
    return result;
}

}  // namespace

void build_input_rings(Context& ctx, CallControl* control) {
    ctx.pacer.set_control(control);
    OutsideInterpreter outside(control);
    replay_input(ctx);
}

double finest_eps(const InputLog& input) { return 0x1p-40 * (input.largest + 1.0); }

PipelineResult run_pipeline(Context& ctx, RegionOracle& oracle, CallControl* control) {
    ctx.pacer.set_control(control);
    RememberedAnswers answers(oracle, ctx);
    const double finest = finest_eps(ctx.input);
    std::vector<AbandonedAttempt> abandoned;
    for (;;) {
        ctx.last_attempt = !(std::isfinite(ctx.eps) && ctx.eps > finest);
        PipelineResult result = overlay(ctx, answers, control);
        if (result.outcome == Outcome::OracleFailed || !ctx.unresolved()) {
            result.abandoned = std::move(abandoned);
            return result;
        }
        abandoned.push_back(AbandonedAttempt{ctx.eps, ctx.first_open_branch, ctx.open_branches});
        if (ctx.last_attempt) {
            result.outcome = Outcome::Unresolved;
            result.top_level = nullptr;
            result.abandoned = std::move(abandoned);
            return result;
        }
        OutsideInterpreter outside(control);
        ctx.restart(std::max(ctx.eps / 1000.0, finest));
        replay_input(ctx);
    }
}

}  // namespace polyweave
