// The coordinates of a polygon held in an array's own memory: rows of vertices, the
// first two columns x and y, any numeric element type, any strides. Knows nothing of
// Python, so that the fuzzer can drive it over raw bytes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace binding {

enum class ElementKind : uint8_t { floating, signed_integer, unsigned_integer, boolean };

// Three bytes, so that it is copied as one small value: a copy assembled from wider
// pieces is read back at a cost on every small polygon.
struct ElementType {
    ElementKind kind = ElementKind::floating;
    uint8_t size = 8;  // bytes
    bool swapped = false;  // stored in the other byte order than this machine's
};

// The element type a buffer format describes (the struct module's syntax: an optional
// byte-order mark, then one type code), with `itemsize` as the exporter gives it. False
// for every format that is not one plain number (objects, complex numbers, long double,
// records, several items): such arrays are read through their items instead.
inline bool parse_element_format(const char* format, std::ptrdiff_t itemsize, ElementType& out) {
    const char* f = format ? format : "B";  // no format means unsigned bytes
    bool big = false;
    bool native_order = true;
    switch (*f) {
        case '@':
        case '=': ++f; break;
        case '<':
            native_order = false;
            big = false;
            ++f;
            break;
        case '>':
        case '!':
            native_order = false;
            big = true;
            ++f;
            break;
        default: break;
    }
    if (f[0] == '\0' || f[1] != '\0') return false;
    ElementType t;
    t.size = static_cast<uint8_t>(itemsize);  // only sizes checked below are accepted
    switch (f[0]) {
        case 'e':
            t.kind = ElementKind::floating;
            if (itemsize != 2) return false;
            break;
        case 'f':
            t.kind = ElementKind::floating;
            if (itemsize != 4) return false;
            break;
        case 'd':
            t.kind = ElementKind::floating;
            if (itemsize != 8) return false;
            break;
        case 'b':
        case 'h':
        case 'i':
        case 'l':
        case 'q':
        case 'n': t.kind = ElementKind::signed_integer; break;
        case 'B':
        case 'H':
        case 'I':
        case 'L':
        case 'Q':
        case 'N': t.kind = ElementKind::unsigned_integer; break;
        case '?':
            t.kind = ElementKind::boolean;
            if (itemsize != 1) return false;
            break;
        default: return false;
    }
    if (t.kind == ElementKind::signed_integer || t.kind == ElementKind::unsigned_integer)
        if (itemsize != 1 && itemsize != 2 && itemsize != 4 && itemsize != 8) return false;
    const uint16_t probe = 1;
    unsigned char first_byte;
    std::memcpy(&first_byte, &probe, 1);
    const bool machine_big = first_byte == 0;
    t.swapped = !native_order && big != machine_big;
    out = t;
    return true;
}

// The value of an IEEE half-precision number; exact, as every half is a double.
inline double half_to_double(uint16_t h) {
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    double v;
    if (exponent == 0)
        v = std::ldexp(static_cast<double>(mantissa), -24);
    else if (exponent == 31)
        v = mantissa ? std::nan("") : HUGE_VAL;
    else
        v = std::ldexp(static_cast<double>(mantissa + 1024), exponent - 25);
    return (h & 0x8000) ? -v : v;
}

