# The Exif fixtures, generated at build time with ImageMagick, cjpeg and exiftool, and the JPEG
# codec fixtures with cjpeg, djpeg and jpegtran.
if(NOT TARGET imagefile_fixtures)
  set(KV_IMAGEFILE_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/imagefile_fixtures)
  set(KV_JPEG_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/jpeg_fixtures)
  set(_kv_fixture_scripts ${CMAKE_CURRENT_LIST_DIR}/fixtures)
  add_custom_command(
    OUTPUT ${KV_IMAGEFILE_FIXTURES}/stamp
    COMMAND ${_kv_fixture_scripts}/make_fixtures.sh ${KV_IMAGEFILE_FIXTURES}
    DEPENDS ${_kv_fixture_scripts}/make_fixtures.sh ${_kv_fixture_scripts}/make_makernote.py
            ${_kv_fixture_scripts}/make_raw.py
            ${_kv_fixture_scripts}/make_strip_seeds.py
    COMMENT "Generating Exif fixtures"
    VERBATIM)
  add_custom_command(
    OUTPUT ${KV_JPEG_FIXTURES}/stamp
    COMMAND ${_kv_fixture_scripts}/make_jpeg_fixtures.sh ${KV_JPEG_FIXTURES}
    DEPENDS ${_kv_fixture_scripts}/make_jpeg_fixtures.sh
    COMMENT "Generating JPEG codec fixtures"
    VERBATIM)
  add_custom_target(imagefile_fixtures DEPENDS ${KV_IMAGEFILE_FIXTURES}/stamp ${KV_JPEG_FIXTURES}/stamp)
endif()
