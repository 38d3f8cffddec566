#!/usr/bin/env bash
# Runs scripts/setup --packages-only on machines described by fake
# dpkg-query, apt-get, apt-cache and id programs put first on PATH, and checks
# the apt calls it makes and what it says. Nothing real is queried or installed.
set -uo pipefail
setup=$1
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The packages scripts/setup wants, read from the script itself.
wanted=$(sed -n '/^packages=(/,/^)/p' "$setup" | sed '1d;$d; s/#.*//' | xargs)

fail() { echo "FAILED [$case]: $*"; failures=$((failures + 1)); }

# A machine: $1 lists the installed packages; the fake apt-get answers a dry
# run with the removals in $work/removes (apt's own report) when that is set.
machine() {
  rm -rf "$work/m" && mkdir -p "$work/m/bin" "$work/m/provides" "$work/m/show"
  printf '%s\n' $1 > "$work/m/installed"
  cat > "$work/m/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
m=$(dirname "$0")/..
format=$2; shift 2
declare -A there=()
while read -r p; do there[$p]=1; done < "$m/installed"
case $format in
  *Status*)
    for p in "$@"; do [[ -n ${there[$p]:-} ]] && echo "$p install ok installed"; done
    exit 0 ;;
  *Provides*) [[ -n ${there[$1]:-} ]] || exit 1; cat "$m/provides/$1" 2>/dev/null; exit 0 ;;
esac
exit 2
FAKE
  cat > "$work/m/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
m=$(dirname "$0")/..
echo "$*" >> "$m/calls"
if [[ " $* " == *" -s "* && -f $m/removes ]]; then
  [[ " $* " == *" --no-remove "* ]] || { echo "Remv $(cat "$m/removes")"; exit 0; }
  echo "The following packages will be REMOVED:"
  echo "  $(cat "$m/removes")"
  echo "The following NEW packages will be installed:"
  echo "  $(cat "$m/new")"
  echo "E: Packages need to be removed but remove is disabled."
  exit 100
fi
exit 0
FAKE
  cat > "$work/m/bin/apt-cache" <<'FAKE'
#!/usr/bin/env bash
m=$(dirname "$0")/..
pkg=${@: -1}
[[ -f $m/show/$pkg ]] && cat "$m/show/$pkg"
exit 0
FAKE
  printf '#!/bin/sh\necho 0\n' > "$work/m/bin/id"
  chmod +x "$work/m/bin/"*
}

run() {
  PATH="$work/m/bin:$PATH" bash "$setup" --packages-only > "$work/m/out" 2>&1
  status=$?
  touch "$work/m/calls"
}

# Every apt-get call forbids removals.
every_call_forbids_removals() {
  while read -r call; do
    [[ " $call " == *" --no-remove "* ]] || fail "apt-get $call (no --no-remove)"
  done < "$work/m/calls"
}

# The real install call's package list (the one not simulated).
installed_by_setup() {
  grep -E '(^| )install( |$)' "$work/m/calls" | grep -vE '(^| )-s( |$)' | tr ' ' '\n' | grep -v '^-' | grep -vx install
}

all_but() {
  local p
  for p in $wanted; do [[ " $* " == *" $p "* ]] || echo "$p"; done
}

# case, installed besides the wanted ones (but those named missing), missing,
# the JACK development package expected among those installed, or "none".
while read -r case extra missing expected; do
  [[ -z $case || $case == \#* ]] && continue
  [[ $extra == - ]] && extra=""
  extra=${extra//,/ }
  machine "$(all_but $missing) $extra"
  run
  ((status == 0)) || fail "exit $status: $(cat "$work/m/out")"
  every_call_forbids_removals
  list=" $(installed_by_setup | xargs) "
  for p in $missing; do [[ $list == *" $p "* ]] || fail "$p not installed: $list"; done
  case $expected in
    none) [[ $list != *libjack* ]] || fail "a JACK package was asked for:$list" ;;
    *) [[ $list == *" $expected "* ]] || fail "$expected not asked for:$list"
       for other in libjack-dev libjack-jackd2-dev; do
         [[ $other == "$expected" || $list != *" $other "* ]] || fail "$other asked for:$list"
       done ;;
  esac
done <<'CASES'
jack2_server            jackd2,libjack-jackd2-0                 libstk-dev  libjack-jackd2-dev
jack2_library_only      libjack-jackd2-0                        libstk-dev  libjack-jackd2-dev
jack1                   libjack0                                libstk-dev  libjack-dev
no_jack                 -                                       libstk-dev  libjack-jackd2-dev
jack1_server            jackd1,libjack0                         libstk-dev  libjack-dev
jack1_dev_there         libjack0,libjack-dev                    libstk-dev  none
jack2_dev_there         jackd2,libjack-jackd2-0,libjack-jackd2-dev libstk-dev none
jack2_other_missing     jackd2,libjack-jackd2-0                 cmake       libjack-jackd2-dev
CASES

case=everything_installed
machine "$wanted jackd2 libjack-jackd2-0"
run
((status == 0)) || fail "exit $status: $(cat "$work/m/out")"
[[ ! -s $work/m/calls ]] || fail "apt-get called: $(cat "$work/m/calls")"

# apt could proceed only by removing the audio server: setup stops before
# installing anything and names the removals, the conflict and what to do.
case=removal_needed
machine "$(all_but libstk-dev) jackd2 libjack-jackd2-0 qjackctl"
echo "jackd2 libjack-jackd2-0 qjackctl" > "$work/m/removes"
echo "libjack0 libjack-dev librtaudio-dev libstk-dev" > "$work/m/new"
echo "libjack-0.116, libjack-0.125" > "$work/m/provides/libjack-jackd2-0"
printf 'Package: libjack0\nConflicts: libjack-0.116, libjack-0.125 (<< 1)\n' > "$work/m/show/libjack0"
run
((status != 0)) || fail "exit 0 although apt would remove packages"
every_call_forbids_removals
[[ -z $(installed_by_setup) ]] || fail "installed although apt would remove packages: $(cat "$work/m/calls")"
for said in "removing jackd2 libjack-jackd2-0 qjackctl" "libjack0 conflicts with libjack-jackd2-0" \
            "nothing was installed or removed" "apt-get install --no-remove libstk-dev libjack-jackd2-dev"; do
  grep -qF "$said" "$work/m/out" || fail "does not say \"$said\": $(cat "$work/m/out")"
done

# Targets named: setup builds them (and what they need, CMake's part) and
# nothing else, the fuzz targets neither; without names, everything.
for case in named_targets all_targets; do
  machine "$wanted jackd2 libjack-jackd2-0"
  for tool in cmake ninja; do
    printf '#!/bin/sh\necho "%s $*" >> "$(dirname "$0")/../builds"\n' "$tool" > "$work/m/bin/$tool"
    chmod +x "$work/m/bin/$tool"
  done
  targets=()
  [[ $case == named_targets ]] && targets=(quorvex_bundle quorvex-render)
  PATH="$work/m/bin:$PATH" QUORVEX_PRESET=release bash "$setup" "${targets[@]}" > "$work/m/out" 2>&1
  status=$?
  ((status == 0)) || fail "exit $status: $(cat "$work/m/out")"
  builds=$(grep -- '--build' "$work/m/builds")
  if [[ $case == named_targets ]]; then
    expected="cmake --build --preset release --target quorvex_bundle quorvex-render"
  else
    expected=$'cmake --build --preset release --target quorvex_fuzzers\ncmake --build --preset release'
  fi
  [[ $builds == "$expected" ]] || fail "built: $builds"
done

((failures == 0)) && echo "setup: all cases passed"
exit $((failures != 0))
