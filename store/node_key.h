// The bytes of one key of a decoded node entry.
//
// Keys of index entries are short (an index number byte and a few field
// values), so a key of up to k_inline bytes is held inside the object and
// decoding a node allocates nothing per entry; a longer one (up to the
// longest key a block takes) goes to the heap.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace marlune {

namespace store_detail {

class node_key {
  public:
    static constexpr int k_inline = 32;

    node_key() = default;
    node_key(const node_key& other) { assign(other.data(), other.size()); }
    node_key(node_key&& other) noexcept { take(other); }
    node_key& operator=(const node_key& other) {
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    node_key& operator=(node_key&& other) noexcept {
        if (this != &other) take(other);
        return *this;
    }

    // REQUIRES: length >= 0, and bytes points at length readable bytes (it
    // may be null when length is 0).
    void assign(const uint8_t* bytes, int length) {
        // The bytes may be this key's own: they are copied before the old
        // room is given up.
        if (length <= k_inline) {
            if (length > 0) std::memmove(inline_, bytes, static_cast<size_t>(length));
            release_heap();
        } else if (heap_ && heap_capacity_ >= length) {
            std::memmove(heap_.get(), bytes, static_cast<size_t>(length));
        } else {
            std::unique_ptr<uint8_t[]> room(new uint8_t[static_cast<size_t>(length)]);
            std::memcpy(room.get(), bytes, static_cast<size_t>(length));
            heap_ = std::move(room);
            heap_capacity_ = length;
        }
        length_ = length;
    }

    const uint8_t* data() const { return heap_ ? heap_.get() : inline_; }
    int size() const { return length_; }

  private:
    void release_heap() {
        heap_.reset();
        heap_capacity_ = 0;
    }

    // Leaves other empty.
    void take(node_key& other) {
        if (other.heap_) {
            heap_ = std::move(other.heap_);
            heap_capacity_ = other.heap_capacity_;
        } else {
            release_heap();
            if (other.length_ > 0)
                std::memcpy(inline_, other.inline_, static_cast<size_t>(other.length_));
        }
        length_ = other.length_;
        other.release_heap();
        other.length_ = 0;
    }

    uint8_t inline_[k_inline];
    std::unique_ptr<uint8_t[]> heap_;
    int heap_capacity_ = 0;
    int length_ = 0;
};

}  // namespace store_detail

}  // namespace marlune
