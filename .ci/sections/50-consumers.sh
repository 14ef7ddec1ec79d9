# The Linking commands of docs/c-api.md: the installed packages through CMake and
# pkg-config, add_subdirectory, the public header alone; the example hosts
# for Linux and, cross-built against the Windows package, under Wine. The
# prefixes and build directories are in a scratch directory: the example
# hosts use only what the install provides.
ci_linux_build
ci_windows_build
scratch=$(mktemp -d)
prefix="$scratch/ecgdsp-install"
cmake --install build --prefix "$prefix"
"$prefix/bin/ecgtool" --version   # starts from the prefix: run path $ORIGIN/../lib
for example in c-acquisition cpp-records; do
  cmake -S "examples/$example" -B "$scratch/$example" -DCMAKE_PREFIX_PATH="$prefix"
  cmake --build "$scratch/$example"
done
"$scratch/c-acquisition/acquisition" | tee "$scratch/c-acquisition.out"
"$scratch/cpp-records/records" | tee "$scratch/cpp-records.out"
# The C host again with pkg-config alone; its output must not change.
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" cc -std=c99 -Wall -Wextra -pedantic -Werror \
  examples/c-acquisition/acquisition.c -o "$scratch/acquisition-pkg-config" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs ecgdsp) \
  -Wl,-rpath,"$prefix/lib"
"$scratch/acquisition-pkg-config" | cmp - "$scratch/c-acquisition.out"
echo "pkg-config build of the C host: same output"
# Embedded: configuring fails if ecgdsp looks up GoogleTest or Benchmark
# (a REQUIRED lookup of a disabled package is an error).
cmake -S examples/add-subdirectory -B "$scratch/add-subdirectory" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
cmake --build "$scratch/add-subdirectory" -j"$ci_jobs"
"$scratch/add-subdirectory/embedding_host"
# The public header on its own, in every language version a host may use,
# for Linux and for Windows; the record-tree helpers need C++17.
header_check() {  # compiler, language, standard, header
  printf '#include <ecgdsp/%s>\n' "$4" |
    "$1" -x "$2" -std="$3" -Wall -Wextra -pedantic -Werror -fsyntax-only -I "$prefix/include" -
}
for cc in gcc i686-w64-mingw32-gcc; do
  for std in c89 c99 c11; do header_check "$cc" c "$std" ecgdsp.h; done
done
for cxx in g++ i686-w64-mingw32-g++; do
  for std in c++11 c++17 c++20; do header_check "$cxx" c++ "$std" ecgdsp.h; done
  for std in c++17 c++20; do header_check "$cxx" c++ "$std" record_tree.hpp; done
done
echo "ecgdsp.h alone: C89, C99, C11, C++11, C++17, C++20 with gcc and MinGW-w64; record_tree.hpp: C++17, C++20"
# The C fragments of the README and docs/ that are whole files (they
# include the header with <>) compile as written.
awk -v dir="$scratch" '/^```c$/ {n++; f=1; next} /^```$/ {f=0} f {print > (dir "/readme-" n ".c")}' README.md docs/*.md
fragments=0
for fragment in "$scratch"/readme-*.c; do
  grep -q '^#include <ecgdsp/ecgdsp.h>' "$fragment" || continue
  gcc -std=c99 -Wall -Wextra -pedantic -Werror -fsyntax-only -I "$prefix/include" "$fragment"
  fragments=$((fragments + 1))
done
echo "C fragments of the documentation that are whole files: $fragments, each compiled"
[ "$fragments" -gt 0 ] || { echo "no C fragment of the documentation was compiled"; exit 1; }
# Both hosts cross-built against the installed Windows package and run under
# Wine from a directory with the package's DLLs; the text must be the Linux
# one (Windows line ends aside). wine-run.sh runs a host again only if Wine
# died at exit after its last line.
for example in c-acquisition cpp-records; do
  dir="$scratch/$example-win"
  cmake -S "examples/$example" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" \
    -Decgdsp_DIR="$PWD/build-win/package/lib/cmake/ecgdsp"
  cmake --build "$dir"
  cp build-win/package/bin/*.dll "$dir/"
  exe=$(basename "$dir"/*.exe)
  last=$(tail -n 1 "$scratch/$example.out" | sed 's/[][\\.*^$+?(){}|]/\\&/g')
  (cd "$dir" && ECGDSP_WINE_FINAL_LINE="^$last\$" "$OLDPWD/cmake/wine-run.sh" wine "$exe" >wine.out)
  tr -d '\r' <"$dir/wine.out" | cmp - "$scratch/$example.out"
  echo "$example: Windows (Wine) output identical to Linux, $(wc -l <"$scratch/$example.out") lines"
done
rm -rf "$scratch"
