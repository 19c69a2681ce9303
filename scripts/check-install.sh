#!/usr/bin/env bash
# Checks what each kind of install puts where: a build against our own interface header is a
# trial build, its library beside cfxhost and never in lib/cfx; a build against the server's
# header (here the fuller test header) installs the server's library in lib/cfx and nothing for
# trials. Takes the two build folders, already built.
set -euo pipefail
cd "$(dirname "$0")/.."
trial_build=${1:-build}
server_build=${2:-build-fuller}

fail() { echo "check-install: $*" >&2; exit 1; }
expect_file() { [ -f "$1" ] || fail "missing $1"; }
expect_none() { [ ! -e "$1" ] || fail "should not exist: $1"; }
# The README and the pages it links, each where the README's relative links find it.
pages=(README.md docs/deployment.md tools/cfxhost/README.md bench/README.md)
expect_pages() {
  local page
  for page in "${pages[@]}"; do expect_file "$1/share/doc/cfx-tindral/$page"; done
  # Every link of the installed pages leads to an installed file, and every page renders.
  (cd "$1/share/doc/cfx-tindral" && python3 "$OLDPWD/scripts/check-docs.py" . "${pages[@]}" \
    bench/results/*.md) || fail "the installed pages' links or fences are broken"
}
expect_in_tarball() {
  local listing
  listing=$(tar -tzf "$1")
  grep -q -- "/$2\$" <<<"$listing" || fail "$1 lacks $2"
}

trial="$trial_build/install-check"
rm -rf "$trial"
cmake --install "$trial_build" --prefix "$trial"
expect_file "$trial/lib/cfx-tindral/trial/CFX_Tindral.so"
expect_file "$trial/lib/cfx-tindral/trial/TRIAL-BUILD.txt"
expect_file "$trial/bin/cfxhost"
expect_pages "$trial"
expect_file "$trial/share/doc/cfx-tindral/examples/staff.csv"
expect_none "$trial/lib/cfx"
"$trial/bin/cfxhost" "$trial/lib/cfx-tindral/trial/CFX_Tindral.so" \
  "$trial/share/doc/cfx-tindral/examples/staff.json" COLUMN1=CITY --to csv -o "$trial/sorted.csv"
head -2 "$trial/sorted.csv"
(cd "$trial_build" && cpack -G TGZ)
expect_in_tarball "$trial_build"/cfx-tindral-trial-*-Linux.tar.gz lib/cfx-tindral/trial/CFX_Tindral.so
for page in "${pages[@]}"; do
  expect_in_tarball "$trial_build"/cfx-tindral-trial-*-Linux.tar.gz "share/doc/cfx-tindral/$page"
done

server="$server_build/install-check"
rm -rf "$server"
cmake --install "$server_build" --prefix "$server"
expect_file "$server/lib/cfx/CFX_Tindral.so"
expect_pages "$server"
expect_none "$server/lib/cfx-tindral"
expect_none "$server/bin"
(cd "$server_build" && cpack -G TGZ)
expect_in_tarball "$server_build"/cfx-tindral-[0-9]*-Linux.tar.gz lib/cfx/CFX_Tindral.so
for page in "${pages[@]}"; do
  expect_in_tarball "$server_build"/cfx-tindral-[0-9]*-Linux.tar.gz "share/doc/cfx-tindral/$page"
done
echo "check-install: the trial and the server installs each put their library where they should"
