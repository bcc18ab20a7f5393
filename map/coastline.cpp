/*
 * Picks a shoreline file of suitable detail and reads from it the coast segments that touch a box
 * given in degrees. The file divides the globe into equal bins, whose segments and points lie in
 * shared arrays reached by index. A successful open has to come first: it checks the counts
 * against the arrays and keeps the variable ids that all later reads use. read_area then turns the
 * box into rows and columns of bins, and read_bin decodes each into latitude and longitude.
 * Failures come back as false with a text in error, from the checks here as from the netCDF calls.
 */
#include "map/coastline.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "map/netcdf_library.h"

namespace marlune {

namespace {

constexpr char k_default_directory[] = "/usr/share/gmt-gshhg";
// Finest first, with the detail of each in metres.
constexpr char k_resolutions[] = "fhilc";
// Runs parallel to k_resolutions: coastline_file_for uses one index for both, so a change to
// either needs the same change in the other.
constexpr double k_detail_metres[] = {40, 200, 1000, 5000, 25000};
// Twenty times the most that a bin of the full resolution holds: more is a damaged file, whose
// counts would have the map read without end.
constexpr long k_max_bin_points = 1000000;
constexpr int k_minutes_around = 360 * 60;
constexpr int k_minutes_down = 180 * 60;
// The level of the Antarctic grounding line, left out for the ice front (level 5).
constexpr int k_grounding_line_level = 6;
// The highest 16-bit value, so a stored 65535 lies exactly on the bin's far edge, where the next
// bin's 0 lies.
constexpr double k_steps_per_bin = 65535.0;

// Returns false in every case, so that a caller can report and leave in one statement; error may
// be null.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The length of a named dimension; -1 when the file lacks it.
long dimension(const netcdf_api& nc, int id, const char* name) {
    int dim = -1;
    size_t length = 0;
    if (nc.inq_dimid(id, name, &dim) != NC_NOERR || nc.inq_dimlen(id, dim, &length) != NC_NOERR)
        return -1;
    // A length beyond int counts as missing, since open compares it with counts held as int.
    return length > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<long>(length);
}

// A one-dimensional variable of the type over the named dimension; -1 when it is not there so.
int variable(const netcdf_api& nc, int id, const char* name, nc_type type, const char* dim_name) {
    int var = -1, ndims = 0, dim = -1, want = -1;
    nc_type actual;
    if (nc.inq_varid(id, name, &var) != NC_NOERR) return -1;
    if (nc.inq_vartype(id, var, &actual) != NC_NOERR || actual != type) return -1;
    if (nc.inq_varndims(id, var, &ndims) != NC_NOERR || ndims != 1) return -1;
    if (nc.inq_vardimid(id, var, &dim) != NC_NOERR) return -1;
    // Comparing the dimension ids ties the array's length to the dimension whose length open
    // checks, so indices below that count stay inside the array.
    if (nc.inq_dimid(id, dim_name, &want) != NC_NOERR || dim != want) return -1;
    return var;
}

bool scalar(const netcdf_api& nc, int id, const char* name, int* value) {
    int var = variable(nc, id, name, NC_INT, "Dimension_of_scalar");
    return var >= 0 && nc.get_var_int(id, var, value) == NC_NOERR;
}

// The values first .. first + count of a one-dimensional variable, read by the library's
// function for their type.
template <typename T>
bool read_range(int (*get)(int, int, const size_t*, const size_t*, T*), int id, int var, long first,
                long count, std::vector<T>* out) {
    out->resize(static_cast<size_t>(count));
    // An empty range leaves out empty and never reaches the library.
    if (count == 0) return true;
    size_t start = static_cast<size_t>(first), n = static_cast<size_t>(count);
    return get(id, var, &start, &n, out->data()) == NC_NOERR;
}

// Steps of a point from its bin's corner: the file stores unsigned 16-bit steps as shorts.
double corner_steps(short stored) {
    // Without the unsigned step, values from 32768 up would come out negative and put the point
    // outside its bin: a stored -1 means 65535.
    return static_cast<double>(static_cast<uint16_t>(stored));
}

}  // namespace

std::string coastline_directory() {
    const char* dir = std::getenv("MARLUNE_COASTLINES");
    // A variable that is set but empty counts as not set.
    return dir && *dir ? dir : k_default_directory;
}

std::string resolution_file(const std::string& directory, char resolution) {
    return directory + "/binned_GSHHS_" + resolution + ".nc";
}

std::string finest_coastline_file(const std::string& directory) {
    for (const char* r = k_resolutions; *r; ++r)
        if (is_regular_file(resolution_file(directory, *r))) return resolution_file(directory, *r);
    return "";
}

std::string coastline_file_for(const std::string& directory, double metres_per_dot) {
    // Goes from coarsest to finest; sizeof counts the terminating zero, hence the 2. Detail may be
    // at most a quarter of a dot: at 4000 metres per dot the limit is 1000, so c and l are passed
    // over and i is taken. If that file is absent, the next finer one is tried.
    for (int i = static_cast<int>(sizeof k_resolutions) - 2; i >= 0; --i) {
        const std::string path = resolution_file(directory, k_resolutions[i]);
        if (k_detail_metres[i] <= metres_per_dot / 4 && is_regular_file(path)) return path;
    }
    // Reached below 160 metres per dot, where even 40 metres is too coarse, or when no file that
    // is fine enough exists.
    return finest_coastline_file(directory);
}

coastline_file::~coastline_file() {
    if (id_ >= 0) nc_->close(id_);
}

bool coastline_file::open(const std::string& path, std::string* error) {
    // The previous file is closed before any check, so a failed open leaves no file open and
    // read_area refuses to run.
    if (id_ >= 0) nc_->close(id_);
    id_ = -1;
    path_ = path;
    // A named pipe or a device would block the open or never end.
    if (!is_regular_file(path)) return fail(error, path + ": not a regular file");
    std::string missing;
    nc_ = netcdf_library(missing);
    if (!nc_) return fail(error, missing);
    const netcdf_api& nc = *nc_;
    int id = -1;
    int status = nc.open(path.c_str(), NC_NOWRITE, &id);
    if (status != NC_NOERR) return fail(error, path + ": " + nc.strerror(status));
    // Until every check has passed the handle is held only in id, so each refusal has to close it
    // here; the destructor sees id_ alone.
    auto refuse = [&](const std::string& why) {
        nc.close(id);
        return fail(error, path + ": not a coastline file of the binned layout (" + why + ")");
    };
    int size = 0, nx = 0, ny = 0, bins = 0, segments = 0, points = 0;
    if (!scalar(nc, id, "Bin_size_in_minutes", &size) ||
        !scalar(nc, id, "N_bins_in_360_longitude_range", &nx) ||
        !scalar(nc, id, "N_bins_in_180_degree_latitude_range", &ny) ||
        !scalar(nc, id, "N_bins_in_file", &bins) ||
        !scalar(nc, id, "N_segments_in_file", &segments) ||
        !scalar(nc, id, "N_points_in_file", &points))
        return refuse("its counts are missing");
    // The products are formed as long so that large counts cannot wrap into a match. Bins of 20
    // minutes need nx 1080 and ny 540.
    if (size <= 0 || size > k_minutes_down || nx <= 0 || ny <= 0 ||
        static_cast<long>(nx) * size != k_minutes_around ||
        static_cast<long>(ny) * size != k_minutes_down)
        return refuse("the bin size does not divide the globe");
    if (static_cast<long>(bins) != static_cast<long>(nx) * ny ||
        dimension(nc, id, "Dimension_of_bin_arrays") != bins)
        return refuse("the number of bins does not match");
    // The sign test comes first because dimension gives -1 for a missing one, which a stored count
    // of -1 would match.
    if (segments < 0 || dimension(nc, id, "Dimension_of_segment_arrays") != segments)
        return refuse("the number of segments does not match");
    if (points < 0 || dimension(nc, id, "Dimension_of_point_arrays") != points)
        return refuse("the number of points does not match");
    var_first_segment_ =
        variable(nc, id, "Id_of_first_segment_in_a_bin", NC_INT, "Dimension_of_bin_arrays");
    var_segment_count_ =
        variable(nc, id, "N_segments_in_a_bin", NC_SHORT, "Dimension_of_bin_arrays");
    var_segment_info_ = variable(nc, id, "Embedded_npts_levels_exit_entry_for_a_segment", NC_INT,
                                 "Dimension_of_segment_arrays");
    var_first_point_ =
        variable(nc, id, "Id_of_first_point_in_a_segment", NC_INT, "Dimension_of_segment_arrays");
    var_dx_ = variable(nc, id, "Relative_longitude_from_SW_corner_of_bin", NC_SHORT,
                       "Dimension_of_point_arrays");
    var_dy_ = variable(nc, id, "Relative_latitude_from_SW_corner_of_bin", NC_SHORT,
                       "Dimension_of_point_arrays");
    if (var_first_segment_ < 0 || var_segment_count_ < 0 || var_segment_info_ < 0 ||
        var_first_point_ < 0 || var_dx_ < 0 || var_dy_ < 0)
        return refuse("a bin, segment or point array is missing");
    id_ = id;
    bin_minutes_ = size;
    bins_x_ = nx;
    bins_y_ = ny;
    segments_ = segments;
    points_ = points;
    bins_read_ = 0;
    return true;
}

// Appends the bin's segments to out, with lon_shift degrees added to their longitudes. Nothing is
// appended until all the bin's reads and checks have succeeded.
bool coastline_file::read_bin(int bin, double lon_shift, std::vector<coast_segment>* out,
                              std::string* error) {
    ++bins_read_;
    auto damaged = [&](const std::string& why) {
        return fail(error, path_ + ": bin " + std::to_string(bin) + " is damaged (" + why + ")");
    };
    std::vector<int> first_segment;
    std::vector<short> segment_count;
    if (!read_range(nc_->get_vara_int, id_, var_first_segment_, bin, 1, &first_segment) ||
        !read_range(nc_->get_vara_short, id_, var_segment_count_, bin, 1, &segment_count))
        return damaged("its entry cannot be read");
    const long first = first_segment[0], count = segment_count[0];
    if (first < 0 || count < 0 || first + count > segments_)
        return damaged("its segments lie outside the file");
    // Many steps below rely on at least one segment, beginning with first_point[0].
    if (count == 0) return true;
    std::vector<int> info, first_point;
    if (!read_range(nc_->get_vara_int, id_, var_segment_info_, first, count, &info) ||
        !read_range(nc_->get_vara_int, id_, var_first_point_, first, count, &first_point))
        return damaged("its segments cannot be read");
    // The bin's segments follow one another in the point arrays: one read takes them all.
    const long point_start = first_point[0];
    // Runs along as the index where the next segment must start, which proves the segments
    // contiguous while adding up their points.
    long point_end = point_start;
    for (long s = 0; s < count; ++s) {
        if (info[s] < 0 || first_point[s] != point_end)
            return damaged("its segments do not follow one another");
        // The bits from 9 up hold the number of points; the sign test above keeps it from being
        // negative.
        point_end += info[s] >> 9;
        if (point_start < 0 || point_end > points_)
            return damaged("its points lie outside the file");
        if (point_end - point_start > k_max_bin_points)
            return damaged("it holds more points than any shore bin");
    }
    std::vector<short> dx, dy;
    if (!read_range(nc_->get_vara_short, id_, var_dx_, point_start, point_end - point_start, &dx) ||
        !read_range(nc_->get_vara_short, id_, var_dy_, point_start, point_end - point_start, &dy))
        return damaged("its points cannot be read");
    const double size = bin_minutes_ / 60.0;
    // Bins are numbered eastward from longitude 0, row by row from the North Pole down. With
    // 20-minute bins, 1080 to a row, bin 1081 is row 1, column 1: its south edge is 90 - 2/3
    // degrees and its west edge 1/3 degree.
    const double south = 90.0 - (bin / bins_x_ + 1) * size;
    const double west = (bin % bins_x_) * size + lon_shift;
    const double step = size / k_steps_per_bin;
    for (long s = 0; s < count; ++s) {
        // Bits 6 to 8 hold the level; the six below are not used here. A value of 5189 is 10 * 512
        // + 1 * 64 + 5: ten points at level 1.
        const int level = (info[s] >> 6) & 7;
        const long n = info[s] >> 9;
        if (level == k_grounding_line_level || n == 0) continue;
        coast_segment segment;
        segment.level = level;
        segment.points.reserve(static_cast<size_t>(n));
        // first_point counts from the start of the file's arrays, while dx and dy begin at
        // point_start.
        const size_t at = static_cast<size_t>(first_point[s] - point_start);
        for (size_t p = at; p < at + static_cast<size_t>(n); ++p)
            segment.points.push_back(
                {south + corner_steps(dy[p]) * step, west + corner_steps(dx[p]) * step});
        out->push_back(std::move(segment));
    }
    return true;
}

// Appends whole bins without clipping, so points may lie outside the area. Longitudes may run
// below 0 or above 360, and the results follow the area's own numbering. On failure, segments of
// the bins already read stay in out.
bool coastline_file::read_area(const coast_area& area, std::vector<coast_segment>* out,
                               std::string* error) {
    if (id_ < 0) return fail(error, "no coastline file is open");
    const double size = bin_minutes_ / 60.0;
    const double south = std::fmax(area.south, -90.0), north = std::fmin(area.north, 90.0);
    // An empty box, or one wider than the globe, succeeds with nothing added. The tests are
    // negated so that a NaN longitude ends here too, before the casts to whole columns.
    if (!(south < north) || !(area.west < area.east) || !(area.east - area.west <= 360.0))
        return true;
    // Rows from the north; the bottom row of a north edge on a bin line is the one below it.
    const int top = std::clamp(static_cast<int>(std::floor((90.0 - north) / size)), 0, bins_y_ - 1);
    // Ceil minus one leaves out a row that the south edge merely touches: with one-degree bins,
    // south 50 gives row 39, which covers 50 to 51.
    const int bottom =
        std::clamp(static_cast<int>(std::ceil((90.0 - south) / size)) - 1, 0, bins_y_ - 1);
    const long west_col = static_cast<long>(std::floor(area.west / size));
    const long east_col = std::max(west_col, static_cast<long>(std::ceil(area.east / size)) - 1);
    // A full circle that starts inside a bin touches that bin at both ends; the cap keeps it from
    // being read twice.
    const long cols = std::min<long>(east_col - west_col + 1, bins_x_);
    for (int row = top; row <= bottom; ++row)
        for (long c = west_col; c < west_col + cols; ++c) {
            // The column in the file and how far its longitudes move into the area's frame.
            const long wrapped = ((c % bins_x_) + bins_x_) % bins_x_;
            // With 360 columns of one degree, column -1 wraps to 359 and shifts by -360, so a
            // point at 359.5 comes out at -0.5.
            const double shift = static_cast<double>(c - wrapped) * size;
            if (!read_bin(row * bins_x_ + static_cast<int>(wrapped), shift, out, error))
                return false;
        }
    return true;
}

}  // namespace marlune
