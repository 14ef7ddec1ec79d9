# The 32-bit Windows DLL: cross-built with MinGW-w64, its exports, its
# tests under Wine on both code paths, its package, and the host program's
# output compared with the Linux one. cmake/wine-run.sh (the build's
# emulator) runs a program again only for Wine's own crash at exit.
ci_windows_build
ci_linux_build
objdump_win=i686-w64-mingw32-objdump
"$objdump_win" -p build-win/ecgdsp.dll | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p'
bash tests/check_exports_dll.sh "$objdump_win" build-win/ecgdsp.dll
ctest --test-dir build-win --output-on-failure -j"$ci_jobs"
ECGDSP_CODE_PATH=generic ctest --test-dir build-win --output-on-failure -j"$ci_jobs"

# What ships: ecgdsp.dll and the run time in bin/, the import library in lib/.
cmake --build build-win --target package
cmake -E tar tf build-win/ecgdsp-*-win32.zip
# An application directory as a host ships it: its program beside the DLLs.
# Every DLL that a module there imports is either the system's or present.
app=build-win/app
rm -rf "$app" && mkdir -p "$app"
cp build-win/package/bin/*.dll build-win/tests/host/ecgdsp_host_check.exe "$app/"
for module in "$app"/*.dll "$app"/*.exe; do
  for dll in $("$objdump_win" -p "$module" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    case "${dll,,}" in kernel32.dll|user32.dll|msvcrt.dll) continue ;; esac
    [ -e "$app/$dll" ] || { echo "$module imports $dll, which is not shipped"; exit 1; }
  done
done
(cd "$app" && ECGDSP_WINE_FINAL_LINE='^host_check: [0-9]+ bytes, .* identical$' \
   "$OLDPWD/cmake/wine-run.sh" wine ecgdsp_host_check.exe ecgdsp.dll host_check.out)
# The same program against the Linux shared object: the bytes must be equal.
build/tests/host/ecgdsp_host_check build/libecgdsp.so build-win/host_check.linux.out
cmp "$app/host_check.out" build-win/host_check.linux.out
echo "host program output identical on Windows (Wine) and Linux: $(wc -c < build-win/host_check.linux.out) bytes"
