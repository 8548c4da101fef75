# The C and C++ sources against .clang-format, as `clang-format
# --dry-run -Werror` sees them (run as a test; needs the same clang-format
# major version as the developers', Debian's clang-format-14).
#   cmake -DCLANG_FORMAT=<program> -DSOURCE=<source dir> -P format-check.cmake
# Generated files (*.g.h) are the generator's to lay out; directories whose
# .clang-format disables formatting (the public C header) are skipped by
# clang-format itself.
set(files)
foreach(dir api commands examples include link tests tools)
  file(GLOB_RECURSE found ${SOURCE}/${dir}/*.c ${SOURCE}/${dir}/*.cpp ${SOURCE}/${dir}/*.h
       ${SOURCE}/${dir}/*.hpp)
  list(APPEND files ${found})
endforeach()
list(FILTER files EXCLUDE REGEX "\\.g\\.h$")
list(LENGTH files count)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files}
                RESULT_VARIABLE status ERROR_VARIABLE report)
if(NOT status EQUAL 0)
  string(REGEX MATCHALL "[^\n]+: error: [^\n]+" errors "${report}")
  list(LENGTH errors problems)
  message(FATAL_ERROR "${problems} lines differ from .clang-format (clang-format -i fixes them):\n${report}")
endif()
message(STATUS "${count} files as .clang-format lays them out")
