#!/bin/sh
# Runs every ecgtool command with two builds on the same recordings and
# compares what they write: every output file, the report on standard
# output and the messages on standard error, byte for byte.
#
#   tools/compare_ecgtool.sh OLD_ECGTOOL NEW_ECGTOOL [DATA_DIR]
#
# DATA_DIR holds the records 100 and test01_00s (WFDB) and test01_00s.edf
# (default ../shared/data from the repository). Exit status 0 when both
# builds wrote the same, 1 with the differences listed otherwise.
set -eu

[ $# -ge 2 ] || { echo "usage: $0 OLD_ECGTOOL NEW_ECGTOOL [DATA_DIR]" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
data=$(realpath "${3:-$(dirname "$0")/../../shared/data}")
for f in 100.hea test01_00s.hea test01_00s.dat test01_00s.edf; do
  [ -f "$data/$f" ] || { echo "$0: $data/$f is missing" >&2; exit 2; }
done
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

# One run: NAME ARGS...; outputs go to the current directory, the report to
# NAME.out and NAME.err, the exit status to NAME.status.
run() {
  name=$1
  shift
  status=0
  "$tool" "$@" >"$name.out" 2>"$name.err" || status=$?
  echo "$status" >"$name.status"
}

runs() {
  for rec in 100 test01_00s test01_00s.edf; do
    r=$data/$rec
    t=$(echo "$rec" | tr . _)
    run "filter_$t" filter "$r" -o "filter_$t" --plot "filter_$t.svg" --from 1 --duration 4
    run "filter_edf_$t" filter "$r" -o "filter_edf_$t.edf"
    run "filter_bdf_$t" filter "$r" -o "filter_bdf_$t" --format bdf --leads 1 --no-hp
    run "stream_$t" stream "$r" -o "stream_$t" --plot "stream_$t.svg" --block 100
    run "stream_212_$t" stream "$r" -o "stream_212_$t" --format wfdb --wfdb-format 212 --mode 1
    run "stream_edf_$t" stream "$r" -o "stream_edf_$t.edf" --no-lp
    run "pack_$t" pack "$r" -o "pack_$t.pack" --seconds 3
    run "unpack_$t" unpack "pack_$t.pack" -o "unpack_$t"
    run "unpack_edf_$t" unpack "pack_$t.pack" -o "unpack_edf_$t.edf"
    run "roundtrip_$t" roundtrip "$r" --plot "roundtrip_$t.svg" --from 2 --duration 3
    run "convert_$t" convert "$r" -o "convert_$t"
    run "convert_edf_$t" convert "$r" -o "convert_edf_$t.edf" --leads 0
    run "convert_wfdb_$t" convert "$r" -o "convert_wfdb_$t" --format wfdb --wfdb-format 212
  done
  raw="$data/test01_00s.dat"
  run convert_raw convert "$raw" --raw --channels 4 --rate 500 --gain 100 -o convert_raw
  run stream_raw stream "$raw" --raw --channels 4 --rate 500 -o stream_raw --leads 3,1
  run roundtrip_raw roundtrip "$raw" --raw --channels 4 --rate 500
  run demo demo --plot demo.svg --save demo
  run demo_edf demo --time 8 --seed 3 --plot demo_edf.svg --save demo_edf.edf
  # Refusals: the message and the status.
  run no_output filter "$data/100"
  run stream_no_output stream "$data/100"
  run pack_no_output pack "$data/100"
  run unpack_no_output unpack pack_100.pack
  run raw_options filter "$data/100" -o raw_options --rate 360
  run plot_beyond filter "$data/test01_00s" --plot plot_beyond.svg --from 100
  run zero_count filter "$data/test01_00s" -o zero_count --zero 1,2,3
  run lp_too_high stream "$data/test01_00s" -o lp_too_high --lp 300
  run signal_file convert "$data/100.dat" -o signal_file
  run edf_name_for_wfdb convert "$data/100" -o edf_name.edf --format wfdb
  run too_many_leads pack "$data/100" -o too_many.pack --leads 0,1,0,1,0,1,0,1,0
  run help --help
}

for side in old new; do
  mkdir "$work/$side"
  eval "tool=\$$side"
  (cd "$work/$side" && runs)
done

if diff -r "$work/old" "$work/new"; then
  echo "same: $(ls "$work/new" | wc -l) files of $(ls "$work/new" | grep -c '\.status$') runs"
  exit 0
fi
exit 1
