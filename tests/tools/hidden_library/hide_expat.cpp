// An audit module of the dynamic loader (LD_AUDIT) that passes over every file whose name holds
// "libexpat": a program run with it meets a machine without the library, and dlopen says so as it
// would there.
#include <link.h>

#include <cstdint>
#include <cstring>

extern "C" unsigned int la_version(unsigned int) {
    return LAV_CURRENT;
}

extern "C" char* la_objsearch(const char* name, uintptr_t*, unsigned int) {
    return std::strstr(name, "libexpat") ? nullptr : const_cast<char*>(name);
}
