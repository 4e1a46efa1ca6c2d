# -h/--help and unknown options, the same way in every script. Sourced right after
# `set -euo pipefail`, before anything is built, started or written, so that asking for help or
# mistyping an option never does work.

# usage_of SCRIPT: the comment block at the top of SCRIPT (after its first line, up to
# `set -euo pipefail`), without the comment marks.
usage_of() { sed -n '2,/^set -euo pipefail$/{/^#/{s/^# \{0,1\}//;p}}' "$1"; }

# take_help SCRIPT KNOWN ARG...: prints SCRIPT's usage on standard output and exits 0 when an ARG
# is -h or --help; exits 64, naming it, at the first ARG that looks like an option ("-...") and
# matches none of the blank-separated patterns in KNOWN. Nothing after "--" is looked at.
take_help() {
  local script=$1 arg pattern known_option
  local -a known
  read -ra known <<<"$2"
  shift 2
  for arg; do
    case $arg in
      --) break ;;
      -h | --help) usage_of "$script"; exit 0 ;;
    esac
  done
  for arg; do
    case $arg in
      --) break ;;
      -*) ;;
      *) continue ;;
    esac
    known_option=false
    for pattern in "${known[@]}"; do
      # shellcheck disable=SC2053  # the pattern is meant as one
      [[ $arg == $pattern ]] && known_option=true
    done
    $known_option || { echo "${script##*/}: unknown option $arg (see --help)" >&2; exit 64; }
  done
}
