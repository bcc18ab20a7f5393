#include "store/keycmp.h"

#include <gtest/gtest.h>

#include <string>

namespace marlune {

using namespace store_detail;

namespace {

struct cmp_case {
    std::string a;
    std::string b;
    int sign;
};

int sign_of(int v) {
    return (v > 0) - (v < 0);
}

TEST(KeyCompare, Cases) {
    const cmp_case cases[] = {
        {"ABC", "abc", 0},
        {"abc", "abcd", -1},
        {"", "", 0},
        {"", "a", -1},
        {"a", "", 1},
        {"\x92", "z", 1},         // AE after z
        {"\x92xy", "\x91xy", 1},  // AE and ae differ: no folding outside A..Z
        {"Z", "a", 1},            // Z folds to z
        {"[", "a", -1},           // 0x5B stays below a
        {"@", "A", -1},           // 0x40 stays
        {std::string("\xff\x01\x41", 3), std::string("\xff\x01\x5b", 3), 1},  // 0x41 ranks as 0x61
        {std::string("\x00\x01", 2), std::string("\x00", 1), 1},
        {"\x80", "\x7f", 1},  // unsigned bytes
    };
    for (const auto& c : cases) {
        int r =
            key_compare(reinterpret_cast<const uint8_t*>(c.a.data()), static_cast<int>(c.a.size()),
                        reinterpret_cast<const uint8_t*>(c.b.data()), static_cast<int>(c.b.size()));
        EXPECT_EQ(sign_of(r), c.sign) << "a=" << c.a << " b=" << c.b;
        int back =
            key_compare(reinterpret_cast<const uint8_t*>(c.b.data()), static_cast<int>(c.b.size()),
                        reinterpret_cast<const uint8_t*>(c.a.data()), static_cast<int>(c.a.size()));
        EXPECT_EQ(sign_of(back), -c.sign) << "a=" << c.a << " b=" << c.b;
        EXPECT_EQ(
            key_equal(reinterpret_cast<const uint8_t*>(c.a.data()), static_cast<int>(c.a.size()),
                      reinterpret_cast<const uint8_t*>(c.b.data()), static_cast<int>(c.b.size())),
            c.sign == 0)
            << "a=" << c.a << " b=" << c.b;
    }
}

TEST(KeyCompare, EntriesWithEqualKeysOrderBySignedValue) {
    const uint8_t k1[] = {'a', 'b'};
    const uint8_t k2[] = {'A', 'B'};
    EXPECT_LT(entry_compare(k1, 2, -5, k2, 2, 3), 0);
    EXPECT_GT(entry_compare(k1, 2, 7, k2, 2, 3), 0);
    EXPECT_EQ(entry_compare(k1, 2, 7, k2, 2, 7), 0);
    EXPECT_LT(entry_compare(k1, 1, 100, k2, 2, -100), 0);
}

// Every pair of byte values, alone and behind an equal prefix that differs
// only in case: the order is that of the bytes with A..Z taken as a..z.
TEST(KeyCompare, EveryBytePairFoldsOnlyAsciiCapitals) {
    auto folded = [](int c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; };
    for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 256; ++y) {
            const uint8_t a[] = {'k', 'E', 'y', static_cast<uint8_t>(x)};
            const uint8_t b[] = {'K', 'e', 'Y', static_cast<uint8_t>(y)};
            int want = sign_of(folded(x) - folded(y));
            ASSERT_EQ(sign_of(key_compare(a + 3, 1, b + 3, 1)), want) << x << " " << y;
            ASSERT_EQ(sign_of(key_compare(a, 4, b, 4)), want) << x << " " << y;
            ASSERT_EQ(key_equal(a, 4, b, 4), want == 0) << x << " " << y;
        }
    }
}

// Keys up to 40 bytes that agree up to a position (in bytes that differ
// only in case, so the bytes as they stand differ everywhere or nowhere in
// runs of eight) and differ there, against folding byte by byte.
TEST(KeyCompare, LongKeysDecideAtTheFirstFoldedDifference) {
    auto reference = [](const std::string& a, const std::string& b) {
        auto folded = [](char c) {
            auto u = static_cast<unsigned char>(c);
            return (u >= 'A' && u <= 'Z') ? u + 0x20 : u;
        };
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (folded(a[i]) != folded(b[i])) return folded(a[i]) < folded(b[i]) ? -1 : 1;
        }
        return (a.size() > b.size()) - (a.size() < b.size());
    };
    for (int length = 1; length <= 40; ++length) {
        for (int at = 0; at < length; ++at) {
            for (int variant = 0; variant < 4; ++variant) {
                std::string a, b;
                for (int i = 0; i < length; ++i) {
                    char c = static_cast<char>('a' + (i * 7) % 26);
                    a.push_back(c);
                    // Variant 1 writes b in capitals from byte 8 on, variant 2
                    // all of it, variant 3 every other byte.
                    bool upper =
                        (variant == 1 && i >= 8) || variant == 2 || (variant == 3 && i % 2 == 1);
                    b.push_back(upper ? static_cast<char>(c - 0x20) : c);
                }
                std::string equal_b = b;
                b[static_cast<size_t>(at)] = static_cast<char>(at % 2 ? '\x91' : 'Z');
                for (const std::string* other : {&equal_b, &b}) {
                    const auto* pa = reinterpret_cast<const uint8_t*>(a.data());
                    const auto* pb = reinterpret_cast<const uint8_t*>(other->data());
                    int n = static_cast<int>(other->size());
                    int want = reference(a, *other);
                    ASSERT_EQ(sign_of(key_compare(pa, length, pb, n)), want) << a << " " << *other;
                    ASSERT_EQ(sign_of(key_compare(pb, n, pa, length)), -want) << a << " " << *other;
                    ASSERT_EQ(key_equal(pa, length, pb, n), want == 0) << a << " " << *other;
                    // A proper prefix of a key is smaller than the key.
                    ASSERT_LT(key_compare(pb, n - 1, pb, n), 0) << *other;
                }
            }
        }
    }
}

}  // namespace

}  // namespace marlune
