// The library calls under failure: every single allocation of an operation is made to
// fail in turn, and the operation must then either throw std::bad_alloc or give the
// same result as without the failure, never a silently wrong one. This binary replaces
// the global allocation functions, which the shared polygon library uses too.
//
// The inputs have no crossing edges: when an allocation fails while the library works
// through its list of edge crossings, its own clean-up deletes the crossings already
// handled a second time (a double free inside the library), which no caller can repair.
// The library also leaks some of its records on such a failure.
#include "clipper/flatten.hpp"
#include "clipper/library_calls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
// The library leaks what it had allocated when an allocation fails inside it; those
// runs are not this module's leaks.
#define LIBRARY_LEAKS_BEGIN() __lsan_disable()
#define LIBRARY_LEAKS_END() __lsan_enable()
#else
#define LIBRARY_LEAKS_BEGIN()
#define LIBRARY_LEAKS_END()
#endif

using ClipperLib::cInt;
using ClipperLib::Path;
using ClipperLib::Paths;
using namespace clipper_module;

namespace {

bool armed = false;
long allocations = 0;  // counted while armed
long fail_at = -1;  // the allocation, counted from 0, that keeps failing

}  // namespace

// g++ cannot see that these two replace the global pair and warns that the memory
// gtest allocates with `new` is released with free().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Like the standard allocator: on failure, call the new-handler until it gives up.
void* operator new(std::size_t size) {
    const bool fail = armed && allocations++ == fail_at;
    for (;;) {
        if (!fail)
            if (void* p = std::malloc(size ? size : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

Path square(cInt x0, cInt y0, cInt x1, cInt y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Regular polygons, one in each cell of a grid: separate, convex, nothing crosses.
Paths polygons_in_grid(int corners, cInt cell, cInt radius) {
    Paths set;
    for (int i = 0; i < 9; ++i) {
        const double cx = double(cell * (i % 3)), cy = double(cell * (i / 3));
        Path p;
        for (int k = 0; k < corners + i; ++k) {
            const double a = 6.283185307179586 * k / (corners + i);
            p.push_back({cInt(cx + double(radius) * std::cos(a)), cInt(cy + double(radius) * std::sin(a))});
        }
        set.push_back(p);
    }
    return set;
}

// The module's road: the library's flat contours, the tree built from them, flattened.
FlatPaths flattened(const std::function<void(Paths&)>& operation) {
    Paths contours;
    operation(contours);
    FlatPaths out;
    flatten_tree(ContourTree(contours), out);
    return out;
}

// Runs the operation with allocation number i failing, for every i the operation makes.
void every_allocation_failing(const std::function<void(Paths&)>& operation) {
    armed = true;
    allocations = 0;
    fail_at = -1;
    const FlatPaths reference = flattened(operation);
    const long total = allocations;
    armed = false;
    ASSERT_GT(total, 50);
    ASSERT_FALSE(reference.empty());

    long thrown = 0;
    LIBRARY_LEAKS_BEGIN();
    for (long i = 0; i < total; ++i) {
        Paths contours;
        allocations = 0;
        fail_at = i;
        armed = true;
        try {
            operation(contours);
            armed = false;
            FlatPaths out;
            flatten_tree(ContourTree(contours), out);
            EXPECT_TRUE(out == reference) << "allocation " << i << " failed and the result changed";
        } catch (const std::bad_alloc&) {
            armed = false;
            ++thrown;
        } catch (const std::exception& e) {
            armed = false;
            ADD_FAILURE() << "allocation " << i << ": " << e.what();
        }
    }
    LIBRARY_LEAKS_END();
    EXPECT_GT(thrown, total / 2);
}

TEST(AllocationFailure, ClipNeverReportsSuccess) {
    // Big polygons with small ones nested inside, and separate squares: holes and
    // islands, joined common edges, a tree several levels deep.
    const Paths a = polygons_in_grid(5, 1000, 450);
    Paths b = polygons_in_grid(3, 1000, 200);
    b.push_back(square(3000, 0, 3100, 100));
    b.push_back(square(-100, -600, 100, -500));
    every_allocation_failing([&](Paths& contours) { execute_clip(a, b, ClipperLib::ctXor, contours); });
}

TEST(AllocationFailure, OffsetNeverReportsSuccess) {
    // Growing separate convex polygons: the offset outlines do not cross.
    const Paths a = polygons_in_grid(4, 1000, 300);
    OffsetSettings settings;
    settings.join = ClipperLib::jtRound;
    settings.delta = 40.0;
    every_allocation_failing([&](Paths& contours) { execute_offset(a, settings, contours); });
}

// One handler serves every thread: operations in other threads neither replace nor
// remove it, and a failure it sees goes on as std::bad_alloc (no handler was there
// before it).
TEST(AllocationWatch, OneHandlerForEveryThread) {
    const Paths a = polygons_in_grid(4, 1000, 300);
    ClipperLib::PolyTree tree;
    execute_clip(a, {}, ClipperLib::ctUnion, tree);
    const std::new_handler installed = std::get_new_handler();
    ASSERT_NE(installed, nullptr);
    std::thread other([&a] {
        ClipperLib::PolyTree own;
        execute_clip(a, {}, ClipperLib::ctXor, own);
    });
    other.join();
    EXPECT_EQ(std::get_new_handler(), installed);
    EXPECT_THROW(installed(), std::bad_alloc);
}

TEST(ExecuteClip, NothingTakenIsAnEmptyResultNotAFailure) {
    ClipperLib::PolyTree tree;
    EXPECT_NO_THROW(execute_clip({}, {}, ClipperLib::ctUnion, tree));
    // Paths the library rejects (fewer than three vertices) count as nothing.
    EXPECT_NO_THROW(execute_clip({{{0, 0}, {5, 5}}}, {{{1, 1}}}, ClipperLib::ctXor, tree));
    EXPECT_EQ(tree.ChildCount(), 0);
}

TEST(ExecuteClip, CoordinateBeyondTheLibraryRangeThrows) {
    const cInt L = library_coordinate_limit;
    ClipperLib::PolyTree tree;
    EXPECT_NO_THROW(execute_clip({{{-L, -L}, {L, -L}, {L, L}}}, {}, ClipperLib::ctUnion, tree));
    EXPECT_THROW(execute_clip({{{0, 0}, {L + 1, 0}, {0, 5}}}, {}, ClipperLib::ctUnion, tree),
                 ClipperLib::clipperException);
}

TEST(ExecuteOffset, ReachBeyondTheLibraryRangeThrows) {
    const cInt big = cInt(1) << 61;
    const Paths square = {{{-big, -big}, {big, -big}, {big, big}, {-big, big}}};
    OffsetSettings settings;
    settings.join = ClipperLib::jtMiter;
    ClipperLib::PolyTree tree;
    settings.delta = 1e17;
    EXPECT_NO_THROW(execute_offset(square, settings, tree));
    settings.delta = 2e18;  // 2^61 + 2 * 2e18 > 2^62
    EXPECT_THROW(execute_offset(square, settings, tree), OffsetRangeError);
    settings.delta = 1e17;
    settings.miter_limit = 1e3;  // miters may reach 1e20
    EXPECT_THROW(execute_offset(square, settings, tree), OffsetRangeError);
    // Paths the offset drops do not count.
    EXPECT_NO_THROW(execute_offset({{{0, 0}, {library_coordinate_limit, 0}}}, OffsetSettings{}, tree));
}

}  // namespace
