#!/usr/bin/env bash
# Fails, naming the lines, when a C or C++ file of the repository differs from what
# clang-format makes of it with the repository's .clang-format.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files -- 'src/*' 'tests/*' 'tools/*' 'bench/*' |
                     grep -E '\.(c|cc|cpp|cxx|h|hh|hpp|hxx)$' || true)
[ ${#files[@]} -eq 0 ] && exit 0
clang-format --dry-run -Werror "${files[@]}"
