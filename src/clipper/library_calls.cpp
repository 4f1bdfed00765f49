#include "clipper/library_calls.hpp"

#include <cmath>
#include <cstddef>
#include <new>

namespace clipper_module {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using ClipperLib::PolyTree;

namespace {

// The library's sweep catches every exception it meets, an allocation failure included,
// and only answers that it did not succeed. One new-handler, installed once for the
// process, notes each allocation failure in the failing thread's own flag and then goes
// on as the failure would have without it: to the handler that was there before, or
// to std::bad_alloc. An operation watches its own thread's flag, so a failure in one
// thread is never blamed on an operation running in another.
class AllocationWatch {
public:
    AllocationWatch() {
        install();
        failed_ = false;
    }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    bool failed() const { return failed_; }

private:
    static void install() {
        static const bool installed = [] {
            previous_ = std::set_new_handler(&note_failure);
            return true;
        }();
        (void)installed;
    }

    static void note_failure() {
        failed_ = true;
        if (previous_) {
            previous_();
            return;
        }
        throw std::bad_alloc();
    }

    static thread_local bool failed_;
    static std::new_handler previous_;
};

thread_local bool AllocationWatch::failed_ = false;
std::new_handler AllocationWatch::previous_ = nullptr;

const char* const library_failure_text = "the polygon library could not complete the operation";

// Calls add(path) for every path of the set, in order.
template <typename Add>
void for_each_path(const Paths& paths, Add&& add) {
    for (const Path& path : paths) add(path);
}

// A set's paths each become a Path in turn, in one Path object whose memory is reused.
template <typename Add>
void for_each_path(const PathSet& set, Add&& add) {
    Path path;
    for (size_t i = 0; i < set.size(); ++i) {
        path.assign(set.points.begin() + static_cast<std::ptrdiff_t>(set.begin_of(i)),
                    set.points.begin() + static_cast<std::ptrdiff_t>(set.ends[i]));
        add(path);
    }
}

// Would the offset object keep this closed path? It drops a path with fewer than three
// distinct vertices once repeated neighbours and closing copies of the first are gone.
bool offset_keeps(const Path& path) {
    if (path.empty()) return false;
    size_t high = path.size() - 1;
    while (high > 0 && path[0] == path[high]) --high;
    size_t distinct = 1;
    IntPoint last = path[0];
    for (size_t i = 1; i <= high; ++i)
        if (path[i] != last) {
            ++distinct;
            last = path[i];
        }
    return distinct >= 3;
}

// The offset object computes its vertices in double precision and rounds them to
// integers without a range test; only the clean-up union after it tests the range.
// Vertices beyond the 64-bit range would not survive that rounding, so the reach of the
// offset is bounded beforehand: no offset vertex lies further than |delta| times the
// miter limit (miter joins, above 2) or twice |delta| (every other corner) from its
// source vertex, and a shrinking offset frames its result 10 units further out.
template <typename Set>
void check_offset_reach(const Set& paths, const OffsetSettings& settings) {
    double largest = 0.0;
    for_each_path(paths, [&largest](const Path& path) {
        if (!offset_keeps(path)) return;
        for (const IntPoint& p : path)
            largest = std::max(largest, std::max(std::fabs(double(p.X)), std::fabs(double(p.Y))));
    });
    const bool long_miters = settings.join == ClipperLib::jtMiter && settings.miter_limit > 2.0;
    const double reach = long_miters ? settings.miter_limit : 2.0;
    const double bound = largest + std::fabs(settings.delta) * reach + 10.0;
    if (!(bound <= double(library_coordinate_limit)))
        throw OffsetRangeError(
            "offset coordinates would lie outside the range of the polygon library "
            "(magnitude at most 4611686018427387903 after scaling)");
}

}  // namespace

namespace {

// Hands every path of the set to the library, as its AddPaths does: true when it took
// any.
template <typename Set>
bool add_paths(ClipperLib::Clipper& clipper, const Set& paths, ClipperLib::PolyType role) {
    bool taken = false;
    for_each_path(paths, [&](const Path& path) {
        if (clipper.AddPath(path, role, true)) taken = true;
    });
    return taken;
}

template <typename Set, typename Result>
void clip_into(const Set& subject, const Set& clip, ClipperLib::ClipType type, Result& result) {
    ClipperLib::Clipper clipper;
    const bool subject_taken = add_paths(clipper, subject, ClipperLib::ptSubject);
    const bool clip_taken = add_paths(clipper, clip, ClipperLib::ptClip);

    AllocationWatch watch;
    if (clipper.Execute(type, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero)) return;
    // With no path taken the sweep has nothing to do and also answers false: that is
    // the empty result, not a failure.
    if (!subject_taken && !clip_taken) return;
    if (watch.failed()) throw std::bad_alloc();
    throw LibraryFailure(library_failure_text);
}

template <typename Set, typename Result>
void offset_into(const Set& paths, const OffsetSettings& settings, Result& result) {
    check_offset_reach(paths, settings);
    ClipperLib::ClipperOffset offset;
    offset.MiterLimit = settings.miter_limit;
    offset.ArcTolerance = settings.arc_tolerance;
    for_each_path(
        paths, [&](const Path& path) { offset.AddPath(path, settings.join, ClipperLib::etClosedPolygon); });

    AllocationWatch watch;
    offset.Execute(result, settings.delta);
    // The offset does not say whether its clean-up union succeeded; it leaves the result
    // empty when that union fails. An allocation failure during the call is seen
    // through the watch. The union's one other failure (crossings it cannot order)
    // gives an empty result that cannot be told apart from an offset that shrank
    // everything away, or from the library's own empty union of a degenerate path.
    if (watch.failed()) throw std::bad_alloc();
}

}  // namespace

void execute_clip(const Paths& subject, const Paths& clip, ClipperLib::ClipType type, Paths& contours) {
    clip_into(subject, clip, type, contours);
}

void execute_clip(const Paths& subject, const Paths& clip, ClipperLib::ClipType type, PolyTree& tree) {
    clip_into(subject, clip, type, tree);
}

void execute_offset(const Paths& paths, const OffsetSettings& settings, Paths& contours) {
    offset_into(paths, settings, contours);
}

void execute_offset(const Paths& paths, const OffsetSettings& settings, PolyTree& tree) {
    offset_into(paths, settings, tree);
}

void execute_clip(const PathSet& subject, const PathSet& clip, ClipperLib::ClipType type, Paths& contours) {
    clip_into(subject, clip, type, contours);
}

void execute_offset(const PathSet& paths, const OffsetSettings& settings, Paths& contours) {
    offset_into(paths, settings, contours);
}

}  // namespace clipper_module
