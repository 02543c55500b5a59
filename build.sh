#!/usr/bin/env bash
# Sets KALVO up on this machine, builds it and starts it or tests it:
#
#   ./build.sh run               install what the programs need, build kalvo, kalvo-sweep and kalvo-web
#                                (Release) into ./build, install the Python package kalvo, start ./build/kalvo
#   ./build.sh test [-DOPT=V...] install what the tests and the manual need, build everything and run
#                                every test; the options go to CMake (.ci/run passes -DKALVO_WERROR=ON)
#   ./build.sh deps GROUP...     only install the packages of the groups named (run, test, manual, ci)
#
# On Debian or Ubuntu the packages that are missing are installed with apt-get, as root or through
# sudo. On another system the script names what is missing and stops.

# shellcheck disable=SC2034 # the lists below are read by name (packages_$group, needs_$group)
set -euo pipefail
cd "$(dirname "$0")"

# ---- What each step needs -----------------------------------------------------------------------
# Debian packages by group, the one place that names them. run installs the run group, test the
# run, test and manual groups; .ci/run adds the ci group with ./build.sh deps ci.
# run: the build, GSL for the calibration (--fit) and libcsv for the files of cases (--cases), both
# required, gnuplot for kalvo-sweep --plot, Python 3 with its headers and pybind11 for the Python
# package, NumPy and pandas for its kalvo.sweep, matplotlib for its example chart, venv and wheel
# for the README's install into a virtual environment; the HTTP server and JSON libraries (the JSON
# library also writes a study's rows as JSON in the library) of kalvo-web (found with pkg-config) and
# Chart.js for its page; man and curl, with which the README reads the manual pages and calls
# kalvo-web from a script; NLopt for the least-cost optimum (found with pkg-config)
packages_run=(cmake make g++ libgsl-dev libcsv-dev gnuplot-nox python3-dev pybind11-dev python3-numpy python3-pandas
  python3-matplotlib python3-venv python3-wheel pkgconf libcpp-httplib-dev nlohmann-json3-dev libjs-chart.js man-db
  curl libnlopt-dev)
# test: the unit tests; Python 3 for the cross-check of every printed digit; pytest and hypothesis
# for the Python package's tests; Dask's distributed for its Monte Carlo run on a local cluster;
# headless Chromium, its driver and Selenium for kalvo-web's page; poppler-utils (pdftotext) for
# measuring the text of the PDF charts; dpkg-dev and file, with which the Debian package (cpack -G
# DEB in the build folder) lists its dependencies
packages_test=(libgtest-dev python3 python3-pytest python3-hypothesis python3-distributed chromium chromium-driver
  python3-selenium poppler-utils dpkg-dev file)
# manual: the manual (cmake --build build --target manual) and its tests, which ./build.sh test
# runs: Sphinx with MyST for the Markdown chapters, Breathe and Doxygen for the C++ reference, the
# Read the Docs theme, MathJax for the equations (copied into the manual: no network)
packages_manual=(python3-sphinx python3-myst-parser python3-breathe python3-sphinx-rtd-theme doxygen libjs-mathjax)
# ci: clang for its build and for fuzzing, the benchmarks, abidw and abidiff for the library's ABI
# against its last release (.ci/abi)
packages_ci=(clang libclang-rt-dev libbenchmark-dev abigail-tools)

# The same needs on a system without apt-get: the commands that show it is there (any one of them),
# and what to install.
needs_run=("cmake:CMake 3.20 or newer" "c++ g++ clang++:a C++20 compiler (g++ 12 or clang 14 or newer)"
  "make:make" "gsl-config:GSL, the GNU Scientific Library, with its headers"
  "gnuplot:gnuplot (for the charts of kalvo-sweep --plot)")
# libcsv has no command: on such a system configure reports it missing.
needs_test=("python3:Python 3 (for the cross-check test)"
  "pdftotext:poppler-utils (pdftotext, for the print test of the charts)")
needs_manual=("sphinx-build:Sphinx with MyST, Breathe and the Read the Docs theme, for the Python the package is built for (the manual)"
  "doxygen:Doxygen (the manual's C++ reference)")
# MathJax has no command: on such a system configure reports it missing (KALVO_REQUIRE_MANUAL).
# GoogleTest has no command: on such a system configure reports it missing (KALVO_REQUIRE_TESTS).

build=build
jobs=$(nproc 2>/dev/null || echo 2)

say() { echo "build.sh: $*" >&2; }

is_debian() {
  [ -r /etc/os-release ] && command -v apt-get >/dev/null && command -v dpkg-query >/dev/null &&
    grep -Eq '^(ID|ID_LIKE)=.*(debian|ubuntu)' /etc/os-release
}

installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }

# may_sudo: true when sudo is there and this user may run apt-get through it: without a password,
# or with one asked on the terminal (sudo's own complaints of a refusal are not shown).
may_sudo() {
  command -v sudo >/dev/null || return 1
  sudo -n true 2>/dev/null && return 0
  [ -t 0 ] && sudo -v 2>/dev/null
}

