/*
 * Picks a Danish message for a failed or doubtful table operation and hands it to the UI hook.
 * failure_text asks the store's status first and only then file_last_error, so both must stem from
 * the same action. Warnings take their own path through store_take_warning, and both kinds go out
 * through show_table_message.
 */
#include "tables/failures.h"

#include <cerrno>

#include "common/regular_file.h"
#include "store/file_io.h"
#include "store/store.h"
#include "tables/ui_hooks.h"

namespace marlune {

namespace {

// Cuts at the last slash of either kind, so "data/NAVNE" gives "NAVNE"; a name without one comes
// back whole.
std::string base_of(const std::string& name) {
    size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::string failure_text(const std::string& table_name, store_status status) {
    std::string table = base_of(table_name);
    if (status.error() == store_err_already_open) return table + " bruges af et andet program";
    if (status.error() == store_err_journal) {
        // A hex escape takes in every hex digit after it. The n here ends it, but a digit or a
        // letter from a to f would need the literal split in two.
        return table + ": en afbrudt \x91ndring kan ikke rulles tilbage";
    }
    switch (file_last_error()) {
        case ENOSPC:
        case EDQUOT:
            return "Ikke plads p\x86 disk";
        case EROFS:
        case EACCES:
        case EPERM:
            return table + " er skrivebeskyttet";
        case k_not_regular_file:
            return table + " er ikke en almindelig fil";
        case 0:
        case ENOENT:
            // No call of the system failed but looking for a file that is
            // not there: the files' bytes were wrong.
            return table + " er beskadiget";
        default:
            return table + " kan ikke l\x91ses eller skrives";
    }
}

void show_failure(const std::string& table_name, store_status status) {
    show_table_message(failure_text(table_name, status));
}

void show_store_warning(const std::string& table_name) {
    std::string table = base_of(table_name);
    const store_warning warning = store_take_warning();
    switch (warning.code) {
        case store_warn_unsynced:
            show_table_message(
                "Gemt, men disken meldte fejl bagefter: kan g\x86 tabt ved str\x9bmsvigt");
            break;
        case store_warn_journal_set_aside:
            show_table_message(table + ": fremmed journal lagt til side som " + table + ".JNL.BAD");
            break;
        case store_warn_swap_set_aside:
            show_table_message(table + ": fremmed fil lagt til side som " + table + ".SWP.BAD");
            break;
        // Codes without a case above show nothing, so a new warning needs its own text here.
        default:
            break;
    }
}

void show_table_message(const std::string& text) {
    ui_show_message(text.c_str());
}

}  // namespace marlune
