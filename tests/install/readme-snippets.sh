# shellcheck shell=bash
# Sourced by the tests that run the README's snippets: a fenced block of the
# README as a user copies it.
#   readme_snippet README HEADING LANGUAGE N
# prints the Nth block fenced as LANGUAGE (1 for the first) of the section
# whose heading is HEADING (its text, without the #s), up to the next heading;
# fails when there is no such block.
readme_snippet() {
  local readme=$1 heading=$2 language=$3 n=$4 block
  block=$(awk -v heading="$heading" -v fence="\`\`\`$language" -v n="$n" '
    !in_fence && /^#+ / { in_section = (substr($0, index($0, " ") + 1) == heading); next }
    !in_section { next }
    !in_fence && $0 == fence { in_fence = 1; count++; next }
    in_fence && $0 == "```" { in_fence = 0; if (count == n) { found = 1; exit } next }
    in_fence && count == n { print }
    END { exit found ? 0 : 1 }' "$readme") ||
    { echo "the README has no block $n of $language under \"$heading\"" >&2; return 1; }
  printf '%s\n' "$block"
}
