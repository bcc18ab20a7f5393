// Coastlines: the binned shoreline files of the GSHHG data set (netCDF), read bin by bin.
//
// The files (binned_GSHHS_R.nc, R one of c crude, l low, i intermediate, h high, f full) cut the
// world into square bins of bin_minutes of arc, numbered row by row from the north: bin b covers
// the latitudes 90 - (b / nx + 1) * size .. 90 - (b / nx) * size and the longitudes east
// (b % nx) * size .. (b % nx + 1) * size (degrees; nx bins in 360 degrees, ny in 180). Each bin
// lists its shore segments (pieces of the shore polygons cut at the bin's edges) from
// Id_of_first_segment_in_a_bin, N_segments_in_a_bin of them; a segment has its points from
// Id_of_first_point_in_a_segment, their number and polygon level packed into
// Embedded_npts_levels_exit_entry_for_a_segment (points = word >> 9, level = (word >> 6) & 7;
// level 1 sea shore, 2 lake shore, 3 island in a lake, 4 pond, 5 and 6 two versions of the
// Antarctic shore: the ice front and the grounding line). A point is two unsigned 16-bit steps of
// size / 65535 from the bin's south-west corner (stored as signed shorts).
//
// What is read: only the bins that an area touches, and of them only their segments and points
// (a bin's points lie together). Level 6 is left out, so that Antarctica has one shore.
//
// Untrusted input: the files come from outside. A file that is not of this layout (a missing
// variable, a dimension that does not match the counts, a bin size that does not divide the
// globe) is refused at open; a bin whose segments or points lie outside the file's arrays, or
// whose segments do not follow one another, is refused at read. Both give a clear error text;
// nothing reads out of bounds and memory is bounded by the file's own dimensions.
//
// The netCDF library is loaded by the first open (map/netcdf_library.h); without it the open
// fails with the library's reason.
#pragma once

#include <string>
#include <vector>

namespace marlune {

struct netcdf_api;

// Degrees: latitude north positive, longitude east in the frame of the area asked for (so a
// map that crosses the 0 meridian gets continuous longitudes).
struct coast_point {
    double lat;
    double lon;
};

struct coast_segment {
    int level = 1;
    std::vector<coast_point> points;
};

// An area in degrees: south < north within -90 .. 90; west < east, any longitudes (west may be
// negative, east above 360), at most 360 degrees apart.
struct coast_area {
    double south, north, west, east;
};

// The directory of the coastline files: $MARLUNE_COASTLINES when set and not empty, else the
// one the Debian packages install (/usr/share/gmt-gshhg).
std::string coastline_directory();

// The finest shoreline file in the directory (full, high, intermediate, low, crude, the first
// that exists); "" when none.
std::string finest_coastline_file(const std::string& directory);

// The file for a map whose dots are metres_per_dot wide: the coarsest installed one whose detail
// (full 40 m, high 200 m, intermediate 1 km, low 5 km, crude 25 km) is at most a quarter of a
// dot, so that a harbour gets the finest shore and a map of a whole sea does not read millions of
// points it cannot show; when none is that fine, the finest installed. "" when none.
std::string coastline_file_for(const std::string& directory, double metres_per_dot);

// One open shoreline file. Not copyable; closed when destroyed.
class coastline_file {
  public:
    coastline_file() = default;
    coastline_file(const coastline_file&) = delete;
    coastline_file& operator=(const coastline_file&) = delete;
    ~coastline_file();

    // Opens and checks the file's layout; false with a reason in error (then not open).
    bool open(const std::string& path, std::string* error);
    bool is_open() const { return id_ >= 0; }
    const std::string& path() const { return path_; }
    int bin_minutes() const { return bin_minutes_; }

    // Appends the segments of every bin that the area touches (points of a bin in its own
    // frame shifted into the area's longitudes). false with a reason in error on a damaged bin;
    // what was appended before it stays.
    bool read_area(const coast_area& area, std::vector<coast_segment>* out, std::string* error);

    // Bins read since the file was opened (for the tests of what a map reads).
    long bins_read() const { return bins_read_; }

  private:
    bool read_bin(int bin, double lon_shift, std::vector<coast_segment>* out, std::string* error);

    // The library's functions while a file is open (loaded by the first open).
    const netcdf_api* nc_ = nullptr;
    int id_ = -1;
    std::string path_;
    int bin_minutes_ = 0;
    int bins_x_ = 0, bins_y_ = 0;
    long segments_ = 0, points_ = 0;
    int var_first_segment_ = -1, var_segment_count_ = -1;
    int var_segment_info_ = -1, var_first_point_ = -1;
    int var_dx_ = -1, var_dy_ = -1;
    long bins_read_ = 0;
};

}  // namespace marlune
