#!/usr/bin/env bash
# Checks the build dependencies and installs the missing ones with apt-get when
# that is possible (running as root). Usage: deps.sh [WHAT...], where WHAT is
#   (nothing)  the program, its tests and benchmarks (g++, cmake, ncursesw, ...)
#   bench      the same
#   format     clang-format, for make format and make format-check
#   fuzz       clang with its sanitizer and fuzzer runtimes, for make fuzz
#   ci         everything .ci/run needs: all of the above
set -euo pipefail

want_format=0
want_clang=0
for what in "$@"; do
  case "$what" in
    bench) ;;
    format) want_format=1 ;;
    fuzz) want_clang=1 ;;
    ci) want_format=1 want_clang=1 ;;
    *) echo "deps.sh: unknown dependency set '$what'" >&2; exit 2 ;;
  esac
done

missing=()
need_cmd() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need_file() { [ -e "$1" ] || missing+=("$2"); }

install_missing() {
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Missing build dependencies: ${missing[*]}" >&2
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    export DEBIAN_FRONTEND=noninteractive
    if [ -z "${apt_updated:-}" ]; then
      apt-get update -q >&2
      apt_updated=1
    fi
    apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
    missing=()
  else
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}

need_cmd g++ g++
need_cmd cmake cmake
need_cmd make make
need_cmd git git
need_cmd tmux tmux
need_cmd pkg-config pkg-config
need_file /usr/include/ncursesw/curses.h libncurses-dev
need_file /usr/include/gtest/gtest.h libgtest-dev
need_file /usr/include/gmock/gmock.h libgmock-dev
need_file /usr/include/sqlite3.h libsqlite3-dev
need_file /usr/include/zlib.h zlib1g-dev
need_file /usr/include/benchmark/benchmark.h libbenchmark-dev
need_file /usr/include/GeographicLib/Geodesic.hpp libgeographiclib-dev
need_file /usr/include/pugixml.hpp libpugixml-dev
# Imports read GPX and KML a piece at a time with expat: its header gives the types, and the
# library (libexpat1, which the header's package brings) is loaded when an import needs it.
need_file /usr/include/expat.h libexpat1-dev
# The map: the netCDF library for the coastline files, and the low-resolution coastlines, which
# the tests read (the finer ones, gmt-gshhg-high and gmt-gshhg-full, are the user's choice).
need_file /usr/include/netcdf.h libnetcdf-dev
need_file /usr/share/gmt-gshhg/binned_GSHHS_l.nc gmt-gshhg-low
# Transliteration of UTF-8 texts that code page 865 lacks: ICU.
need_file /usr/include/unicode/translit.h libicu-dev
# Printing: libcups for CUPS queues; cairo, fontconfig and the DejaVu fonts for PDF printouts;
# cupsd (with its pass-through filter), poppler's tools and the locale sources (a Letter locale is
# made with localedef) for the printing tests.
need_file /usr/include/cups/cups.h libcups2-dev
need_file /usr/sbin/cupsd cups-daemon
need_file /usr/sbin/lpadmin cups-client
need_file /usr/lib/cups/filter/gziptoany cups-core-drivers
need_cmd pdfinfo poppler-utils
need_file /usr/include/cairo/cairo-pdf.h libcairo2-dev
need_file /usr/include/fontconfig/fontconfig.h libfontconfig-dev
need_file /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf fonts-dejavu-core
need_file /usr/share/i18n/locales/en_US locales
# The interchange tests convert marlunedb's GPX, KML and CSV with gpsbabel and read them back.
need_cmd gpsbabel gpsbabel
# Installing and packaging: the man pages shown by man, the Debian package built by CPack with
# dpkg-shlibdeps (dpkg-dev) and read by dpkg-deb.
need_cmd man man-db
need_cmd dpkg-deb dpkg
need_cmd dpkg-shlibdeps dpkg-dev
need_cmd gzip gzip
[ $want_format -eq 1 ] && need_cmd clang-format clang-format
[ $want_clang -eq 1 ] && need_cmd clang++ clang
install_missing

# The sanitizer and fuzzer runtimes belong to the clang version that is
# installed (Debian packages them as libclang-rt-<major>-dev), so they are
# found by linking a fuzz target rather than by a path of one version.
clang_links_fuzzer() {
  local dir
  dir=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$dir/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$dir/probe.cpp" -o "$dir/probe" >/dev/null 2>&1
  local status=$?
  rm -rf "$dir"
  return $status
}
if [ $want_clang -eq 1 ] && ! clang_links_fuzzer; then
  major=$(clang++ -dumpversion | cut -d. -f1)
  missing+=("libclang-rt-$major-dev")
  install_missing
  if ! clang_links_fuzzer; then
    echo "clang++ cannot link a fuzz target with its sanitizer runtimes" >&2
    exit 1
  fi
fi
exit 0
