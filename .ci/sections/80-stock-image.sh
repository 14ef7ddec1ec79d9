# The documentation as a new user runs it, from a fresh clone. First, every
# relative link of the Markdown pages points to something that exists. Then
# the README's `sh fresh-machine` blocks (the main job, the tests, the
# Python package, the C library), as written, on the stock machine image,
# where every package that a new machine lacks is hidden in a private mount
# namespace (../shared/tools/stock-image) and the commands' install step
# installs into that namespace only, each command in a namespace of its own.
# Then the README's other `sh` blocks and its `python` blocks (with the
# Python package that the install put into ecgdsp-py), in order, as one
# script; then the tutorial's `sh` blocks as one script. Whatever they leave
# is ignored by git.
.ci/check-links $(git ls-files '*.md')
stock=$PWD/../shared/tools/stock-image
[ -x "$stock" ] || { echo "no $stock: cannot run the README on the stock image"; exit 1; }
doc_blocks() {  # FILE INFO: each fenced block whose info string is INFO, NUL-terminated
  awk -v info="$2" '
    !fenced && /^```/ {fenced = 1; taken = (substr($0, 4) == info); next}
    fenced && /^```$/ {if (taken) printf "%c", 0; fenced = taken = 0; next}
    taken {print}' "$1"
}
doc_script() {  # FILE: its sh blocks, and its python blocks run by Debian's Python, in order
  awk '
    !fenced && /^```/ {fenced = 1; kind = substr($0, 4)
                       if (kind == "python") print "PYTHONPATH=$PWD/ecgdsp-py /usr/bin/python3 - <<'"'"'PYTHON'"'"'"
                       next}
    fenced && /^```$/ {if (kind == "python") print "PYTHON"; fenced = 0; kind = ""; next}
    kind == "sh" || kind == "python" {print}' "$1"
}
stock_dir=$(mktemp -d)
ln -s "$(cd ../shared && pwd)" "$stock_dir/shared"   # the clone's ../shared
git clone -q "$PWD" "$stock_dir/ecgdsp"
clone=$stock_dir/ecgdsp
mapfile -d '' -t commands < <(doc_blocks "$clone/README.md" "sh fresh-machine")
[ ${#commands[@]} -ge 2 ] ||
  { echo "README, Install: ${#commands[@]} commands for a fresh machine where the main job and the tests were expected"; exit 1; }
for command in "${commands[@]}"; do
  printf '$ %s\n' "$command"
  start=$(ci_ms)
  (cd "$clone" && "$stock" bash -euo pipefail -c "$command" </dev/null) ||
    { echo "README command failed on the stock image: $command"; exit 1; }
  echo "stock image: $(( ($(ci_ms) - start) / 1000 )) s"
done
test -s "$clone/demo.svg" || { echo "the main job wrote no demo.svg"; exit 1; }
for page in README.md docs/tutorial.md; do
  doc_script "$clone/$page" > "$stock_dir/script.sh"
  echo "$page: $(grep -c . "$stock_dir/script.sh") lines of commands"
  start=$(ci_ms)
  (cd "$clone" && bash -euo pipefail "$stock_dir/script.sh" </dev/null) ||
    { echo "$page: a command failed"; exit 1; }
  echo "$page: $(( ($(ci_ms) - start) / 1000 )) s"
done
# What the commands leave is ignored by git.
left=$(git -C "$clone" status --porcelain --untracked-files=all)
[ -z "$left" ] || { echo "the documentation's commands leave files git does not ignore:"; echo "$left"; exit 1; }
rm -rf "$stock_dir"
