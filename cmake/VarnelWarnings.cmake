# Strict warnings for the project's own targets (third-party code is not affected).
function(varnel_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<OR:$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>,$<COMPILE_LANG_AND_ID:C,GNU,Clang>>:-Wall -Wextra -Werror>)
endfunction()
