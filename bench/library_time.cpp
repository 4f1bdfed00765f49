// Times the Clipper 6 library call alone, with no Python around it: the
// benchmark writes the integer paths that the clipper module would hand to
// the library, and this program runs AddPaths + Execute into a PolyTree with
// the module's settings (union, non-zero filling) a few times.
//
// Input file: int64 path count, then per path its int64 vertex count and
// that many (X, Y) int64 pairs, all little endian as written by run.py.
// Output: "<median seconds> <outer contours> <holes>".

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

using ClipperLib::Paths;

static bool read_paths(const char* file_name, Paths& paths) {
    std::ifstream in(file_name, std::ios::binary);
    auto next = [&in](int64_t& v) { return bool(in.read(reinterpret_cast<char*>(&v), 8)); };
    int64_t count = 0;
    if (!next(count) || count < 0) return false;
    paths.resize(size_t(count));
    for (auto& path : paths) {
        int64_t n = 0;
        if (!next(n) || n < 0) return false;
        path.resize(size_t(n));
        for (auto& p : path) {
            int64_t x = 0, y = 0;
            if (!next(x) || !next(y)) return false;
            p = ClipperLib::IntPoint(x, y);
        }
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: library_time PATHS_FILE REPEATS\n");
        return 2;
    }
    Paths paths;
    if (!read_paths(argv[1], paths)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const int repeats = std::max(1, std::atoi(argv[2]));
    std::vector<double> seconds;
    int outers = 0, holes = 0;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        ClipperLib::Clipper clipper;
        ClipperLib::PolyTree tree;
        clipper.AddPaths(paths, ClipperLib::ptSubject, true);
        clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        const auto stop = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
        outers = holes = 0;
        for (ClipperLib::PolyNode* node = tree.GetFirst(); node; node = node->GetNext())
            ++(node->IsHole() ? holes : outers);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.9f %d %d\n", seconds[seconds.size() / 2], outers, holes);
    return 0;
}
