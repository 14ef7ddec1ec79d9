# The README as a new user runs it, from a fresh clone: its two commands for
# a fresh machine ("On a fresh machine"), as written, on the stock machine
# image, where every package that a new machine lacks is hidden in a private
# mount namespace (../shared/tools/stock-image) and the commands' install
# step installs into that namespace only, each command in a namespace of its
# own; then the tutorial's commands. Whatever they leave is ignored by git.
stock=$PWD/../shared/tools/stock-image
[ -x "$stock" ] || { echo "no $stock: cannot run the README on the stock image"; exit 1; }
readme_commands() {  # each sh block of the section $1, NUL-terminated
  awk -v section="## $1" '/^## / {in_section = ($0 == section)}
       in_section && /^```sh$/ {block = 1; next}
       block && /^```$/ {block = 0; printf "%c", 0; next}
       block {print}' README.md
}
mapfile -d '' -t commands < <(readme_commands "On a fresh machine")
[ ${#commands[@]} = 2 ] ||
  { echo "README, On a fresh machine: ${#commands[@]} commands where 2 were expected"; exit 1; }
stock_dir=$(mktemp -d)
ln -s "$(cd ../shared && pwd)" "$stock_dir/shared"   # the clone's ../shared
git clone -q "$PWD" "$stock_dir/ecgdsp"
for command in "${commands[@]}"; do
  printf '$ %s\n' "$command"
  start=$(ci_ms)
  (cd "$stock_dir/ecgdsp" && "$stock" bash -euo pipefail -c "$command" </dev/null) ||
    { echo "README command failed on the stock image: $command"; exit 1; }
  echo "stock image: $(( ($(ci_ms) - start) / 1000 )) s"
done
test -s "$stock_dir/ecgdsp/demo.svg" || { echo "the main job wrote no demo.svg"; exit 1; }
mapfile -d '' -t tutorial < <(readme_commands Tutorial)
printf '%s\n' "${tutorial[@]}" > "$stock_dir/tutorial.sh"
echo "the tutorial: ${#tutorial[@]} blocks of commands"
(cd "$stock_dir/ecgdsp" && bash -euo pipefail "$stock_dir/tutorial.sh" </dev/null)
# What the commands leave is ignored by git.
left=$(git -C "$stock_dir/ecgdsp" status --porcelain --untracked-files=all)
[ -z "$left" ] || { echo "the README's commands leave files git does not ignore:"; echo "$left"; exit 1; }
rm -rf "$stock_dir"
