# bash completion for tvc. Install as /usr/share/bash-completion/completions/tvc
# (or source it from ~/.bashrc).

_tvc() {
  # The word being completed as typed, '=' included: bash splits "--cmd=sy" at '=' when '=' is
  # in COMP_WORDBREAKS (the default), and then replaces only the part after it.
  local line=${COMP_LINE:0:COMP_POINT}
  local cur=${line##*[[:space:]]}
  local value=${cur#*=}
  local keep=""
  [[ $cur == *=* && $COMP_WORDBREAKS != *=* ]] && keep=${cur%%=*}=

  # The options of the option table that are meant for users; the ones ending in '=' take
  # a value. Surrounded by spaces, one per word.
  local opts=" -h --help -V --version --drive_info --sum_results --cmd= --job= --bufsize= --filelog
    --logfile= --log --no_progress --result_json= --part= --reparse --force_start --skip_empty_dir
    --error_stop --estimate --verify --auto_slow --speed= --low_io --overwrite_del --wipe_del
    --acl --stream --linkdest --recreate --reflink --verifyinfo --srcfile_w= --srcfile= --auto_close
    --force_close --no_exec --listing --dry_run --disk_mode= --include= --exclude= --from_date= --to_date=
    --min_size= --max_size= --no_confirm_del --no_confirm_stop --postproc= --dlsvt=
    --time_allow= --selfinfo --to= --no_ui --ini= "
  # "test" is offered by tvc only with the setting test_mode; its source is a test plan.
  local commands="noexist_only diff update force_copy exist_diff exist_update sync
    sync_update move move_noexist delete verify verify_read verify_check test"

  # After a lone "--" every word is a path.
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == "--" ]]; then
      COMPREPLY=($(compgen -f -- "$cur"))
      return
    fi
  done

  case "$cur" in
    --cmd=*)
      COMPREPLY=($(compgen -W "$commands" -- "$value")) ;;
    --speed=*)
      COMPREPLY=($(compgen -W "full autoslow suspend 1 2 3 4 5 6 7 8 9" -- "$value")) ;;
    --disk_mode=*)
      COMPREPLY=($(compgen -W "same diff auto" -- "$value")) ;;
    --dlsvt=*)
      COMPREPLY=($(compgen -W "none auto always" -- "$value")) ;;
    --to=*|--srcfile=*|--srcfile_w=*|--logfile=*|--result_json=*|--filelog=*)
      COMPREPLY=($(compgen -f -- "$value"))
      compopt -o filenames 2>/dev/null ;;
    --*=*)
      COMPREPLY=() ;;
    -*)
      COMPREPLY=($(compgen -W "$opts" -- "$cur"))
      # An option that takes a value goes on right after its '='.
      [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
      return ;;
    *)
      COMPREPLY=($(compgen -f -- "$cur"))
      compopt -o filenames 2>/dev/null
      return ;;
  esac
  [[ -n $keep ]] && COMPREPLY=("${COMPREPLY[@]/#/$keep}")
}

complete -F _tvc tvc
