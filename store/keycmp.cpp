#include "store/keycmp.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace marlune {

namespace store_detail {

namespace {

constexpr std::array<uint8_t, 256> make_fold_table() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<size_t>(c)] = static_cast<uint8_t>((c >= 0x41 && c <= 0x5A) ? c + 0x20 : c);
    return t;
}

}  // namespace

constinit const std::array<uint8_t, 256> k_key_fold = make_fold_table();

int key_compare(const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
    int n = a_length < b_length ? a_length : b_length;
    int i = 0;
    // Neighbouring keys share long prefixes: equal bytes are passed over
    // eight at a time (equal bytes fold equal).
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y) break;
    }
    for (; i < n; ++i) {
        // Equal bytes fold equal; only a differing pair needs the table.
        if (a[i] == b[i]) continue;
        int d = k_key_fold[a[i]] - k_key_fold[b[i]];
        if (d != 0) return d;
    }
    return (a_length > b_length) - (a_length < b_length);
}

int entry_compare(const uint8_t* a, int a_length, int32_t a_value, const uint8_t* b, int b_length,
                  int32_t b_value) {
    int c = key_compare(a, a_length, b, b_length);
    if (c != 0) return c;
    return (a_value > b_value) - (a_value < b_value);
}

bool node_search(const node_view& node, const uint8_t* key, int key_length, int32_t value,
                 node_search_result* out) {
    *out = node_search_result{};
    int n = node.count();
    if (n < 1) return true;
    int lo = 0;
    int hi = n - 1;
    int mid = 0;
    int cmp = 1;
    key_ref k;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        if (!node.key(mid, &k)) return false;
        cmp = entry_compare(key, key_length, value, k.bytes, k.length, node.value(mid));
        if (cmp == 0) {
            out->found = true;
            out->index = mid;
            out->last_cmp = 0;
            return true;
        }
        if (cmp < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    // The search ends where the entry belongs: every slot before lo is
    // smaller. The slot at lo must be greater; in a node whose slots are out of
    // order it may not be, and the node is refused.
    out->index = lo;
    out->last_cmp = 1;
    if (lo < n) {
        if (!node.key(lo, &k)) return false;
        if (entry_compare(key, key_length, value, k.bytes, k.length, node.value(lo)) >= 0) {
            return false;
        }
        out->last_cmp = -1;
    }
    return true;
}

}  // namespace store_detail

}  // namespace marlune
