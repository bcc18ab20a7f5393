// The exports walk the position index of the program's open tables; table_cursor_keeper puts that
// index's cursor back where it stood, so that the lists and the record shown are as they were.
// It takes the index's one mark (store/store.h: cur_mark, cur_back) for its lifetime.
#pragma once

#include "tables/table_code.h"

namespace marlune {

struct index_handle;

class table_cursor_keeper {
  public:
    explicit table_cursor_keeper(table_code code);  // a base table code
    table_cursor_keeper(const table_cursor_keeper&) = delete;
    table_cursor_keeper& operator=(const table_cursor_keeper&) = delete;
    ~table_cursor_keeper();

  private:
    table_code code_;
    index_handle* index_ = nullptr;
};

}  // namespace marlune
