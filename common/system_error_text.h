// The reason of a failed system call in Danish (UTF-8), for the messages that show the user why a
// file, a device or a printer queue could not be used. The common reasons have their own words;
// any other is "systemfejl N" with its number, so a message never falls back to English.
#pragma once

#include <cerrno>
#include <string>

namespace marlune {

inline std::string danish_error_text(int error) {
    switch (error) {
        case ENOENT:
            return "findes ikke";
        case EACCES:
        case EPERM:
            return "adgang nægtet";
        case EROFS:
            return "skrivebeskyttet";
        case ENOSPC:
        case EDQUOT:
            return "ikke plads på disk";
        case EISDIR:
            return "er en mappe";
        case ENOTDIR:
            return "en del af stien er ikke en mappe";
        case EIO:
            return "I/O fejl";
        case EPIPE:
            return "modtageren stoppede";
        case EBUSY:
            return "er i brug";
        case ENXIO:
        case ENODEV:
            return "enheden findes ikke";
        case ECONNREFUSED:
            return "forbindelsen blev afvist";
        case ETIMEDOUT:
            return "tiden løb ud";
        default:
            return "systemfejl " + std::to_string(error);
    }
}

}  // namespace marlune
