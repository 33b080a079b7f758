#!/usr/bin/env bash
# Run by check-debs.sh as root of a fresh Debian 12 root: installs the
# packages with apt, then uses only what they installed, as a lab's machine
# would: a consumer built with pkg-config and with find_package, the examples
# built and run on the simulator, the Python package, each program started,
# the services' user and units; then purges them and finds nothing left.
# Usage: in-root.sh CHECK_DIR VERSION   (CHECK_DIR: the packages in debs/,
#        the consumer in consumer/, check-doc-links.py, check-units.sh)
set -euo pipefail

check=$1 version=$2
packages=(libquibolink1 libquibolink-dev quibolink-tools python3-quibolink)
step() { echo "== $*"; }
fail() { echo "in-root: $*" >&2; exit 1; }

step "apt installs the packages, with Debian's packages they depend on"
install() { apt-get install -y -q --no-install-recommends "$check"/debs/*.deb >/tmp/apt.log 2>&1; }
if ! { apt-get update -q >/tmp/apt-update.log 2>&1 && install; }; then
  cat /tmp/apt-update.log /tmp/apt.log
  fail "apt-get could not install the packages"
fi
grep -E "^Setting up ($(IFS='|'; echo "${packages[*]}")) " /tmp/apt.log ||
  { cat /tmp/apt.log; fail "apt set up none of the packages"; }
for package in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$package") == "install ok installed" ]] ||
    fail "$package is not installed"
done
# What the packages put there, for the purge's check at the end.
dpkg -L "${packages[@]}" | while read -r path; do
  if [[ -f "$path" || -L "$path" ]]; then echo "$path"; fi
done >/tmp/installed-files
echo "$(wc -l </tmp/installed-files) files"

step "the loader knows the library (the ldconfig trigger), and every program's libraries"
ldconfig -p | grep -F "libquibolink.so.1 (" || fail "ldconfig's cache has no libquibolink.so.1"
for program in /usr/bin/quibo*; do
  if head -c 4 "$program" | grep -q ELF && ldd "$program" | grep -F "not found"; then
    fail "$program misses a library"
  fi
done

step "a consumer with pkg-config, on the real library and under quibolink-sim"
read -r -a pc_flags <<<"$(pkg-config --cflags --libs quibolink)"
cc -std=c11 -Wall -Wextra -Werror -pedantic -DQUIBO_EXPECTED_VERSION="\"$version\"" \
  "$check/consumer/main.c" -o /tmp/consumer-pc "${pc_flags[@]}"
/tmp/consumer-pc
quibolink-sim /tmp/consumer-pc --simulator

step "the same consumer with find_package(quibolink $version EXACT)"
cmake -S "$check/consumer" -B /tmp/consumer-cmake -DQUIBO_EXPECTED_VERSION="$version" \
  >/tmp/consumer-cmake.log 2>&1 && cmake --build /tmp/consumer-cmake >>/tmp/consumer-cmake.log 2>&1 ||
  { cat /tmp/consumer-cmake.log; fail "the CMake consumer did not build"; }
/tmp/consumer-cmake/consumer

step "the installed examples, built with CMake and run on the simulator by their tests"
examples=/usr/share/doc/quibolink/examples
cmake -S "$examples" -B /tmp/examples >/tmp/examples.log 2>&1 &&
  cmake --build /tmp/examples >>/tmp/examples.log 2>&1 ||
  { cat /tmp/examples.log; fail "the examples did not build"; }
ctest --test-dir /tmp/examples --output-on-failure --no-tests=error -j 2

step "the Python package: its simulator variant found, an example under quibolink-sim"
python3 -c 'import quibolink; lib = quibolink.load(simulator=True); print(repr(lib)); assert lib.quibolinkIsSimulator() == 1'
last=$(QUIBO_SIM_STEP_US=12000 quibolink-sim python3 \
  /usr/share/doc/quibolink/python/examples/drive_to_wall.py --simulator | tail -1)
echo "$last"
[[ "$last" == *"a wall ahead"* ]] || fail "drive_to_wall.py did not reach the wall"

step "the programs answer --help"
for program in quibobridge quibodash quibobag quibolink-sim; do
  "$program" --help | head -1
done

step "the services: their user in plugdev, the units as systemd reads them"
id quibolink
id -nG quibolink | grep -qw plugdev || fail "the user quibolink is not in plugdev"
bash "$check/check-units.sh" /usr/lib/systemd/system /tmp/units 20 \
  quibobridge@.service quibodash.service

step "the README's station, started as its unit starts it, on the simulator"
# A DDS domain on the loopback interface that the machine's other tests do
# not use (their domains are below 200), with a tag of its own.
export CYCLONEDDS_URI="<CycloneDDS><Domain Id=\"$((201 + $$ % 30))\"><General><Interfaces><NetworkInterface name=\"lo\"/></Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery><Tag>quibo-debs-$$</Tag><ParticipantIndex>auto</ParticipantIndex></Discovery></Domain></CycloneDDS>"
snippet=$(sed -n '/^### The bridge as a service/,/^### /p' /usr/share/doc/quibolink/README.md |
  grep -E '^printf .* >/etc/quibolink/lab-a\.conf$') || fail "no lab-a.conf line in the README"
bash -c "$snippet"
exec_start=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/system/quibobridge@.service)
read -r -a command <<<"${exec_start//%i/lab-a}"
quibolink-sim "${command[@]}" >/tmp/station.log 2>&1 &
station=$!
for _ in $(seq 300); do
  grep -q "station lab-a serves" /tmp/station.log || ! kill -0 $station 2>/dev/null && break
  sleep 0.1
done
kill -TERM $station 2>/dev/null || true
wait $station && status=0 || status=$?
cat /tmp/station.log
grep -q "^quibobridge: station lab-a serves 42 robots" /tmp/station.log ||
  fail "the README's station did not start"
[[ $status -eq 0 ]] || fail "the station's bridge ended with status $status at SIGTERM"

step "the installed documentation's links"
python3 "$check/check-doc-links.py" /usr/share/doc/quibolink

step "the README's purge leaves nothing of the packages"
purge=$(sed -n '/^### Uninstalling/,/^### /p' /usr/share/doc/quibolink/README.md |
  grep -E '^apt purge ') || fail "no apt purge line in the README's Uninstalling"
read -r -a purge_words <<<"$purge"
[[ "${purge_words[*]:2}" == "${packages[*]}" ]] ||
  fail "the README purges ${purge_words[*]:2}, not the packages ${packages[*]}"
"${purge_words[@]}" -y -q >/tmp/purge.log 2>&1 || { cat /tmp/purge.log; fail "purge failed"; }
left=0
while read -r path; do
  if [[ -e "$path" || -L "$path" ]]; then echo "left behind: $path"; left=1; fi
done </tmp/installed-files
for path in /usr/share/doc/quibolink /usr/lib/python3/dist-packages/quibolink; do
  if [[ -e "$path" ]]; then echo "left behind: $path"; left=1; fi
done
# The station's config is the user's own, and stays; nothing else may.
if [[ "$(ls -A /etc/quibolink)" != lab-a.conf ]]; then
  echo "left behind in /etc/quibolink:" $(ls -A /etc/quibolink)
  left=1
fi
if ldconfig -p | grep -qF "libquibolink.so.1 ("; then echo "ldconfig still lists libquibolink.so.1"; left=1; fi
[[ $left -eq 0 ]] || fail "the purge left files behind"
echo "the packages install, work from their files alone and purge cleanly"
