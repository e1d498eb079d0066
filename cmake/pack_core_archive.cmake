# Packs the core resource folder into a zip archive and writes the assembler file that links
# its bytes into the core (run with cmake -P).
#   QN_SOURCE    resource folder (resources/core)
#   QN_STAGE     scratch folder for the staged copy
#   QN_OUTPUT    archive to write
#   QN_ASM       assembler file to write
#   QN_TEMPLATE  its template
#   QN_SHA       source revision, stored as sha1.txt
#   QN_DEFAULT_FONT  the installed font file stored as fonts/default.ttf (not kept in the sources)
#   QN_DEFAULT_FONT_NOTICE  its copyright and licence notice, stored as fonts/default.ttf.copyright
#   QN_NOISE_SCRIPT  the script that writes textures/noise.tga (made, not kept in the sources)
file(REMOVE_RECURSE ${QN_STAGE})
file(MAKE_DIRECTORY ${QN_STAGE})
file(COPY ${QN_SOURCE}/ DESTINATION ${QN_STAGE})
file(WRITE ${QN_STAGE}/sha1.txt "${QN_SHA}")
if(QN_DEFAULT_FONT)
  file(MAKE_DIRECTORY ${QN_STAGE}/fonts)
  file(COPY_FILE ${QN_DEFAULT_FONT} ${QN_STAGE}/fonts/default.ttf)
  if(QN_DEFAULT_FONT_NOTICE)
    file(COPY_FILE ${QN_DEFAULT_FONT_NOTICE} ${QN_STAGE}/fonts/default.ttf.copyright)
  endif()
endif()
if(QN_NOISE_SCRIPT)
  file(MAKE_DIRECTORY ${QN_STAGE}/textures)
  execute_process(COMMAND sh ${QN_NOISE_SCRIPT} ${QN_STAGE}/textures/noise.tga RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Writing the noise texture failed: ${result}")
  endif()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${QN_STAGE} ${QN_STAGE}/*)
list(SORT files)
file(REMOVE ${QN_OUTPUT}.tmp)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${QN_OUTPUT}.tmp --format=zip --mtime=2000-01-01 -- ${files}
  WORKING_DIRECTORY ${QN_STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Packing the core archive failed: ${result}")
endif()
file(RENAME ${QN_OUTPUT}.tmp ${QN_OUTPUT})
file(SHA256 ${QN_OUTPUT} QN_DIGEST)
configure_file(${QN_TEMPLATE} ${QN_ASM} @ONLY)
