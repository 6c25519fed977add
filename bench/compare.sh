#!/usr/bin/env bash
# Compares tvc with cp -a and rsync -a on the same generated data, side by side in one run.
#
#   bench/compare.sh [--quick] [--runs N] [--dir DIR] [--million] [--clone] [--only LIST]
#
# Workloads: (a) one large file (4 GiB; 512 MiB with --quick), (b) 100,000 files of 4 KiB in
# 1,000 directories (10,000 in 100 with --quick), (c) a real source tree (Debian's
# linux-source package, extracted; installed when missing), (d) the no-op re-run of (c)
# (tvc --cmd=diff against rsync -a on an unchanged tree). Each is run warm (files cached) and
# cold (page cache dropped before each run, where permitted). --million adds (e): one million
# empty files in 1,000 directories, once, warm, for tvc's resident memory on a huge tree.
# --clone adds (f): (a) and (c) copied within one btrfs volume (a loop image, root only), where
# tvc and cp clone extents and rsync copies. --only takes workload letters ("bc", "f") and runs
# only those.
#
# Every tool, tvc included, is timed as `CMD && sync`, so all are compared until their data is
# on disk (cp and rsync return while it is still in the page cache). Prints, per workload, the
# median time of each tool, the ratio tvc / best peer, and tvc's largest peak resident memory
# over its runs (GNU time's %M). (g) times a move of (b) within one file system: tvc (which
# renames), tvc with TVC_MOVE=copy (copy and remove) and mv.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=3
quick=0
million=0
clone=0
only=abcdefg
work=/var/tmp/tvc-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --runs) runs=$2; shift ;;
    --dir) work=$2; shift ;;
    --million) million=1 ;;
    --clone) clone=1 ;;
    --only) only=$2; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

"$top/scripts/setup.sh"
"$top/scripts/build.sh" build-release Release -DTVC_BUILD_TESTS=OFF >/dev/null
tvc="$top/build-release/tvc"
for tool in rsync bc; do command -v $tool >/dev/null || apt-get install -y -qq $tool >/dev/null; done
[ -x /usr/bin/time ] || apt-get install -y -qq time >/dev/null  # GNU time, for peak memory
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state"
export XDG_RUNTIME_DIR="$work/home/run"
mkdir -p "$work" "$HOME"

can_drop=0
if [ -w /proc/sys/vm/drop_caches ]; then can_drop=1; fi
drop() { sync; [ $can_drop -eq 1 ] && echo 3 > /proc/sys/vm/drop_caches || true; }

# ---------------------------------------------------------------- data
big_mib=4096; nfiles=100000; ndirs=1000
if [ $quick -eq 1 ]; then big_mib=512; nfiles=10000; ndirs=100; fi
src="$work/src"
if [ ! -f "$src/big/big.bin" ] || [ "$(stat -c %s "$src/big/big.bin")" -ne $((big_mib << 20)) ]; then
  mkdir -p "$src/big"
  head -c $((big_mib << 20)) /dev/urandom > "$src/big/big.bin"
fi
if [ ! -f "$src/small/.done-$nfiles" ]; then
  rm -rf "$src/small"; mkdir -p "$src/small"
  python3 - "$src/small" "$nfiles" "$ndirs" <<'PY'
import os, sys
root, n, d = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = os.urandom(4096 * 64)
for i in range(n):
    sub = os.path.join(root, "d%04d" % (i % d))
    if i < d: os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, "f%06d" % i), "wb") as f:
        f.write(data[(i * 4096) % (len(data) - 4096):][:4096])
open(os.path.join(root, ".done-%d" % n), "w").close()
PY
fi
if [ ! -d "$src/linux" ]; then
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

# run_one TOOL SRC DST COLD -> seconds; tvc's peak resident memory (KiB) goes to $rss_file.
rss_file="$work/rss"
run_one() {
  local tool=$1 s=$2 d=$3 cold=$4
  [ "$cold" = cold ] && drop
  local t0 t1
  t0=$(now)
  case $tool in
    tvc) /usr/bin/time -f %M -o "$rss_file" \
           "$tvc" --cmd=force_copy --log=FALSE --filelog=FALSE "$s" --to="$d/" >/dev/null && sync ;;
    tvc-diff) /usr/bin/time -f %M -o "$rss_file" \
           "$tvc" --cmd=diff --log=FALSE --filelog=FALSE "$s" --to="$d/" >/dev/null && sync ;;
    cp) cp -a "$s" "$d/" && sync ;;
    rsync) rsync -a "$s" "$d/" && sync ;;
    rsync-noop) rsync -a "$s" "$d/" && sync ;;
  esac
  t1=$(now)
  echo "$t1 - $t0" | bc
}

# bench NAME SRC COLD TOOLS...: fresh destination for every run unless the tool re-runs
bench() {
  local name=$1 s=$2 cold=$3; shift 3
  local line="$name ($cold)"
  local tvc_med="" best="" tvc_rss=0
  for tool in "$@"; do
    local times=()
    for _ in $(seq "$runs"); do
      local d="$work/dst-$tool"
      case $tool in
        tvc-diff|rsync-noop) ;;  # the destination holds an up-to-date copy
        *) rm -rf "$d"; mkdir -p "$d" ;;
      esac
      times+=("$(run_one "$tool" "$s" "$d" "$cold")")
      case $tool in
        tvc|tvc-diff) rss=$(tail -1 "$rss_file"); [ "$rss" -gt "$tvc_rss" ] && tvc_rss=$rss ;;
      esac
    done
    local med
    med=$(printf '%s\n' "${times[@]}" | median)
    line+=$(printf '  %s=%.2fs' "$tool" "$med")
    case $tool in
      tvc|tvc-diff) tvc_med=$med ;;
      *) if [ -z "$best" ] || [ "$(echo "$med < $best" | bc)" = 1 ]; then best=$med; fi ;;
    esac
  done
  line+=$(printf '  ratio=%.2f  tvc-rss=%dMiB' "$(echo "$tvc_med / $best" | bc -l)" $((tvc_rss / 1024)))
  echo "$line"
}

