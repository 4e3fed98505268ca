# Sourced by shell tests that try a table of command lines, a row each, after wait_until.sh.
#
# run_command_row PROGRAM ARGUMENTS: runs PROGRAM with ARGUMENTS, words as the shell reads them
# (VAR=value first for the environment, kept when empty), and returns its exit status; its stdout
# and stderr are the caller's. Bounded by wait_guard, only as a guard against a hang.
run_command_row() {
  local program=$1 words settings=()
  eval "words=($2)"
  while [ "${#words[@]}" -gt 0 ] && [[ ${words[0]} == [A-Z]*=* ]]; do
    settings+=("${words[0]}")
    words=("${words[@]:1}")
  done
  timeout "$(wait_guard)" env "${settings[@]}" "$program" "${words[@]}"
}
