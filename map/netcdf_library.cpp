/*
 * Fills a table of netCDF function pointers by looking each one up under its exported name. The
 * coastline reader gets the shared table through netcdf_library, which hands the fixed library
 * name to load_netcdf_api; that function does the lookup for whatever name it is given.
 */
#include "map/netcdf_library.h"

#include "common/loaded_library.h"

namespace marlune {

bool load_netcdf_api(const char* soname, netcdf_api& api, std::string& failure) {
    // A pointer added to netcdf_api needs its entry here too, since only the listed ones are
    // looked up.
    return load_library(
        "netCDF", soname,
        {function_named("nc_open", api.open), function_named("nc_close", api.close),
         function_named("nc_strerror", api.strerror), function_named("nc_inq_dimid", api.inq_dimid),
         function_named("nc_inq_dimlen", api.inq_dimlen),
         function_named("nc_inq_varid", api.inq_varid),
         function_named("nc_inq_vartype", api.inq_vartype),
         function_named("nc_inq_varndims", api.inq_varndims),
         function_named("nc_inq_vardimid", api.inq_vardimid),
         function_named("nc_get_var_int", api.get_var_int),
         function_named("nc_get_vara_int", api.get_vara_int),
         function_named("nc_get_vara_short", api.get_vara_short)},
        failure);
}

const netcdf_api* netcdf_library(std::string& failure) {
    return load_once<netcdf_api>(
        [](netcdf_api& api, std::string& why) {
            return load_netcdf_api(k_netcdf_library, api, why);
        },
        failure);
}

}  // namespace marlune
