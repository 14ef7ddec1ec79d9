# Style of the change: the C++ lines it adds or alters follow .clang-format
# (git clang-format against the change's base), and every include points
# down the layers (scripts/check-includes).
#
# The base: the merge base with origin/main (else main) when HEAD is not on
# it, else the previous commit (a fresh clone of main checks its last
# commit); with neither, no lines are checked and the section says so.
scripts/check-includes
ci_deps format
ci_format_base=""
for ci_main in origin/main main; do
  if git rev-parse -q --verify "$ci_main^{commit}" >/dev/null; then
    ci_merge_base=$(git merge-base HEAD "$ci_main" 2>/dev/null || true)
    if [ -n "$ci_merge_base" ] && [ "$ci_merge_base" != "$(git rev-parse HEAD)" ]; then
      ci_format_base=$ci_merge_base
    fi
    break
  fi
done
if [ -z "$ci_format_base" ] && git rev-parse -q --verify 'HEAD~1^{commit}' >/dev/null; then
  ci_format_base=$(git rev-parse HEAD~1)
fi
if [ -z "$ci_format_base" ]; then
  echo "format: no commit to compare with (a single commit or a shallow clone): no lines checked"
else
  echo "format: the lines changed since $(git rev-parse --short "$ci_format_base")"
  ci_format_diff=$(git clang-format --quiet --diff --extensions c,h,cpp,hpp "$ci_format_base" -- 2>&1) ||
    { echo "$ci_format_diff"; echo "format: git clang-format failed" >&2; false; }
  if printf '%s\n' "$ci_format_diff" | grep -q '^diff '; then
    printf '%s\n' "$ci_format_diff"
    echo "format: the lines above do not follow .clang-format (git clang-format $ci_format_base formats them)" >&2
    false
  fi
  echo "format: every changed line follows .clang-format"
fi
