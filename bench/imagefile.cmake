# Benchmark of the Exif tag reader against libexiv2 on the same camera-sized JPEG.
pkg_check_modules(KV_EXIV2 REQUIRED IMPORTED_TARGET exiv2)
set(KV_BENCH_IMAGEFILE_DIR ${CMAKE_CURRENT_BINARY_DIR}/imagefile_fixtures)
set(KV_FIXTURE_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/../tests/imagefile/fixtures)
add_custom_command(
  OUTPUT ${KV_BENCH_IMAGEFILE_DIR}/camera_sized.jpg
  COMMAND ${KV_FIXTURE_SCRIPTS}/make_fixtures.sh ${KV_BENCH_IMAGEFILE_DIR} camera
  DEPENDS ${KV_FIXTURE_SCRIPTS}/make_fixtures.sh ${KV_FIXTURE_SCRIPTS}/make_makernote.py
  COMMENT "Generating a camera-sized Exif JPEG"
  VERBATIM)
add_custom_target(imagefile_bench_fixtures DEPENDS ${KV_BENCH_IMAGEFILE_DIR}/camera_sized.jpg)

add_executable(imagefile_exif_bench ${CMAKE_CURRENT_LIST_DIR}/imagefile_exif_bench.cpp)
target_link_libraries(imagefile_exif_bench PRIVATE kvimagefile benchmark::benchmark PkgConfig::KV_EXIV2)
target_compile_definitions(imagefile_exif_bench PRIVATE
  KV_BENCH_CAMERA_JPEG="${KV_BENCH_IMAGEFILE_DIR}/camera_sized.jpg")
add_dependencies(imagefile_exif_bench imagefile_bench_fixtures)

# Colour conversion of a camera-sized picture between 4:2:2 YCbCr and packed RGB in 16-line bands.
add_executable(imagefile_color_bench ${CMAKE_CURRENT_LIST_DIR}/imagefile_color_bench.cpp)
target_link_libraries(imagefile_color_bench PRIVATE kvimagefile benchmark::benchmark)

# The JPEG codec against libjpeg-turbo with and without its SIMD code, on the same bytes.
find_package(JPEG REQUIRED)
add_executable(imagefile_jpeg_bench ${CMAKE_CURRENT_LIST_DIR}/imagefile_jpeg_bench.cpp)
target_link_libraries(imagefile_jpeg_bench PRIVATE kvimagefile camsim benchmark::benchmark JPEG::JPEG)
target_include_directories(imagefile_jpeg_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests/imagefile)
