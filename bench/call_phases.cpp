// Times the native phases of one clipper.clip call with no Python around them, each as
// the module runs it: the library call into its flat list of contours (execute_clip),
// the contour tree over that list (ContourTree), and the hole joining and flattening of
// the tree (flatten_tree). What the call spends beyond these and its reading is the
// making of the result tuples.
//
// Input (little endian, as written by bench/arrays.py): int64 clip type, then the
// subject set and the clip set, each an int64 path count, per path its int64 vertex
// count and (X, Y) int64 pairs. Output: "<library> <tree> <flatten>", the shortest of
// REPEATS runs in seconds.
#include "clipper/contour_tree.hpp"
#include "clipper/flatten.hpp"
#include "clipper/library_calls.hpp"

#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "paths_file.hpp"

using ClipperLib::Paths;

static double shortest(const std::function<void()>& f, int repeats) {
    double best = HUGE_VAL;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: call_phases INPUT_FILE REPEATS\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    int64_t type = 0;
    Paths subject, clip;
    if (!next(in, type) || !read_paths(in, subject) || !read_paths(in, clip)) return 2;
    const int repeats = std::max(1, std::atoi(argv[2]));
    // Freed memory stays with the process, as it does in a Python process whose heap
    // holds the interpreter's objects: otherwise every run would fault its pages in
    // anew, which the module's call does not pay.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    Paths contours;
    const double library = shortest(
        [&] {
            contours.clear();
            clipper_module::execute_clip(subject, clip, ClipperLib::ClipType(type), contours);
        },
        repeats);
    // The module hands its contours over to the tree; each run gets a copy made untimed.
    double tree = HUGE_VAL;
    for (int r = 0; r < repeats; ++r) {
        Paths copy = contours;
        const auto start = std::chrono::steady_clock::now();
        clipper_module::ContourTree t(std::move(copy));
        tree =
            std::min(tree, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const clipper_module::ContourTree built(contours);
    const double flatten = shortest(
        [&] {
            clipper_module::FlatPaths polygons;
            clipper_module::flatten_tree(built, polygons);
        },
        repeats);
    std::printf("%.9f %.9f %.9f\n", library, tree, flatten);
    return 0;
}
