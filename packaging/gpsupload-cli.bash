# bash completion for gpsupload-cli

_gpsupload_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    --port)
      # The names a search would use: the first field of each line when the
      # listing goes to a pipe.
      local ports
      ports=$("${COMP_WORDS[0]}" --list-ports 2>/dev/null | cut -f1)
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "auto"$'\n'"all"$'\n'"$ports" -- "$cur"))
      return
      ;;
    --rate)
      COMPREPLY=($(compgen -W "auto 1200 4800 9600 19200 57600 115200" -- "$cur"))
      return
      ;;
    --kind)
      COMPREPLY=($(compgen -W "detail primary secondary" -- "$cur"))
      return
      ;;
    --trace|--log)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
      return
      ;;
    --ports)
      return  # a comma-separated list of names
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--help -h --version --port --rate --kind --legacy --repair --yes -y
      --ports --list-ports --quiet -q --verbose -v --trace --log --json" -- "$cur"))
    return
  fi
  # The map image file.
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -F _gpsupload_cli gpsupload-cli
