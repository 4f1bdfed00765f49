// A growing list of edge addresses, for the lists of marked edges that a sweep
// fills: a sweep that cuts millions of pieces marks every one. A std::vector
// grows by copying into a new block and leaves behind the old one, so the list
// touches about twice the memory that it ends up holding, fresh pages that the
// system must clear. This list grows with realloc, which moves a large block by
// remapping its pages instead of copying them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace polyweave {

struct Edge;

class MarkedEdges {
public:
    MarkedEdges() = default;
    MarkedEdges(const MarkedEdges&) = delete;
    MarkedEdges& operator=(const MarkedEdges&) = delete;
    ~MarkedEdges() { std::free(data_); }

    void push_back(Edge* e) {
        if (given_up_) return;
        if (size_ == capacity_) grow();
        data_[size_++] = e;
    }
    // Empty until the next clear, whatever is pushed: for a list that it is known
    // no reader will ask for, which is then not worth its memory.
    void give_up() {
        given_up_ = true;
        size_ = 0;
    }
    bool given_up() const { return given_up_; }
    void clear() {  // keeps the block for the next sweep
        size_ = 0;
        given_up_ = false;
    }
    void swap(MarkedEdges& other) {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(given_up_, other.given_up_);
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Edge* operator[](size_t i) const { return data_[i]; }
    Edge* const* begin() const { return data_; }
    Edge* const* end() const { return data_ + size_; }

private:
    void grow() {
        const size_t capacity = capacity_ == 0 ? 64 : 2 * capacity_;
        if (capacity > static_cast<size_t>(-1) / sizeof(Edge*)) throw std::bad_alloc();
        void* grown = std::realloc(data_, capacity * sizeof(Edge*));
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<Edge**>(grown);
        capacity_ = capacity;
    }

    Edge** data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool given_up_ = false;
};

}  // namespace polyweave
