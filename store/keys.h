// Keys of the index file as the store builds them, and the key comparison
// that orders them (letters A to Z fold to a to z, every other byte compares
// as itself, unsigned; a shorter key that is a prefix of a longer one is the
// smaller).
//
// Entry kinds and their key bytes:
//   index definition   0x00, name, 0x00, each field name + 0x00   value: index number
//   index entry        number byte, each key field value + 0x00    value: record position
//   free by position   0xFE, position as 32-bit big-endian          value: chunk size
//   free by size       0xFF, size as 16-bit big-endian              value: chunk position
#pragma once

#include <cstdint>
#include <string>

#include "store/format.h"
#include "store/keycmp.h"

namespace marlune {

namespace store_detail {

constexpr uint8_t k_definition_kind = store_format::k_kind_definition;
constexpr uint8_t k_free_position_kind = store_format::k_kind_free_by_position;
constexpr uint8_t k_free_size_kind = store_format::k_kind_free_by_size;

// key_compare (store/keycmp.h) for keys held in strings.
inline int key_compare(const std::string& a, const std::string& b) {
    return key_compare(reinterpret_cast<const uint8_t*>(a.data()), static_cast<int>(a.size()),
                       reinterpret_cast<const uint8_t*>(b.data()), static_cast<int>(b.size()));
}

std::string free_position_key(int32_t position);
std::string free_size_key(int32_t size);

// Reads the number from a free-space key (false when the key is not of that
// kind or has the wrong length).
bool parse_free_position_key(const std::string& key, int32_t* position);
bool parse_free_size_key(const std::string& key, int32_t* size);

// The definition key of an index: 0x00, name, 0x00, each field + 0x00.
std::string definition_key(const std::string& name, const char* const* field_names);

// Equal texts without regard to the case of A to Z.
bool equal_folded(const char* a, const char* b);

}  // namespace store_detail

}  // namespace marlune
