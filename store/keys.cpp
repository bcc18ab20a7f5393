/*
 * Builds and takes apart the byte-string keys of the index file and compares names without regard
 * to A to Z case. The free-space builders and parsers mirror each other: a kind byte, then a
 * big-endian number.
 */
#include "store/keys.h"

namespace marlune {

namespace store_detail {

namespace {

uint8_t fold(uint8_t c) {
    return (c >= 0x41 && c <= 0x5A) ? static_cast<uint8_t>(c + 0x20) : c;
}

const uint8_t* bytes_of(const std::string& key) {
    return reinterpret_cast<const uint8_t*>(key.data());
}

}  // namespace

std::string free_position_key(int32_t position) {
    uint8_t key[5] = {k_free_position_kind};
    store_format::put_u32_be(key + 1, static_cast<uint32_t>(position));
    // The explicit length matters, as the number may hold zero bytes.
    return std::string(reinterpret_cast<const char*>(key), sizeof key);
}

std::string free_size_key(int32_t size) {
    uint8_t key[3] = {k_free_size_kind};
    // Sizes must fit 16 bits: 300 gives 01 2C, but 65537 would give the key of 1.
    store_format::put_u16_be(key + 1, static_cast<uint16_t>(size));
    return std::string(reinterpret_cast<const char*>(key), sizeof key);
}

bool parse_free_position_key(const std::string& key, int32_t* position) {
    // The length is tested first, so key[0] exists; on false, *position stays untouched.
    if (key.size() != 5 || static_cast<uint8_t>(key[0]) != k_free_position_kind) return false;
    uint32_t p = 0;
    for (int i = 1; i < 5; ++i)
        p = (p << 8) | static_cast<uint8_t>(key[i]);
    *position = static_cast<int32_t>(p);
    return true;
}

bool parse_free_size_key(const std::string& key, int32_t* size) {
    if (key.size() != 3 || static_cast<uint8_t>(key[0]) != k_free_size_kind) return false;
    *size = store_format::get_u16_be(bytes_of(key) + 1);
    return true;
}

std::string definition_key(const std::string& name, const char* const* field_names) {
    std::string key(1, static_cast<char>(k_definition_kind));
    key += name;
    key += '\0';
    // The list must end with a null pointer. The NUL after each name keeps "ab", "c" apart from
    // "a", "bc".
    for (const char* const* f = field_names; *f; ++f) {
        key += *f;
        key += '\0';
    }
    return key;
}

bool equal_folded(const char* a, const char* b) {
    for (;; ++a, ++b) {
        auto x = fold(static_cast<uint8_t>(*a));
        auto y = fold(static_cast<uint8_t>(*b));
        if (x != y) return false;
        // Both bytes are equal here, so one zero ends both texts.
        if (x == 0) return true;
    }
}

}  // namespace store_detail

}  // namespace marlune
