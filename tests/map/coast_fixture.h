// Writes small coastline files in the binned layout of map/coastline.h, for tests: a few shore
// lines put into the bins they lie in, every array the reader looks at, and ways to damage them.
#pragma once

#include <netcdf.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace marlune {

// Turns shore lines given in degrees into a netCDF file of bins, segments and points, which the
// map tests then open with the coastline reader. A caller fills in the lines and perhaps some
// damage, then calls write, which groups the lines by bin, builds the arrays in memory and then
// defines and stores the variables. Damage goes in as numbers are packed or variables defined, so
// the result is still a netCDF file, but one that lacks a variable or whose numbers disagree.
struct coast_fixture {
    int bin_minutes = 600;
    // Shore lines in degrees (lat, lon east 0..360); each must lie inside one bin.
    struct line {
        int level = 1;
        std::vector<std::pair<double, double>> points;
    };
    std::vector<line> lines;

    // Damage, applied while writing.
    std::string leave_out;         // a variable not written
    int bin_count_change = 0;      // N_bins_in_file off by this
    int first_segment_change = 0;  // added to every bin's first segment
    int point_count_change = 0;    // added to every segment's packed point count
    int first_point_change = 0;    // added to every segment's first point but the first

    // 600 minutes give 36 by 18 bins of 10 degrees. A size that does not divide the globe is
    // rounded down, not refused: 700 gives 30 by 15, which a test relies on.
    int bins_x() const { return 21600 / bin_minutes; }
    int bins_y() const { return 10800 / bin_minutes; }
    // Bins run eastwards from longitude 0, row by row from the north pole: with 10 degree bins, 55
    // N 15 E is row 3, column 1, so bin 109. Latitude -90 and longitude 360 already fall past the
    // last row and column.
    int bin_of(double lat, double lon) const {
        const double size = bin_minutes / 60.0;
        const int row = static_cast<int>(std::floor((90.0 - lat) / size));
        const int col = static_cast<int>(std::floor(lon / size));
        return row * bins_x() + col;
    }

    // true when the file was written.
    bool write(const std::string& path) const {
        const int nbins = bins_x() * bins_y();
        // Segments in bin order, points in segment order.
        std::map<int, std::vector<const line*>> by_bin;
        // The first point alone picks the bin, so a line needs at least one point.
        for (const line& l : lines)
            by_bin[bin_of(l.points.front().first, l.points.front().second)].push_back(&l);
        std::vector<int> first_segment(nbins, 0), info, first_point;
        std::vector<short> segment_count(nbins, 0), dx, dy;
        const double size = bin_minutes / 60.0;
        for (int b = 0; b < nbins; ++b) {
            // Empty bins get the running count too, so the array has a value for every bin.
            first_segment[b] = static_cast<int>(info.size()) + first_segment_change;
            auto found = by_bin.find(b);
            if (found == by_bin.end()) continue;
            segment_count[b] = static_cast<short>(found->second.size());
            const double south = 90.0 - (b / bins_x() + 1) * size;
            const double west = (b % bins_x()) * size;
            for (const line* l : found->second) {
                // The first segment keeps start 0; with two lines of two points and a change of 3,
                // the starts are 0 and 5 instead of 0 and 2.
                first_point.push_back(static_cast<int>(dx.size()) +
                                      (first_point.empty() ? 0 : first_point_change));
                const int n = static_cast<int>(l->points.size()) + point_count_change;
                // The level has the three bits 6 to 8, so it must stay below 8; the point count
                // sits above it. Two points at level 1 give 1024 + 64 = 1088.
                info.push_back((n << 9) | (l->level << 6));
                for (const auto& [lat, lon] : l->points) {
                    // Offsets fill the unsigned range 0 to 65535 across the bin but are stored as
                    // signed shorts: the middle, 32767.5, rounds to 32768 and is stored as -32768.
                    // A point outside the bin would wrap round.
                    dx.push_back(static_cast<short>(
                        static_cast<unsigned short>(std::lround((lon - west) / size * 65535))));
                    dy.push_back(static_cast<short>(
                        static_cast<unsigned short>(std::lround((lat - south) / size * 65535))));
                }
            }
        }
        int id;
        if (nc_create(path.c_str(), NC_CLOBBER, &id) != NC_NOERR) return false;
        int d_scalar, d_bins, d_segs, d_points;
        nc_def_dim(id, "Dimension_of_scalar", 1, &d_scalar);
        nc_def_dim(id, "Dimension_of_bin_arrays", nbins, &d_bins);
        // Length 0 would mean an unlimited dimension to netCDF, so an empty array is given one
        // element, zero-filled below.
        nc_def_dim(id, "Dimension_of_segment_arrays", info.empty() ? 1 : info.size(), &d_segs);
        nc_def_dim(id, "Dimension_of_point_arrays", dx.empty() ? 1 : dx.size(), &d_points);
        std::vector<std::pair<std::string, int>> scalars = {
            {"Bin_size_in_minutes", bin_minutes},
            {"N_bins_in_360_longitude_range", bins_x()},
            {"N_bins_in_180_degree_latitude_range", bins_y()},
            {"N_bins_in_file", nbins + bin_count_change},
            {"N_segments_in_file", info.empty() ? 1 : static_cast<int>(info.size())},
            {"N_points_in_file", dx.empty() ? 1 : static_cast<int>(dx.size())}};
        if (info.empty()) {
            info.push_back(0);
            first_point.push_back(0);
        }
        if (dx.empty()) {
            dx.push_back(0);
            dy.push_back(0);
        }
        std::map<std::string, int> vars;
        auto def = [&](const std::string& name, nc_type type, int dim) {
            // Returning before vars gets an entry also makes the put helpers skip this name.
            if (name == leave_out) return;
            nc_def_var(id, name.c_str(), type, 1, &dim, &vars[name]);
        };
        for (const auto& s : scalars)
            def(s.first, NC_INT, d_scalar);
        def("Id_of_first_segment_in_a_bin", NC_INT, d_bins);
        def("N_segments_in_a_bin", NC_SHORT, d_bins);
        def("Embedded_npts_levels_exit_entry_for_a_segment", NC_INT, d_segs);
        def("Id_of_first_point_in_a_segment", NC_INT, d_segs);
        def("Relative_longitude_from_SW_corner_of_bin", NC_SHORT, d_points);
        // Stays the last definition: the random damage test changes bytes from 64 past the start
        // of this name, and a later variable's header entry would come within its reach.
        def("Relative_latitude_from_SW_corner_of_bin", NC_SHORT, d_points);
        // Values can be stored once define mode has ended.
        nc_enddef(id);
        auto put_int = [&](const std::string& name, const std::vector<int>& v) {
            if (vars.count(name)) nc_put_var_int(id, vars[name], v.data());
        };
        auto put_short = [&](const std::string& name, const std::vector<short>& v) {
            if (vars.count(name)) nc_put_var_short(id, vars[name], v.data());
        };
        for (const auto& s : scalars)
            put_int(s.first, {s.second});
        put_int("Id_of_first_segment_in_a_bin", first_segment);
        put_short("N_segments_in_a_bin", segment_count);
        put_int("Embedded_npts_levels_exit_entry_for_a_segment", info);
        put_int("Id_of_first_point_in_a_segment", first_point);
        put_short("Relative_longitude_from_SW_corner_of_bin", dx);
        put_short("Relative_latitude_from_SW_corner_of_bin", dy);
        return nc_close(id) == NC_NOERR;
    }
};

}  // namespace marlune
