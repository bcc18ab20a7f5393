// libFuzzer target: arbitrary bytes read as an import reads a GPX, KML or CSV file, a piece at a
// time (the first byte chooses the format, the table's kind and --strict). A reader takes the
// file or refuses it with a message; it never crashes, hangs or hands on a record of the wrong
// shape.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tables/tables.h"
#include "tools/interchange.h"
#include "tools/value_changes.h"

using namespace marlune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const interchange_format formats[] = {interchange_format::gpx, interchange_format::kml,
                                          interchange_format::csv};
    const record_layout layout = layout_for((data[0] >> 3) & 1 ? code_site : code_harbour);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    value_changes changes((data[0] >> 2) & 1);
    std::string message;
    const bool read = read_records(
        in, formats[data[0] % 3], layout,
        [&](stored_record& r) {
            if (r.size() != static_cast<size_t>(layout.fields) ||
                r[static_cast<size_t>(layout.name)].empty())
                std::abort();
            return true;
        },
        &changes, &message);
    if (!read && message.empty()) std::abort();  // a refusal always says why
    return 0;
}
