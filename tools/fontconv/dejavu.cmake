# Writes the two committed proportional fonts with fontconv. One list of
# arguments serves both `make fonts` (OUT_DIR = Library/Inc/Fonts) and the
# test that regenerates them into the build tree and compares.
#   cmake -DFONTCONV=<fontconv> -DTTF=<DejaVuSans.ttf> -DOUT_DIR=<dir> [-DCOMPARE_DIR=<dir>] -P dejavu.cmake
foreach(var FONTCONV TTF OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "dejavu.cmake needs -D${var}=...")
  endif()
endforeach()

foreach(size 9 12)
  execute_process(
    COMMAND ${FONTCONV} -o ${OUT_DIR}/DejaVuSans${size}.h
            --note "Licence: LICENSE-DejaVu.txt beside this file; it travels with these bitmaps."
            ${TTF} ${size} 0x20 0x7E DejaVuSans${size}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "fontconv failed for DejaVuSans${size}")
  endif()
endforeach()

# With -DCOMPARE_DIR=<dir>: the fonts just written must equal those in <dir>
# (the test that the committed headers are what the converter makes today).
if(DEFINED COMPARE_DIR)
  foreach(size 9 12)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                            ${OUT_DIR}/DejaVuSans${size}.h ${COMPARE_DIR}/DejaVuSans${size}.h
                    RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      message(FATAL_ERROR "${COMPARE_DIR}/DejaVuSans${size}.h is not what fontconv makes from ${TTF}; "
                          "run make fonts and commit the result")
    endif()
  endforeach()
endif()
