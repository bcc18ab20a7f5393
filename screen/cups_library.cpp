#include "screen/cups_library.h"

#include <dlfcn.h>

namespace {

// False with the function's name in missing when the library lacks it.
template <typename F>
bool find_function(void* handle, const char* name, F* function, std::string& missing) {
    void* found = dlsym(handle, name);
    if (!found) {
        missing = name;
        return false;
    }
    *function = reinterpret_cast<F>(found);
    return true;
}

}  // namespace

bool load_cups_api(const char* soname, cups_api& api, std::string& failure) {
    // RTLD_LOCAL: nothing else in the program resolves against the library's symbols.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        failure = std::string("CUPS: ") + soname + " kan ikke indl\u00e6ses" +
                  (why ? std::string(" (") + why + ")" : std::string());
        return false;
    }
    std::string missing;
    bool ok = find_function(handle, "cupsServer", &api.server, missing) &&
              find_function(handle, "ippPort", &api.port, missing) &&
              find_function(handle, "cupsEncryption", &api.encryption, missing) &&
              find_function(handle, "httpConnect2", &api.connect, missing) &&
              find_function(handle, "httpClose", &api.close, missing) &&
              find_function(handle, "cupsGetNamedDest", &api.get_named_dest, missing) &&
              find_function(handle, "cupsFreeDests", &api.free_dests, missing) &&
              find_function(handle, "cupsGetOption", &api.get_option, missing) &&
              find_function(handle, "cupsAddOption", &api.add_option, missing) &&
              find_function(handle, "cupsFreeOptions", &api.free_options, missing) &&
              find_function(handle, "cupsCreateJob", &api.create_job, missing) &&
              find_function(handle, "cupsStartDocument", &api.start_document, missing) &&
              find_function(handle, "cupsWriteRequestData", &api.write_request_data, missing) &&
              find_function(handle, "cupsFinishDocument", &api.finish_document, missing) &&
              find_function(handle, "cupsCancelJob2", &api.cancel_job, missing) &&
              find_function(handle, "cupsLastErrorString", &api.last_error_string, missing);
    if (!ok) {
        failure = std::string("CUPS: ") + soname + " mangler " + missing;
        dlclose(handle);
    }
    return ok;
}

const cups_api* cups_library(std::string& failure) {
    static cups_api api;
    static bool loaded = false;
    if (!loaded) loaded = load_cups_api(k_cups_library, api, failure);
    return loaded ? &api : nullptr;
}
