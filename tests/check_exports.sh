#!/usr/bin/env bash
# The shared object exports the five C functions and, besides them, only the
# type information of the public exception types (so that hosts catch them
# by type). Anything else of ours in the dynamic symbol table is a failure.
set -euo pipefail
lib=$1
defined=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
functions=$(printf '%s\n' $defined | grep -E '^(FIdAll|SetUpFilters|SetData|CompressEcgPackets|DeCompressEcgPackets)$' | sort)
expected=$(printf '%s\n' CompressEcgPackets DeCompressEcgPackets FIdAll SetData SetUpFilters)
if [ "$functions" != "$expected" ]; then
  echo "exported functions differ:"; diff <(echo "$expected") <(echo "$functions") || true; exit 1
fi
# Allowed besides: typeinfo, typeinfo names and vtables of ecgdsp's exception types.
others=$(printf '%s\n' $defined | grep -vE '^(FIdAll|SetUpFilters|SetData|CompressEcgPackets|DeCompressEcgPackets)$' \
  | grep -vE '^_ZT[ISV](N6ecgdsp(18FloatingPointError|17DivideByZeroError|21InvalidOperationError|13OverflowError)E|10EListError)$' \
  | grep -vE '^(_init|_fini|_edata|_end|__bss_start)$' || true)
if [ -n "$others" ]; then
  echo "unexpected exported symbols:"; echo "$others" | c++filt; exit 1
fi
echo "exports: $(echo "$functions" | tr '\n' ' ')"