# install GROUP...: the Debian packages of the groups that are not installed yet, with apt-get.
install() {
  local group p missing=()
  for group in "$@"; do
    local -n list="packages_$group"
    for p in "${list[@]}"; do
      installed "$p" || missing+=("$p")
    done
  done
  ((${#missing[@]})) || return 0
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! may_sudo; then
      say "missing Debian packages: ${missing[*]}"
      say "install them as root (apt-get install ${missing[*]}) or run this script as root, then again"
      exit 1
    fi
    as_root=(sudo)
  fi
  say "installing ${missing[*]}"
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# check GROUP...: on another system, stop with the list of what is missing.
check() {
  local group need cmd found missing=()
  for group in "$@"; do
    local -n list="needs_$group"
    for need in "${list[@]}"; do
      found=""
      for cmd in ${need%%:*}; do
        command -v "$cmd" >/dev/null && found=yes
      done
      [ -n "$found" ] || missing+=("${need#*:}")
    done
  done
  ((${#missing[@]})) || return 0
  say "this is not a Debian or Ubuntu system, so nothing is installed for you; install:"
  printf '  - %s\n' "${missing[@]}" >&2
  say "then run it again"
  exit 1
}

# provide GROUP...: what the groups need, installed (Debian, Ubuntu) or checked (elsewhere).
provide() {
  if is_debian; then install "$@"; else check "$@"; fi
}

# The Python of the Debian packages (NumPy, pandas, pytest): the package is built for it.
python_of_packages() {
  if is_debian && [ -x /usr/bin/python3 ]; then
    echo "-DPython3_EXECUTABLE=/usr/bin/python3"
  fi
}

configure() {
  # shellcheck disable=SC2046 # the option is one word, or none
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release $(python_of_packages) "$@"
}

# The Python package: as root for every user, where the Python it was built for finds it (cmake
# --install, the default prefix) and where the python3 of the PATH finds it when that is another
# interpreter of the same version; otherwise for this user alone, in the user's site of each, which
# needs no root and no sudo. The module carries the library, so a copy of the folder is all.
install_python() {
  compgen -G "$build/python/kalvo/_kalvo*.so" >/dev/null ||
    { say "the Python package was not built (no Python headers or pybind11)" && return 0; }
  local built tag python exe dir prefix seen=() done=()
  built=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
  tag=$("$built" -c 'import sys; print(sys.implementation.cache_tag)')
  for python in "$built" python3; do
    command -v "$python" >/dev/null || continue
    exe=$("$python" -c 'import sys; print(sys.executable)')
    # once per interpreter, and only for the version the module is built for
    [[ " ${seen[*]} " == *" $exe "* ]] && continue
    seen+=("$exe")
    [ "$("$python" -c 'import sys; print(sys.implementation.cache_tag)')" = "$tag" ] || continue
    if [ "$(id -u)" -eq 0 ] && [ "$python" = "$built" ]; then
      # under the prefix where that Python keeps what is installed by hand (Debian: /usr/local)
      prefix=$("$python" -c 'import sys, sysconfig; s = getattr(sysconfig, "get_default_scheme", lambda: "")(); print(sys.prefix + ("/local" if s == "posix_local" else ""))')
      cmake --install "$build" --component python --prefix "$prefix" >/dev/null || return 1
      say "the Python package kalvo is installed for $exe under $prefix"
      continue
    elif [ "$(id -u)" -eq 0 ]; then
      dir=$("$python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
    else
      dir=$("$python" -c 'import site; print(site.getusersitepackages() if site.ENABLE_USER_SITE else "")')
      if [ -z "$dir" ]; then
        say "the Python package is not installed for $exe: you are not root, and its user site is off"
        continue
      fi
    fi
    [[ " ${done[*]} " == *" $dir "* ]] && continue
    mkdir -p "$dir" && rm -rf "$dir/kalvo" && cp -r "$build/python/kalvo" "$dir/" &&
      rm -rf "$dir/kalvo/__pycache__" || return 1
    done+=("$dir")
    say "the Python package kalvo is installed for $exe in $dir"
  done
}

# ---- Steps --------------------------------------------------------------------------------------
step_run() {
  provide run
  # The programs only: the tests and benchmarks are built by the test step.
  configure -DKALVO_REQUIRE_TESTS=OFF -DKALVO_REQUIRE_GNUPLOT=OFF
  local targets=(kalvo kalvo-sweep) help
  help=$(cmake --build "$build" --target help)
  # (grep reads all of it: with pipefail, a grep -q that stops early would fail the pipe)
  if grep kalvo_python >/dev/null <<<"$help"; then
    targets+=(kalvo_python)
  fi
  if grep -- kalvo-web >/dev/null <<<"$help"; then
    targets+=(kalvo-web)
  fi
  cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
  # The dialog starts even when the package cannot be installed; the reason is said above.
  install_python || say "the Python package could not be installed (see above); the programs are built"
}

step_test() {
  provide run test manual
  configure -DKALVO_REQUIRE_TESTS=ON -DKALVO_REQUIRE_GNUPLOT=ON -DKALVO_REQUIRE_PYTHON=ON -DKALVO_REQUIRE_MANUAL=ON "$@"
  cmake --build "$build" --parallel "$jobs"
  ctest --test-dir "$build" --output-on-failure --parallel "$jobs"
}

usage() {
  sed -n '2,11s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

case "${1:-}" in
run)
  (($# == 1)) || usage
  step_run >&2 # what the set-up prints goes to stderr; stdout is the dialog's alone
  say "starting $build/kalvo"
  exec "$build/kalvo"
  ;;
test)
  shift
  step_test "$@"
  ;;
deps)
  shift
  (($#)) || usage
  for group in "$@"; do
    declare -p "packages_$group" >/dev/null 2>&1 || usage
  done
  is_debian || { say "deps installs Debian packages; this is not a Debian or Ubuntu system" && exit 1; }
  install "$@"
  ;;
*) usage ;;
esac
