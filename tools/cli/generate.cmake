# Writes the man page and the shell completions that `vexa --generate KIND`
# prints, into OUT/<the place each has under share/>.
#   cmake -DVEXA=path/to/vexa [-DRUNNER=wine] -DOUT=dir -P generate.cmake
foreach(pair "man;man/man1/vexa.1" "bash;bash-completion/completions/vexa"
             "zsh;zsh/site-functions/_vexa" "fish;fish/vendor_completions.d/vexa.fish"
             "powershell;powershell/vexa.ps1")
  list(GET pair 0 kind)
  list(GET pair 1 file)
  get_filename_component(dir ${OUT}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${RUNNER} ${VEXA} --generate ${kind} OUTPUT_VARIABLE text
                  RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "vexa --generate ${kind} failed: ${error}")
  endif()
  # Windows writes CR LF; the files are read by Unix tools too.
  string(REPLACE "\r\n" "\n" text "${text}")
  file(WRITE ${OUT}/${file} "${text}")
endforeach()
