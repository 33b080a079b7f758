#!/usr/bin/env bash
# Checks a Windows program's import table: from quibolink.dll it imports
# exactly the given entry points, and no other DLL it needs is one that would
# have to ship beside it (compiler runtime and the like).
#
#   windows/check-imports.sh OBJDUMP PROGRAM.exe NAME...
set -euo pipefail

objdump=$1
program=$2
shift 2
# Windows' own DLLs, found on every Windows installation.
system_dlls='^(kernel32|msvcrt|user32|advapi32|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'

table=$("$objdump" -p "$program")
# "DLL Name: X" opens each DLL's block of "vma hint name" lines.
imports=$(awk '
  /^[ \t]*DLL Name:/ { dll = $3; next }
  dll != "" && /^[ \t]*$/ { dll = ""; next }
  dll != "" && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print dll, $3 }
' <<<"$table")

status=0
while read -r dll; do
  lower=${dll,,}
  if [[ $lower != quibolink.dll && ! $lower =~ $system_dlls ]]; then
    echo "$program: imports from $dll, which would have to ship beside it" >&2
    status=1
  fi
done < <(awk '/^[ \t]*DLL Name:/ { print $3 }' <<<"$table" | sort -u)

actual=$(awk 'tolower($1) == "quibolink.dll" { print $2 }' <<<"$imports" | sort)
expected=$(printf '%s\n' "$@" | sort)
if [[ "$actual" != "$expected" ]]; then
  echo "$program: imports from quibolink.dll differ (< expected, > actual):" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  status=1
fi
[[ $status -eq 0 ]] && echo "$(basename "$program"): imports exactly its $# entry points from quibolink.dll"
exit $status