echo "machine: $(nproc) cores, $(free -g | awk '/Mem/ {print $2}') GiB, $(uname -r), $(df -h "$work" | awk 'NR==2 {print $1, $2}')"
echo "runs per tool: $runs; cold = page cache dropped before each run (permitted: $can_drop)"
wants() { [[ $only == *$1* ]]; }
for mode in warm cold; do
  [ $mode = cold ] && [ $can_drop -eq 0 ] && { echo "cold runs skipped: cannot drop caches"; continue; }
  wants a && bench "a) ${big_mib} MiB file" "$src/big" $mode tvc cp rsync
  wants b && bench "b) $nfiles x 4 KiB" "$src/small" $mode tvc cp rsync
  wants c && bench "c) linux source" "$src/linux" $mode tvc cp rsync
  if wants d; then
    # d) no-op: make the destinations up to date once, then time the re-runs.
    rm -rf "$work/dst-tvc-diff" "$work/dst-rsync-noop"; mkdir -p "$work/dst-tvc-diff" "$work/dst-rsync-noop"
    "$tvc" --cmd=diff --log=FALSE --filelog=FALSE "$src/linux" --to="$work/dst-tvc-diff/" >/dev/null
    rsync -a "$src/linux" "$work/dst-rsync-noop/"
    bench "d) linux no-op re-run" "$src/linux" $mode tvc-diff rsync-noop
  fi
done

# g) a move of (b) within one file system: tvc renames the tree; TVC_MOVE=copy times the copy
# and removal it replaces; mv for comparison. The source is made afresh before each run (not
# timed); every run is timed with its sync, warm.
if wants g; then
  line="g) move of $nfiles x 4 KiB (warm)"
  for tool in tvc-move tvc-move-copy mv; do
    times=()
    for _ in $(seq "$runs"); do
      rm -rf "$work/mv-src" "$work/mv-dst"; mkdir -p "$work/mv-dst"
      cp -a "$src/small" "$work/mv-src"; sync
      t0=$(now)
      case $tool in
        tvc-move) "$tvc" --cmd=move --log=FALSE --filelog=FALSE "$work/mv-src" \
                    --to="$work/mv-dst/" >/dev/null && sync ;;
        tvc-move-copy) TVC_MOVE=copy "$tvc" --cmd=move --log=FALSE --filelog=FALSE \
                         "$work/mv-src" --to="$work/mv-dst/" >/dev/null && sync ;;
        mv) mv "$work/mv-src" "$work/mv-dst/" && sync ;;
      esac
      t1=$(now)
      times+=("$(echo "$t1 - $t0" | bc)")
    done
    line+=$(printf '  %s=%.2fs' "$tool" "$(printf '%s\n' "${times[@]}" | median)")
  done
  echo "$line"
  rm -rf "$work/mv-src" "$work/mv-dst"
fi

# f) within one copy-on-write volume: a btrfs file system in a sparse loop image on the same
# disk. cp -a clones there as well (coreutils 9 defaults to --reflink=auto); rsync copies.
if [ $clone -eq 1 ] && wants f; then
  cow="$work/cow"
  mkdir -p "$cow"
  if ! mountpoint -q "$cow"; then
    rm -f "$work/cow.img"
    truncate -s 32G "$work/cow.img"
    mkfs.btrfs -q -f "$work/cow.img"
    mount -o loop "$work/cow.img" "$cow"
  fi
  if [ ! -f "$cow/src/.done" ]; then
    mkdir -p "$cow/src"
    cp -a --reflink=never "$src/big" "$src/linux" "$cow/src/"
    touch "$cow/src/.done"
  fi
  saved=$work
  work=$cow
  for mode in warm cold; do
    [ $mode = cold ] && [ $can_drop -eq 0 ] && continue
    bench "f) ${big_mib} MiB file, one btrfs" "$cow/src/big" $mode tvc cp rsync
    bench "f) linux source, one btrfs" "$cow/src/linux" $mode tvc cp rsync
  done
  work=$saved
  umount "$cow"
fi

# e) one million empty files: tvc's resident memory on a huge tree (target: the ring buffer plus
# 64 MiB), against cp -a; once, warm.
if [ $million -eq 1 ]; then
  if [ ! -f "$src/million/.done" ]; then
    rm -rf "$src/million"; mkdir -p "$src/million"
    python3 - "$src/million" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(1000):
    sub = os.path.join(root, "d%04d" % d)
    os.makedirs(sub)
    for i in range(1000):
        open(os.path.join(sub, "e%04d" % i), "wb").close()
open(os.path.join(root, ".done"), "w").close()
PY
  fi
  runs=1 bench "e) 1,000,000 empty files" "$src/million" warm tvc cp
fi
