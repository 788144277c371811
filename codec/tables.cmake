# The codec table block: where the build puts it, and the step that appends
# it to a program. Included by codec/ and by folders read before codec/ that
# need the step for their own tests.
include_guard(GLOBAL)

set(ORV_CODEC_TABLE_BLOCK ${CMAKE_BINARY_DIR}/codec/codec_tables.bin CACHE INTERNAL "")
set(ORV_CODEC_ENCODER_PART ${CMAKE_BINARY_DIR}/codec/jpeg_enc.bin CACHE INTERNAL "")

# orv_append_codec_tables(target): after every link of `target`, appends the
# table block with its marker to the executable and puts "jpeg_enc.bin" (the
# fall-back file) next to it.
function(orv_append_codec_tables target)
  add_dependencies(${target} orv_codec_tables)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:make_codec_tables> --append ${ORV_CODEC_TABLE_BLOCK} $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ORV_CODEC_ENCODER_PART} $<TARGET_FILE_DIR:${target}>/jpeg_enc.bin
    VERBATIM)
endfunction()
