// Times the library call into its flat list of contours, the same call into its
// PolyTree, and the module's tree building (ContourTree) on the flat result, with no
// Python around them. Input (little endian, as written by keyhole.py's tree_split):
// int64 mode (0 clip, 1 offset), int64 clip type, double delta, int64 join, double
// miter limit, double arc tolerance, then the subject set and the clip set, each an
// int64 path count, per path its int64 vertex count and (X, Y) int64 pairs.
// Output: "<flat seconds> <tree seconds> <building seconds>", medians of REPEATS runs;
// with a third argument "flat", the PolyTree call is skipped (its time printed as -1).
#include "clipper/contour_tree.hpp"
#include "clipper/library_calls.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include "paths_file.hpp"

using ClipperLib::Paths;

static double median(const std::function<void()>& f, int repeats) {
    std::vector<double> s;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        s.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const bool with_tree = argc == 3;
    std::ifstream in(argv[1], std::ios::binary);
    int64_t mode = 0, type = 0, join = 0;
    clipper_module::OffsetSettings settings;
    Paths subject, clip;
    if (!next(in, mode) || !next(in, type) || !next(in, settings.delta) || !next(in, join) ||
        !next(in, settings.miter_limit) || !next(in, settings.arc_tolerance) || !read_paths(in, subject) ||
        !read_paths(in, clip))
        return 2;
    settings.join = ClipperLib::JoinType(join);
    const int repeats = std::max(1, std::atoi(argv[2]));
    Paths flat;
    auto run_flat = [&] {
        flat.clear();
        if (mode == 0)
            clipper_module::execute_clip(subject, clip, ClipperLib::ClipType(type), flat);
        else
            clipper_module::execute_offset(subject, settings, flat);
    };
    auto run_tree = [&] {
        ClipperLib::PolyTree tree;
        if (mode == 0)
            clipper_module::execute_clip(subject, clip, ClipperLib::ClipType(type), tree);
        else
            clipper_module::execute_offset(subject, settings, tree);
    };
    const double flat_s = median(run_flat, repeats);
    const double tree_s = with_tree ? median(run_tree, repeats) : -1.0;
    const double build_s = median([&] { clipper_module::ContourTree t(flat); }, repeats);
    std::printf("%.9f %.9f %.9f\n", flat_s, tree_s, build_s);
    return 0;
}