template <typename T>
inline T load(const unsigned char* at, bool swapped) {
    T v;
    if (!swapped) {
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    unsigned char b[sizeof v];
    for (size_t i = 0; i < sizeof v; ++i) b[i] = at[sizeof v - 1 - i];
    std::memcpy(&v, b, sizeof v);
    return v;
}

// One element as the double its own float conversion gives: integers rounded to the
// nearest double (as a C conversion does), floats widened exactly.
inline double decode_element(const unsigned char* at, ElementType t) {
    const bool s = t.swapped;
    switch (t.kind) {
        case ElementKind::floating:
            if (t.size == 8) return load<double>(at, s);
            if (t.size == 4) return load<float>(at, s);
            return half_to_double(load<uint16_t>(at, s));
        case ElementKind::signed_integer:
            switch (t.size) {
                case 1: return static_cast<double>(load<int8_t>(at, s));
                case 2: return static_cast<double>(load<int16_t>(at, s));
                case 4: return static_cast<double>(load<int32_t>(at, s));
                default: return static_cast<double>(load<int64_t>(at, s));
            }
        case ElementKind::unsigned_integer:
            switch (t.size) {
                case 1: return static_cast<double>(load<uint8_t>(at, s));
                case 2: return static_cast<double>(load<uint16_t>(at, s));
                case 4: return static_cast<double>(load<uint32_t>(at, s));
                default: return static_cast<double>(load<uint64_t>(at, s));
            }
        case ElementKind::boolean: return at[0] != 0 ? 1.0 : 0.0;
    }
    return 0.0;
}

// Rows of at least two columns: row j, column 0 is x and column 1 is y of vertex j.
struct CoordinateMatrix {
    const unsigned char* data = nullptr;  // element (0, 0)
    std::ptrdiff_t rows = 0;
    std::ptrdiff_t row_stride = 0;  // bytes, may be negative
    std::ptrdiff_t column_stride = 0;
    ElementType type;

    double at(std::ptrdiff_t row, int column) const {
        return decode_element(data + row * row_stride + column * column_stride, type);
    }

    // Are the rows packed native doubles, x, y, x, y, ..., as a C-ordered float64 (n, 2)
    // array holds them? Such rows are read where they lie (packed_rows).
    bool packed_doubles() const {
        return type.kind == ElementKind::floating && type.size == 8 && !type.swapped && column_stride == 8 &&
               row_stride == 16;
    }

    // x and y of rows [first, first + count) into xy[0 .. 2 * count), in that order. Native
    // doubles, the common case, are copied without the element dispatch, and packed
    // (n, 2) rows in one block.
    void read_rows(std::ptrdiff_t first, std::ptrdiff_t count, double* xy) const {
        const unsigned char* row = data + first * row_stride;
        if (type.kind == ElementKind::floating && type.size == 8 && !type.swapped) {
            if (packed_doubles()) {
                std::memcpy(xy, row, static_cast<size_t>(count) * 16);
                return;
            }
            for (std::ptrdiff_t k = 0; k < count; ++k, row += row_stride) {
                std::memcpy(&xy[2 * k], row, 8);
                std::memcpy(&xy[2 * k + 1], row + column_stride, 8);
            }
            return;
        }
        for (std::ptrdiff_t k = 0; k < count; ++k, row += row_stride) {
            xy[2 * k] = decode_element(row, type);
            xy[2 * k + 1] = decode_element(row + column_stride, type);
        }
    }
};

// The element type of a numpy array from its descriptor's type number and byte-order
// character, for the plain numbers only (the type numbers are numpy's fixed ones, each
// the C type of its name, and have not changed since numpy 1.0). False for everything
// else, which is then read through the buffer protocol or the items.
inline bool numpy_element_type(int type_num, char byteorder, ElementType& out) {
    ElementType t;
    switch (type_num) {
        case 0: t = {ElementKind::boolean, 1, false}; break;  // bool
        case 1: t = {ElementKind::signed_integer, 1, false}; break;  // byte
        case 2: t = {ElementKind::unsigned_integer, 1, false}; break;  // ubyte
        case 3: t = {ElementKind::signed_integer, sizeof(short), false}; break;  // short
        case 4: t = {ElementKind::unsigned_integer, sizeof(short), false}; break;
        case 5: t = {ElementKind::signed_integer, sizeof(int), false}; break;  // int
        case 6: t = {ElementKind::unsigned_integer, sizeof(int), false}; break;
        case 7: t = {ElementKind::signed_integer, sizeof(long), false}; break;  // long
        case 8: t = {ElementKind::unsigned_integer, sizeof(long), false}; break;
        case 9: t = {ElementKind::signed_integer, sizeof(long long), false}; break;  // long long
        case 10: t = {ElementKind::unsigned_integer, sizeof(long long), false}; break;
        case 11: t = {ElementKind::floating, 4, false}; break;  // float
        case 12: t = {ElementKind::floating, 8, false}; break;  // double
        case 23: t = {ElementKind::floating, 2, false}; break;  // half
        default: return false;
    }
    const uint16_t probe = 1;
    unsigned char first_byte;
    std::memcpy(&first_byte, &probe, 1);
    const char other_order = first_byte == 0 ? '<' : '>';
    const char this_order = first_byte == 0 ? '>' : '<';
    // '=' is this machine's order and '|' an element of one byte.
    if (byteorder == other_order)
        t.swapped = t.size > 1;
    else if (byteorder != '=' && byteorder != '|' && byteorder != this_order)
        return false;
    out = t;
    return true;
}

}  // namespace binding
