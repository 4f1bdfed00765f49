// The reader of polygons held in an array's memory, without Python: an element format,
// a shape and strides decoded from the input, over a block of the input's bytes. Every
// layout whose elements lie inside the block is read, element by element, and each value
// must be exactly what an independent decoding of the same bytes gives (the bytes
// assembled by shifts in the stated order, floats from their bit fields), whether read
// one element at a time or a block of rows at once. Reads outside the block are caught
// by AddressSanitizer. Element types taken from a numpy descriptor must match the ones
// their buffer formats give. A block of rows scaled as clipper scales it at once must
// give the integers of its coordinate-at-a-time rule, whenever the block is accepted,
// and be accepted exactly when every product lies below 2^43 in magnitude; scaled as a
// small polygon, it must be accepted exactly when every product lies below 2^30 - 1,
// give the same integers, and an orientation that is undecided or the fan sum's sign.
#include "clipper/exact.hpp"
#include "clipper/scaling.hpp"
#include "common/coordinate_matrix.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.hpp"

namespace {

using binding::ElementKind;
using binding::ElementType;

struct Format {
    const char* text;
    int itemsize;
    bool valid;
    ElementKind kind;
    bool big;  // stored big-endian (only meaningful when valid)
};

// Formats as exporters write them, with the answer the reader must give. This machine
// is little-endian, so native order is little.
const Format formats[] = {
    {"d", 8, true, ElementKind::floating, false},
    {"<d", 8, true, ElementKind::floating, false},
    {">d", 8, true, ElementKind::floating, true},
    {"!d", 8, true, ElementKind::floating, true},
    {"=d", 8, true, ElementKind::floating, false},
    {"@d", 8, true, ElementKind::floating, false},
    {"f", 4, true, ElementKind::floating, false},
    {">f", 4, true, ElementKind::floating, true},
    {"e", 2, true, ElementKind::floating, false},
    {">e", 2, true, ElementKind::floating, true},
    {"b", 1, true, ElementKind::signed_integer, false},
    {"B", 1, true, ElementKind::unsigned_integer, false},
    {"h", 2, true, ElementKind::signed_integer, false},
    {">H", 2, true, ElementKind::unsigned_integer, true},
    {"i", 4, true, ElementKind::signed_integer, false},
    {">I", 4, true, ElementKind::unsigned_integer, true},
    {"l", 8, true, ElementKind::signed_integer, false},
    {"<l", 4, true, ElementKind::signed_integer, false},
    {"q", 8, true, ElementKind::signed_integer, false},
    {">q", 8, true, ElementKind::signed_integer, true},
    {"Q", 8, true, ElementKind::unsigned_integer, false},
    {"n", 8, true, ElementKind::signed_integer, false},
    {"?", 1, true, ElementKind::boolean, false},
    {"d", 4, false, ElementKind::floating, false},
    {"f", 8, false, ElementKind::floating, false},
    {"i", 3, false, ElementKind::signed_integer, false},
    {"g", 16, false, ElementKind::floating, false},
    {"Zd", 16, false, ElementKind::floating, false},
    {"O", 8, false, ElementKind::floating, false},
    {"dd", 16, false, ElementKind::floating, false},
    {"T{d:x:d:y:}", 16, false, ElementKind::floating, false},
    {"", 8, false, ElementKind::floating, false},
    {"<", 8, false, ElementKind::floating, false},
    {"2d", 16, false, ElementKind::floating, false},
    {"s", 1, false, ElementKind::floating, false},
    {"?", 2, false, ElementKind::boolean, false},
};

uint64_t assemble(const unsigned char* at, int size, bool big) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) v |= uint64_t(at[big ? size - 1 - i : i]) << (8 * i);
    return v;
}

