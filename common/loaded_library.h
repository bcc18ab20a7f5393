// Shared libraries that one feature alone needs (printing to CUPS, the PDF printouts, the
// coastline map, transliteration), loaded when that feature is first used rather than when the
// program starts: together they pull in some fifty further libraries, and the dynamic loader
// would make every start, `marlune --version` included, pay for them.
//
// A module keeps a struct of function pointers with the types of the library's own headers
// (decltype of the function), lists each by its name, and loads them with load_library; a
// missing library or function gives a reason that names both. A library loaded stays loaded for
// the run. RTLD_LOCAL: nothing else in the program resolves against its symbols.
//
// Header only, so that every folder may use it; single-threaded.
#pragma once

#include <dlfcn.h>

#include <initializer_list>
#include <string>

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

// The functions of Api loaded by load on the first call that succeeds; null, with load's reason
// in failure, while it does not (a library installed meanwhile is found on a later call). One
// Api struct per library set: the loaded table is kept per type.
template <typename Api>
const Api* load_once(bool (*load)(Api&, std::string&), std::string& failure) {
    static Api api{};
    static bool loaded = false;
    if (!loaded) loaded = load(api, failure);
    return loaded ? &api : nullptr;
}
