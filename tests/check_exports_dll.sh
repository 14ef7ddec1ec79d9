#!/usr/bin/env bash
# ecgdsp.dll exports exactly the five C functions under their underscore
# names, and imports no DLL but the system's and the shipped run time, which
# it must import: with a static run time the exceptions would not reach the
# host.
#   check_exports_dll.sh <objdump> <ecgdsp.dll>
set -euo pipefail
objdump=$1
dll=$2
dump=$("$objdump" -p "$dll")
exports=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' \
  | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
expected=$(printf '%s\n' _CompressEcgPackets _DeCompressEcgPackets _FIdAll _SetData _SetUpFilters)
if [ "$exports" != "$expected" ]; then
  echo "export table differs:"; diff <(echo "$expected") <(echo "$exports") || true; exit 1
fi
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
others=$(printf '%s\n' "$imports" | grep -viE '^(kernel32|user32|msvcrt)\.dll$' \
  | grep -vxE 'libgcc_s_dw2-1\.dll|libstdc\+\+-6\.dll' || true)
if [ -n "$others" ]; then
  echo "unexpected DLL imports:"; echo "$others"; exit 1
fi
for runtime in libgcc_s_dw2-1.dll libstdc++-6.dll; do
  if ! printf '%s\n' "$imports" | grep -qxF "$runtime"; then
    echo "run time linked statically: $runtime is not imported"; exit 1
  fi
done
echo "exports: $(echo "$exports" | tr '\n' ' ')"
echo "imports: $(echo "$imports" | tr '\n' ' ')"
