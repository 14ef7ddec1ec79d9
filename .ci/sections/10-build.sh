# Warning-free Release build (-Wall -Wextra -Werror) and the README's test
# command.
ci_linux_build
ctest --test-dir build --output-on-failure -j"$ci_jobs"
