# Lays out the relocatable application tree tethrix.app/ in the build folder.
#   Contents/MacOS/tethrix            the program
#   Contents/Frameworks/              libkvplatform.so, shared by every deliverable
#   Contents/Resources/X.bundle/      folder bundles
#   Contents/Resources/X.dylib        the transport libraries
set(KV_APP_DIR        ${CMAKE_BINARY_DIR}/tethrix.app)
set(KV_APP_MACOS      ${KV_APP_DIR}/Contents/MacOS)
set(KV_APP_FRAMEWORKS ${KV_APP_DIR}/Contents/Frameworks)
set(KV_APP_RESOURCES  ${KV_APP_DIR}/Contents/Resources)
file(MAKE_DIRECTORY ${KV_APP_MACOS} ${KV_APP_FRAMEWORKS} ${KV_APP_RESOURCES})

set(KV_INFO_PLIST_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/Info.plist.in)

# kv_add_bundle(NAME [TARGET t] [VERSION v] [IDENTIFIER id] [DIR resources-dir] SOURCES ...)
# A folder bundle NAME.bundle/Contents/{Info.plist,MacOS/NAME} under DIR (default: the app's Resources),
# built by the target t (default: NAME), so that test bundles can carry a deliverable's name.
function(kv_add_bundle name)
  cmake_parse_arguments(B "" "TARGET;VERSION;IDENTIFIER;DIR" "SOURCES" ${ARGN})
  if(NOT B_TARGET)
    set(B_TARGET ${name})
  endif()
  if(NOT B_VERSION)
    set(B_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT B_IDENTIFIER)
    set(B_IDENTIFIER "com.tethrix.${name}")
  endif()
  if(NOT B_DIR)
    set(B_DIR ${KV_APP_RESOURCES})
  endif()
  set(bundle_dir ${B_DIR}/${name}.bundle)
  add_library(${B_TARGET} MODULE ${B_SOURCES})
  set_target_properties(${B_TARGET} PROPERTIES
    PREFIX "" SUFFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${bundle_dir}/Contents/MacOS
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/../../../../Frameworks;$ORIGIN")
  target_link_libraries(${B_TARGET} PRIVATE kvplatform)
  target_link_options(${B_TARGET} PRIVATE -Wl,--no-undefined)
  set(BUNDLE_EXECUTABLE ${name})
  set(BUNDLE_IDENTIFIER ${B_IDENTIFIER})
  set(BUNDLE_VERSION ${B_VERSION})
  configure_file(${KV_INFO_PLIST_TEMPLATE} ${bundle_dir}/Contents/Info.plist @ONLY)
  file(MAKE_DIRECTORY ${bundle_dir}/Contents/Resources)
endfunction()

# kv_add_dylib(NAME SOURCES ...): a plain shared object NAME.dylib in the app's Resources.
function(kv_add_dylib name)
  cmake_parse_arguments(D "" "" "SOURCES" ${ARGN})
  add_library(${name} MODULE ${D_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".dylib"
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${KV_APP_RESOURCES}
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/../Frameworks")
  target_link_libraries(${name} PRIVATE kvplatform)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

# kv_add_resource(FILE [NAME n]): copies a file into the app's Resources at build time.
function(kv_add_resource file)
  cmake_parse_arguments(R "" "NAME;DIR" "" ${ARGN})
  get_filename_component(src ${file} ABSOLUTE)
  if(NOT R_NAME)
    get_filename_component(R_NAME ${file} NAME)
  endif()
  if(NOT R_DIR)
    set(R_DIR ${KV_APP_RESOURCES})
  endif()
  configure_file(${src} ${R_DIR}/${R_NAME} COPYONLY)
endfunction()

install(DIRECTORY ${KV_APP_DIR} DESTINATION . USE_SOURCE_PERMISSIONS)
