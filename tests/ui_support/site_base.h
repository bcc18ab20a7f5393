// Test support for the transfers: a site database made in one step, with the indexes the program
// gives its site databases.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store.h"
#include "tables/tables.h"

namespace marlune {

// Makes the base (a table name or path) holding the sites, with navn and position.
inline void make_site_base(const std::string& base, const std::vector<site_buffer>& sites) {
    store_handle* store = store_create(base, 0, site_field_names);
    ASSERT_NE(store, nullptr);
    for (const site_buffer& s : sites)
        ASSERT_EQ(add_site_values(store, s), store_outcome::done);
    const char* name_field[] = {"objekt_navn", nullptr};
    const char* latitude_field[] = {"posi1", nullptr};
    ASSERT_EQ(index_define(store, "navn", name_field), store_outcome::done);
    ASSERT_EQ(index_define(store, "position", latitude_field), store_outcome::done);
    ASSERT_EQ(store_close(store), store_outcome::done);
}

}  // namespace marlune