double reference_value(const unsigned char* at, const Format& f) {
    const int size = f.itemsize;
    const uint64_t bits = assemble(at, size, f.big);
    switch (f.kind) {
        case ElementKind::boolean: return bits != 0 ? 1.0 : 0.0;
        case ElementKind::unsigned_integer: return static_cast<double>(bits);
        case ElementKind::signed_integer: {
            const int shift = 64 - 8 * size;
            return static_cast<double>(static_cast<int64_t>(bits << shift) >> shift);
        }
        case ElementKind::floating: break;
    }
    // IEEE fields: sign, biased exponent, fraction.
    const int exponent_bits = size == 8 ? 11 : size == 4 ? 8 : 5;
    const int fraction_bits = 8 * size - 1 - exponent_bits;
    const uint64_t fraction = bits & ((uint64_t(1) << fraction_bits) - 1);
    const int exponent = static_cast<int>((bits >> fraction_bits) & ((1u << exponent_bits) - 1));
    const int bias = (1 << (exponent_bits - 1)) - 1;
    const bool negative = (bits >> (8 * size - 1)) & 1;
    double v;
    if (exponent == (1 << exponent_bits) - 1)
        v = fraction ? NAN : INFINITY;
    else if (exponent == 0)
        v = std::ldexp(static_cast<double>(fraction), 1 - bias - fraction_bits);
    else
        v = std::ldexp(static_cast<double>(fraction | (uint64_t(1) << fraction_bits)),
                       exponent - bias - fraction_bits);
    return negative ? -v : v;
}

bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

