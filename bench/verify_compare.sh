#!/usr/bin/env bash
# Copy with verification: what proving a copy costs in tvc, against proving it by hand.
#
#   bench/verify_compare.sh [--quick] [--runs N] [--dir DIR] [--only a|c] [--tools LIST]
#
# Workloads: (a) one large file (4 GiB; 512 MiB with --quick), (c) a real source tree (Debian's
# linux-source package, extracted; installed when missing). Every run is cold: the page cache
# is dropped before it (root only; without that permission the script stops, since a warm
# comparison would time the cache, not the disk). Timed, each into a fresh destination:
#   tvc         tvc --cmd=force_copy, no verification (the baseline of the ratios)
#   tvc-verify  the same with --verify, conventional (the source digest taken while reading,
#               the copy read back from the device), XXH3
#   tvc-full    the same with --verify, full (the source read back as well), XXH3
#   cp+xxhsum   cp -a && sync, caches dropped, then xxhsum -H2 of every file on both sides and
#               the two lists compared (what proving a cp copy from the disk takes)
#   cp+rsync-c  cp -a && sync, caches dropped, then rsync -a --checksum onto the copy (rsync
#               reads both sides whole to compare them)
# Prints the median of each and the ratios tvc-verify / tvc and tvc-verify / cp+xxhsum.
# --tools times only the tools named (comma-separated, e.g. tvc,tvc-verify); the ratios need
# the tools they divide.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=3
quick=0
only=""
tools="tvc tvc-verify tvc-full cp+xxhsum cp+rsync-c"
work=/var/tmp/tvc-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --runs) runs=$2; shift ;;
    --dir) work=$2; shift ;;
    --only) only=$2; shift ;;
    --tools) tools=${2//,/ }; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
if [ ! -w /proc/sys/vm/drop_caches ]; then
  echo "verify_compare.sh needs to drop the page cache (run as root)" >&2
  exit 1
fi

"$top/scripts/build.sh" build-release Release -DTVC_BUILD_TESTS=OFF -- tvc >/dev/null
tvc="$top/build-release/tvc"
for tool in rsync bc xxhsum; do
  command -v $tool >/dev/null || apt-get install -y -qq "${tool/xxhsum/xxhash}" >/dev/null
done
mkdir -p "$work"

# Two homes: conventional and full verification (setting "verifyMode"), XXH3 ("hash_mode3" 6).
for m in 0 1; do
  h="$work/home-verify$m"
  mkdir -p "$h/config/tvc" "$h/state" "$h/run"
  printf '[main]\r\nini_version=2\r\nverifyMode=%s\r\nhash_mode3=6\r\n' $m > "$h/config/tvc/Tarvo2.ini"
done
# A run table of its own (TVC_SHM_NAME): another tvc on the machine must not make a timed run
# wait for its turn.
tvc_in() {  # tvc_in MODE ARGS...: run tvc with the home of verifyMode MODE
  local h="$work/home-verify$1"; shift
  HOME=$h XDG_CONFIG_HOME=$h/config XDG_STATE_HOME=$h/state XDG_RUNTIME_DIR=$h/run \
    TVC_SHM_NAME=/tvc-bench-verify "$tvc" "$@"
}

drop() { sync; echo 3 > /proc/sys/vm/drop_caches; }

# ---------------------------------------------------------------- data
big_mib=4096
[ $quick -eq 1 ] && big_mib=512
src="$work/src"
if [ ! -f "$src/big/big.bin" ] || [ "$(stat -c %s "$src/big/big.bin")" -ne $((big_mib << 20)) ]; then
  mkdir -p "$src/big"
  head -c $((big_mib << 20)) /dev/urandom > "$src/big/big.bin"
fi
if [ "$only" != a ] && [ ! -d "$src/linux" ]; then
  tarball=$(ls /usr/src/linux-source-*.tar.* 2>/dev/null | head -1 || true)
  if [ -z "$tarball" ]; then
    apt-get install -y -qq linux-source >/dev/null
    tarball=$(ls /usr/src/linux-source-*.tar.* | head -1)
  fi
  mkdir -p "$src/linux"
  tar -xf "$tarball" -C "$src/linux" --strip-components=1
fi

# ---------------------------------------------------------------- timing
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
now() { date +%s.%N; }

# The digests of every file below $1, by relative path.
sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r xxhsum -H2); }

# run_one TOOL SRC DST -> seconds (cold); fails the script when a copy is not proven
run_one() {
  local tool=$1 s=$2 d=$3 name
  name=$(basename "$s")
  drop
  local t0 t1
  t0=$(now)
  case $tool in
    tvc) tvc_in 0 --cmd=force_copy --log=FALSE --filelog=FALSE --no_progress "$s" --to="$d/" >/dev/null ;;
    tvc-verify) tvc_in 0 --cmd=force_copy --verify --log=FALSE --filelog=FALSE --no_progress "$s" --to="$d/" >/dev/null ;;
    tvc-full) tvc_in 1 --cmd=force_copy --verify --log=FALSE --filelog=FALSE --no_progress "$s" --to="$d/" >/dev/null ;;
    cp+xxhsum)
      cp -a "$s" "$d/" && sync
      echo 3 > /proc/sys/vm/drop_caches
      sums "$s" > "$work/sums-src"
      sums "$d/$name" > "$work/sums-dst"
      cmp -s "$work/sums-src" "$work/sums-dst" || { echo "cp copy differs" >&2; exit 1; }
      ;;
    cp+rsync-c)
      cp -a "$s" "$d/" && sync
      echo 3 > /proc/sys/vm/drop_caches
      rsync -a --checksum "$s" "$d/"
      ;;
  esac
  t1=$(now)
  echo "$t1 - $t0" | bc
}

# bench NAME SRC: every tool, `runs` times each, a fresh destination for every run
bench() {
  local name=$1 s=$2
  local -A med
  local line="$name (cold)"
  for tool in $tools; do
    local times=()
    for _ in $(seq "$runs"); do
      local d="$work/dst-$tool"
      rm -rf "$d"; mkdir -p "$d"
      times+=("$(run_one "$tool" "$s" "$d")")
    done
    med[$tool]=$(printf '%s\n' "${times[@]}" | median)
    line+=$(printf '  %s=%.2fs' "$tool" "${med[$tool]}")
    echo "  $tool: ${times[*]}" >&2  # every run, to judge the noise
    rm -rf "$work/dst-$tool"
  done
  ratio() {  # ratio NAME A B: "NAME=A/B" when both were timed
    [ -n "${med[$2]:-}" ] && [ -n "${med[$3]:-}" ] &&
      printf '  %s=%.2f' "$1" "$(echo "${med[$2]} / ${med[$3]}" | bc -l)"
    return 0
  }
  line+=$(ratio verify/plain tvc-verify tvc)
  line+=$(ratio full/plain tvc-full tvc)
  line+=$(ratio verify/cp+xxhsum tvc-verify cp+xxhsum)
  line+=$(ratio full/cp+xxhsum tvc-full cp+xxhsum)
  echo "$line"
}

echo "machine: $(nproc) cores, $(free -g | awk '/Mem/ {print $2}') GiB, $(uname -r), $(df -h "$work" | awk 'NR==2 {print $1, $2}'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "runs per tool: $runs, every run cold (page cache dropped before it)"
[ "$only" != c ] && bench "a) ${big_mib} MiB file" "$src/big"
[ "$only" != a ] && bench "c) linux source" "$src/linux"
exit 0
