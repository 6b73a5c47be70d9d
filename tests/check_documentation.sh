#!/usr/bin/env bash
# The three places that list the options agree: the program's --help, the OPTIONS of the
# manual page and the option table of the README (each option with its value, as
# "--machine NAME"). The manual page formats without a warning and names the program's version
# and every preset of --list-machines, as the README does.
#   check_documentation.sh BINARY SOURCE_DIR
set -u
bin=${1:?binary}
src=${2:?source directory}
man="$src/docs/baudwrangler.1"
readme="$src/README.md"
failed=0
fail() {
  echo "$*"
  failed=1
}

command -v groff >/dev/null || { echo "groff is missing (Debian: groff-base)"; exit 1; }

# --help: the option lines of the groups, "  LABEL  help...", before the exit codes.
help_options=$("$bin" --help | sed -n '/^Exit status:/q; s/^  \([^ ].*\)$/\1/p' |
  sed 's/  .*//' | sort)
# Manual page: the tag line after each .TP of the OPTIONS section, its font escapes removed.
man_options=$(awk '/^\.SH /{inside = ($2 == "OPTIONS")} inside && tag {print} {tag = /^\.TP/}' "$man" |
  sed 's/\\f[BIRP]//g; s/\\-/-/g; s/\\(aq/'"'"'/g' | sort)
# README: the first cell of each row of the table under "## Command line".
readme_options=$(awk '/^## /{inside = ($0 == "## Command line")} inside && /^\| `/' "$readme" |
  sed 's/^| \([^|]*\) |.*/\1/; s/`//g; s/ *$//' | sort)

[ -n "$help_options" ] || fail "no options found in --help"
if [ "$help_options" != "$man_options" ]; then
  fail "--help and the manual page list different options (< --help, > manual page):"
  diff <(echo "$help_options") <(echo "$man_options") | grep '^[<>]'
fi
if [ "$help_options" != "$readme_options" ]; then
  fail "--help and the README list different options (< --help, > README):"
  diff <(echo "$help_options") <(echo "$readme_options") | grep '^[<>]'
fi

warnings=$(groff -man -ww -z "$man" 2>&1)
[ -z "$warnings" ] || fail "the manual page formats with warnings: $warnings"

version=$("$bin" --version | sed 's/^baudwrangler //')
grep -q "^\.TH BAUDWRANGLER 1 .*\"Baudwrangler $version\"" "$man" ||
  fail "the manual page's title line does not name version $version"
grep -q "^| \`-V\`, \`--version\` | the program's version ($version)" "$readme" ||
  fail "the README's --version row does not name version $version"

for preset in $("$bin" --list-machines | awk '{print $1}'); do
  grep -q "\\\\fB${preset//-/\\\\-}\\\\fR" "$man" || fail "the manual page lacks the preset $preset"
  grep -q "\`$preset\`" "$readme" || fail "the README lacks the preset $preset"
done
exit $failed
