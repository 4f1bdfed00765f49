// Reading the integer paths that the Python side of the bench writes for the C++
// timers: a count, then per path its length and its (x, y) pairs, all int64.
#pragma once

#include <polyclipping/clipper.hpp>

#include <cstdint>
#include <fstream>

template <typename T>
inline bool next(std::ifstream& in, T& v) {
    return bool(in.read(reinterpret_cast<char*>(&v), sizeof v));
}

inline bool read_paths(std::ifstream& in, ClipperLib::Paths& paths) {
    int64_t count = 0;
    if (!next(in, count) || count < 0) return false;
    paths.resize(size_t(count));
    for (auto& path : paths) {
        int64_t n = 0;
        if (!next(in, n) || n < 0) return false;
        path.resize(size_t(n));
        for (auto& p : path) {
            int64_t x = 0, y = 0;
            if (!next(in, x) || !next(in, y)) return false;
            p = ClipperLib::IntPoint(x, y);
        }
    }
    return true;
}
