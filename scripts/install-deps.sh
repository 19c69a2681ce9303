#!/usr/bin/env bash
# Installs the Debian packages that building and testing the tag need, where they are missing.
# Words after the command add the packages of one more job each, in any number:
#   ci       CI's own tools: clang's sanitizer and fuzzer runtimes, clang-tidy and valgrind;
#   windows  the Windows cross build's: the mingw-w64 C++ compiler (posix thread model) and
#            Wine, to run its tests;
#   plot     gnuplot, which draws the benchmarks' charts;
#   duckdb   DuckDB's native library, the benchmarks' second peer beside SQLite, from the npm
#            package that ships it (npm from Debian where it is missing), pinned below, into
#            ~/.cache/cfx-tindral/duckdb (or $XDG_CACHE_HOME's), where the benchmarks look.
#   scripts/install-deps.sh [ci] [windows] [plot] [duckdb]
set -euo pipefail

duckdb_package=@duckdb/node-bindings-linux-x64@1.4.3-r.1
duckdb_folder="${XDG_CACHE_HOME:-$HOME/.cache}/cfx-tindral/duckdb"
want_duckdb=""

packages=(
  cmake ninja-build g++ clang binutils       # compilers, build and the export check (nm)
  libgtest-dev libgmock-dev                  # the tests
  libbenchmark-dev libsqlite3-dev            # the benchmarks and their SQLite yardstick
  libcli11-dev libboost-json1.81-dev         # cfxhost: arguments and JSON
  acl                                        # the tests that cfxhost keeps a file's ACL
)

for word in "$@"; do
  case "$word" in
    ci)
      packages+=(
        libclang-rt-14-dev                   # sanitizer and fuzzer runtimes for clang
        clang-tidy                           # CI's static checks
        valgrind                             # CI's memory checks
      )
      ;;
    windows)
      packages+=(
        g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64   # the cross compiler and objdump
        wine wine64                                            # running the tests
      )
      ;;
    plot)
      packages+=(gnuplot-nox)
      ;;
    duckdb)
      command -v npm >/dev/null || packages+=(npm)
      want_duckdb=yes
      ;;
    *)
      echo "usage: $0 [ci] [windows] [plot] [duckdb]" >&2
      exit 2
      ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  # An unknown package's complaint goes down the pipe too, where it matches nothing.
  if ! dpkg-query -W -f='${Status}' "$package" 2>&1 | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Installed unless that version is there already.
duckdb_installed="$duckdb_folder/node_modules/@duckdb/node-bindings-linux-x64"
if [ -n "$want_duckdb" ] &&
   ! grep -qs "\"version\": \"${duckdb_package##*@}\"" "$duckdb_installed/package.json"; then
  echo "installing $duckdb_package into $duckdb_folder"
  mkdir -p "$duckdb_folder"
  npm install --no-save --no-audit --no-fund --prefix "$duckdb_folder" "$duckdb_package"
fi