void fail(const char* what, const Format& f, long row, int column, double got, double want) {
    std::fprintf(stderr, "%s: format '%s' itemsize %d, element (%ld, %d): read %.17g, expected %.17g\n", what,
                 f.text, f.itemsize, row, column, got, want);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    const Format& f = formats[in.byte() % (sizeof formats / sizeof formats[0])];
    ElementType type;
    const bool parsed = binding::parse_element_format(f.text, f.itemsize, type);
    if (parsed != f.valid)
        fail(parsed ? "accepted a format it cannot read" : "refused a plain format", f, 0, 0, 0, 0);
    if (!parsed) return 0;
    if (type.kind != f.kind || type.size != f.itemsize || type.swapped != f.big)
        fail("wrong element type", f, 0, 0, 0, 0);

    // The layout: rows, strides in bytes (negative ones included) and the position of
    // element (0, 0) inside a block of the input's bytes.
    const long rows = in.byte() % 24;
    const long row_stride = static_cast<long>(in.signed_byte()) * (in.byte() % 2 ? f.itemsize : 1);
    const long column_stride = static_cast<long>(in.signed_byte());
    const long block = 1 + in.byte() * 4;
    const long start = in.byte() * 2 % block;
    std::vector<unsigned char> bytes(static_cast<size_t>(block));
    for (unsigned char& b : bytes) b = in.byte();
    for (long r = 0; r < rows; ++r)
        for (int c = 0; c < 2; ++c) {
            const long at = start + r * row_stride + c * column_stride;
            if (at < 0 || at + f.itemsize > block) return 0;  // no exporter gives such a view
        }

    // The same element type read from a numpy descriptor's type number must be the one
    // its buffer format gives.
    const int type_num = in.byte() % 32 - 2;
    const char orders[] = {'=', '|', '<', '>', 'x'};
    const char order = orders[in.byte() % 5];
    ElementType from_descr;
    if (binding::numpy_element_type(type_num, order, from_descr)) {
        static const char codes[] = "?bBhHiIlLqQfd";
        const char code = type_num == 23 ? 'e' : type_num >= 0 && type_num <= 12 ? codes[type_num] : 'x';
        if (code == 'x' || order == 'x') fail("accepted a descriptor it cannot read", f, type_num, 0, 0, 0);
        const char text[3] = {order == '|' ? '=' : order, code, '\0'};
        ElementType from_format;
        const int sizes[] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 8, 8, 4, 8};
        const int size = type_num == 23 ? 2 : sizes[type_num];
        if (!binding::parse_element_format(text, size, from_format) || from_format.kind != from_descr.kind ||
            from_format.size != from_descr.size || (size > 1 && from_format.swapped != from_descr.swapped))
            fail("descriptor read unlike its format", f, type_num, 0, 0, 0);
    } else if (order != 'x' && ((type_num >= 0 && type_num <= 12) || type_num == 23)) {
        fail("refused a plain descriptor", f, type_num, 0, 0, 0);
    }

    binding::CoordinateMatrix matrix;
    matrix.data = bytes.data() + start;
    matrix.rows = rows;
    matrix.row_stride = row_stride;
    matrix.column_stride = column_stride;
    matrix.type = type;
    for (long r = 0; r < rows; ++r)
        for (int c = 0; c < 2; ++c) {
            const double got = matrix.at(r, c);
            const double want = reference_value(bytes.data() + start + r * row_stride + c * column_stride, f);
            if (!same(got, want)) fail("wrong value", f, r, c, got, want);
        }
    // Blocks of rows read at once give the same values, each row x then y.
    if (rows > 0) {
        const long first = in.byte() % rows;
        const long count = 1 + in.byte() % (rows - first);
        std::vector<double> xy(static_cast<size_t>(2 * count));
        matrix.read_rows(first, count, xy.data());
        for (long k = 0; k < count; ++k)
            for (int c = 0; c < 2; ++c)
                if (!same(xy[static_cast<size_t>(2 * k + c)], matrix.at(first + k, c)))
                    fail("wrong value in a block", f, first + k, c, xy[static_cast<size_t>(2 * k + c)],
                         matrix.at(first + k, c));
        // clipper scales such a block as a whole when every product lies below 2^43 in
        // magnitude, and must then give the coordinate-at-a-time rule's integers.
        double scaling = 0.0;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= uint64_t(in.byte()) << (8 * i);
        std::memcpy(&scaling, &bits, sizeof scaling);
        if (!std::isfinite(scaling) || scaling == 0.0) scaling = 1000.0;
        std::vector<ClipperLib::IntPoint> points(static_cast<size_t>(count));
        const bool accepted = clipper_module::scale_block(reinterpret_cast<const unsigned char*>(xy.data()),
                                                          static_cast<size_t>(count), scaling, points.data());
        bool inside = true;
        for (double v : xy) inside &= std::fabs(v * scaling) < 0x1p43;
        if (accepted != inside) fail("block scaling accepted wrongly", f, first, 0, scaling, inside);
        for (long k = 0; accepted && k < count; ++k) {
            const ClipperLib::IntPoint& p = points[static_cast<size_t>(k)];
            for (int c = 0; c < 2; ++c) {
                const double v = xy[static_cast<size_t>(2 * k + c)] * scaling;
                const ClipperLib::cInt got = c == 0 ? p.X : p.Y;
                if (got != clipper_module::scaled_coordinate(v))
                    fail("wrong scaled value in a block", f, first + k, c, double(got), v);
            }
        }
        std::vector<ClipperLib::IntPoint> small_points(static_cast<size_t>(count));
        int orientation = 0;
        const bool small = clipper_module::scale_small_block(
            reinterpret_cast<const unsigned char*>(xy.data()), static_cast<size_t>(count), scaling,
            small_points.data(), orientation);
        bool all_small = true;
        for (double v : xy) all_small &= std::fabs(v * scaling) < 0x1p30 - 1.0;
        if (small != all_small) fail("small block accepted wrongly", f, first, 0, scaling, all_small);
        if (small) {
            clipper_module::FanSum exact;
            for (long k = 0; k < count; ++k) {
                const ClipperLib::IntPoint& p = small_points[static_cast<size_t>(k)];
                if (p.X != points[static_cast<size_t>(k)].X || p.Y != points[static_cast<size_t>(k)].Y)
                    fail("wrong scaled value in a small block", f, first + k, 0, double(p.X), double(p.Y));
                if (k >= 2) exact.add(small_points[0], small_points[static_cast<size_t>(k - 1)], p);
            }
            if (orientation != 0 && orientation != exact.sign())
                fail("wrong orientation of a small block", f, first, 0, double(orientation),
                     double(exact.sign()));
        }
    }
    return 0;
}
