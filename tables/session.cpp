#include "tables/session.h"

namespace marlune {

namespace {

// The installed session; null while the table layer's own is in use.
table_session* g_installed = nullptr;

table_session& own_session() {
    // Made at the first use and kept for the run: the record buffers are
    // reserved once, as the program has always had them.
    static table_session* const own = new table_session;
    return *own;
}

}  // namespace

table_session& table_session_in_use() {
    return g_installed ? *g_installed : own_session();
}

table_session_scope::table_session_scope(table_session& session) : previous_(g_installed) {
    g_installed = &session;
}

table_session_scope::~table_session_scope() {
    g_installed = previous_;
}

harbour_buffer& harbour_record() {
    return table_session_in_use().harbour_record;
}
site_buffer& site_record() {
    return table_session_in_use().site_record;
}
harbour_buffer& info_record() {
    return table_session_in_use().info_record;
}
char* raw_record_buffer() {
    return table_session_in_use().raw_record_buffer;
}
char** harbour_values() {
    return table_session_in_use().harbour_values;
}
char** site_values() {
    return table_session_in_use().site_values;
}
table_layer_state& table_layer() {
    return table_session_in_use().layer;
}
list_state& harbour_list() {
    return table_session_in_use().harbour_list;
}
list_state& site_list() {
    return table_session_in_use().site_list;
}

}  // namespace marlune
