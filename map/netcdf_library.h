// The netCDF library, loaded when the first coastline file is opened rather than when the
// program starts: it needs HDF5, curl and with them some thirty further libraries (TLS,
// Kerberos, LDAP, SSH) that only reading the coastlines uses. The functions the coastline reader
// calls are looked up by name; the types and constants are the installed headers'.
#pragma once

#include <netcdf.h>

#include <string>

namespace marlune {

struct netcdf_api {
    decltype(&::nc_open) open;
    decltype(&::nc_close) close;
    decltype(&::nc_strerror) strerror;
    decltype(&::nc_inq_dimid) inq_dimid;
    decltype(&::nc_inq_dimlen) inq_dimlen;
    decltype(&::nc_inq_varid) inq_varid;
    decltype(&::nc_inq_vartype) inq_vartype;
    decltype(&::nc_inq_varndims) inq_varndims;
    decltype(&::nc_inq_vardimid) inq_vardimid;
    decltype(&::nc_get_var_int) get_var_int;
    decltype(&::nc_get_vara_int) get_vara_int;
    decltype(&::nc_get_vara_short) get_vara_short;
};

// The name the library is loaded by: its ABI, not the development link.
inline constexpr char k_netcdf_library[] = "libnetcdf.so.19";

// netCDF's functions, loaded on the first call that succeeds; null when the library or one of
// its functions is missing, with the reason (UTF-8, naming the library) in failure.
const netcdf_api* netcdf_library(std::string& failure);

// Loads the library named soname into api; false with the reason in failure. netcdf_library uses
// it with k_netcdf_library; tests give names that are missing or wrong.
bool load_netcdf_api(const char* soname, netcdf_api& api, std::string& failure);

}  // namespace marlune
