// Shared libraries that one feature alone needs (printing to CUPS, the PDF printouts, the
// coastline map, transliteration), loaded when that feature is first used rather than when the
// program starts: together they pull in some fifty further libraries, and the dynamic loader
// would make every start, `marlune --version` included, pay for them.
//
// A module keeps a struct of function pointers with the types of the library's own headers
// (decltype of the function), lists each by its name, and loads them with load_library; a
// missing library or function gives a reason that names both. A library loaded stays loaded for
// the run, recorded in the process's loaded_libraries. RTLD_LOCAL: nothing else in the program
// resolves against its symbols.
//
// Header only, so that every folder may use it; single-threaded.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <initializer_list>
#include <new>
#include <string>
#include <type_traits>

namespace marlune {

// One function to look up: its name and the pointer its address goes to.
struct library_function {
    const char* name;
    void* slot;
    void (*store)(void* slot, void* address);
};

// The entry for the function called name, whose address goes to pointer.
template <typename Pointer>
library_function function_named(const char* name, Pointer& pointer) {
    return {name, &pointer, [](void* slot, void* address) {
                *static_cast<Pointer*>(slot) = reinterpret_cast<Pointer>(address);
            }};
}

// Loads the library by its soname (its ABI, not the development link) and looks up every
// function. False with the reason (UTF-8) in failure: "FEATURE: SONAME kan ikke indlæses (WHY)"
// or "FEATURE: SONAME mangler FUNCTION", and the library let go again.
inline bool load_library(const char* feature, const char* soname,
                         std::initializer_list<library_function> functions, std::string& failure) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        failure =
            std::string(feature).append(": ").append(soname).append(" kan ikke indl\u00e6ses");
        if (why) failure.append(" (").append(why).append(")");
        return false;
    }
    for (const library_function& f : functions) {
        void* address = dlsym(handle, f.name);
        if (!address) {
            failure =
                std::string(feature).append(": ").append(soname).append(" mangler ").append(f.name);
            dlclose(handle);
            return false;
        }
        f.store(f.slot, address);
    }
    return true;
}

// The libraries this process has loaded, each kept by the type of its table of functions.
//
// Nothing here is ever destroyed or let go: the tables are kept in place, and the record is
// trivially destructible and made at compile time, so a table stays good until the process has
// ended, for the destructors of other folders' objects that run at exit too (a coastline file
// closed by its owner's destructor still calls the library).
// REQUIRES: one Api struct per library set, and one load function for it; Api a plain table of
// function pointers (trivially copyable, at most k_table_bytes); at most k_library_sets sets.
class loaded_libraries {
  public:
    static constexpr int k_library_sets = 8;
    static constexpr size_t k_table_bytes = 512;

    // The functions of Api loaded by load on the first call that succeeds; null, with load's
    // reason in failure, while it does not (a library installed meanwhile is found on a later
    // call). A table once loaded keeps its address for the life of this object.
    template <typename Api>
    const Api* load_once(bool (*load)(Api&, std::string&), std::string& failure) {
        static_assert(std::is_trivially_copyable_v<Api> && std::is_trivially_destructible_v<Api>);
        static_assert(sizeof(Api) <= k_table_bytes && alignof(Api) <= alignof(std::max_align_t));
        const void* key = &k_key<Api>;
        for (int i = 0; i < used_; ++i)
            if (sets_[i].key == key)
                return std::launder(reinterpret_cast<const Api*>(sets_[i].table));
        if (used_ == k_library_sets) {
            failure = "for mange biblioteker indl\u00e6st";
            return nullptr;
        }
        Api api{};
        if (!load(api, failure)) return nullptr;
        library_set& set = sets_[used_++];
        set.key = key;
        return new (set.table) Api(api);
    }

  private:
    // One address per Api type, so that no type information is needed to tell them apart.
    template <typename Api>
    static constexpr char k_key = 0;
    struct library_set {
        const void* key = nullptr;
        alignas(std::max_align_t) unsigned char table[k_table_bytes] = {};
    };
    library_set sets_[k_library_sets] = {};
    int used_ = 0;
};

// The libraries of the process. This is state of static storage on purpose: a library loaded
// is the process's, not one screen's or one run of a command's (dlopen hands out one handle per
// process and the program never lets it go), its table is called until the very end of the
// process (above), and the folders that load one lie on both sides of the platform layer: map/
// (netCDF) is below screen/ and cannot reach its platform object, so the record of what is
// loaded lives here, where every folder can reach it. Made at compile time: no order of
// initialisation to mind.
constinit inline loaded_libraries g_loaded_libraries;

// The functions of Api from the process's libraries (loaded_libraries::load_once).
template <typename Api>
const Api* load_once(bool (*load)(Api&, std::string&), std::string& failure) {
    return g_loaded_libraries.load_once(load, failure);
}

}  // namespace marlune
