# The fuzz target over the Exif tag reader and the IFD reader, seeded with the fixtures.
include(${CMAKE_CURRENT_LIST_DIR}/fixtures.cmake)
kv_add_fuzzer(imagefile_exif_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exif_fuzzer.cpp
  LIBS kvimagefile
  CORPUS ${KV_IMAGEFILE_FIXTURES}
  SECONDS 20)
if(TARGET imagefile_exif_fuzzer)
  add_dependencies(imagefile_exif_fuzzer imagefile_fixtures)
endif()

# The fuzz target over the JPEG reader's marker layer and its decodings, seeded with the codec
# fixtures.
kv_add_fuzzer(imagefile_jpeg_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpeg_fuzzer.cpp
  LIBS kvimagefile
  CORPUS ${KV_JPEG_FIXTURES}
  SECONDS 20)
if(TARGET imagefile_jpeg_fuzzer)
  add_dependencies(imagefile_jpeg_fuzzer imagefile_fixtures)
endif()

# The fuzz target over the image and thumbnail reading of both Exif readers and
# Exif_Information, seeded with the Exif JPEG and TIFF fixtures.
kv_add_fuzzer(imagefile_exif_image_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exif_image_fuzzer.cpp
  LIBS kvimagefile
  CORPUS ${KV_IMAGEFILE_FIXTURES}
  SECONDS 20)
if(TARGET imagefile_exif_image_fuzzer)
  add_dependencies(imagefile_exif_image_fuzzer imagefile_fixtures)
endif()
