# embed_resource(<target> <symbol> <file>)
# Compiles <file> into <target> as
#   extern const unsigned char <symbol>[]; extern const size_t <symbol>_size;
# The data is followed by one zero byte (not counted in the size) so text
# resources can be used as zero-terminated strings.
set(VISTREL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)

function(embed_resource target symbol file)
  get_filename_component(abs ${file} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P ${VISTREL_EMBED_SCRIPT}
    DEPENDS ${abs} ${VISTREL_EMBED_SCRIPT}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
