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

# kv_export_only(TARGET LIST...): the target's dynamic symbols are the names of the lists and
# nothing else, and nothing at all from the static libraries it links: an export must be
# defined in one of the target's own objects. A list holds one name a
# line (# starts a comment); a name with "(" or "::" is a C++ name as nm -DC shows it, with
# std::string for the standard string. A C++ name without "(" may hold "*" for any text.
set(KV_STD_STRING "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >")
function(kv_export_only target)
  set(c_names)
  set(cxx_names)
  foreach(list ${ARGN})
    get_filename_component(list ${list} ABSOLUTE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
    file(STRINGS ${list} lines)
    foreach(line ${lines})
      string(STRIP "${line}" line)
      if(line STREQUAL "" OR line MATCHES "^#")
        continue()
      endif()
      if(line MATCHES "[(:]")
        string(REPLACE "std::string" "${KV_STD_STRING}" line "${line}")
        if(line MATCHES "[*]" AND NOT line MATCHES "[(]")
          # A pattern: ld matches it only unquoted, so it must hold no blank.
          if(line MATCHES " ")
            message(FATAL_ERROR "${list}: a pattern may not hold a blank: ${line}")
          endif()
          string(APPEND cxx_names "      ${line};\n")
        else()
          string(APPEND cxx_names "      \"${line}\";\n")
        endif()
      else()
        string(APPEND c_names "    ${line};\n")
      endif()
    endforeach()
  endforeach()
  set(script "{\n")
  if(c_names OR cxx_names)
    string(APPEND script "  global:\n${c_names}")
  endif()
  if(cxx_names)
    string(APPEND script "    extern \"C++\" {\n${cxx_names}    };\n")
  endif()
  string(APPEND script "  local: *;\n};\n")
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "${script}" @ONLY)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--exclude-libs,ALL)
  # mold (1.10) matches no C++ name that carries an ABI tag in a version script: the
  # deliverables keep the system linker, which their export lists are written for.
  if(KV_MOLD_PROGRAM)
    target_link_options(${target} PRIVATE -fuse-ld=bfd)
  endif()
  # The standard library's unique symbols, now hidden, used to keep every loaded shared object
  # from being unloaded; they stay loaded once loaded, as they always were: a detached thread
  # or a static of a deliverable may outlive the last handle on it.
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -Wl,-z,nodelete)
  endif()
endfunction()

# kv_add_bundle(NAME [TARGET t] [VERSION v] [IDENTIFIER id] [DIR resources-dir] [EXPORTS list...]
#               SOURCES ...)
# A folder bundle NAME.bundle/Contents/{Info.plist,MacOS/NAME} under DIR (default: the app's
# Resources), built by the target t (default: NAME), exporting the names of the lists.
function(kv_add_bundle name)
  cmake_parse_arguments(B "" "TARGET;VERSION;IDENTIFIER;DIR" "SOURCES;EXPORTS" ${ARGN})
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
  set(bundle_rpath "$ORIGIN/../../../../Frameworks;$ORIGIN")
  if(NOT B_DIR STREQUAL KV_APP_RESOURCES)
    # Outside the app tree the relative path finds no Frameworks: the tree's, by name, so the
    # bundle loads whether or not its loader keeps the platform runtime (gcc's linker drops a
    # library the program itself never calls).
    list(APPEND bundle_rpath ${KV_APP_FRAMEWORKS})
  endif()
  add_library(${B_TARGET} MODULE ${B_SOURCES})
  set_target_properties(${B_TARGET} PROPERTIES
    PREFIX "" SUFFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${bundle_dir}/Contents/MacOS
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${bundle_rpath}")
  target_link_libraries(${B_TARGET} PRIVATE kvplatform)
  target_link_options(${B_TARGET} PRIVATE -Wl,--no-undefined)
  if(B_EXPORTS)
    kv_export_only(${B_TARGET} ${B_EXPORTS})
  endif()
  set(BUNDLE_EXECUTABLE ${name})
  set(BUNDLE_IDENTIFIER ${B_IDENTIFIER})
  set(BUNDLE_VERSION ${B_VERSION})
  configure_file(${KV_INFO_PLIST_TEMPLATE} ${bundle_dir}/Contents/Info.plist @ONLY)
  file(MAKE_DIRECTORY ${bundle_dir}/Contents/Resources)
endfunction()

# kv_add_dylib(NAME [EXPORTS list...] SOURCES ...): a plain shared object NAME.dylib in the
# app's Resources, exporting the names of the lists.
function(kv_add_dylib name)
  cmake_parse_arguments(D "" "" "SOURCES;EXPORTS" ${ARGN})
  add_library(${name} MODULE ${D_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".dylib"
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${KV_APP_RESOURCES}
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/../Frameworks")
  target_link_libraries(${name} PRIVATE kvplatform)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  if(D_EXPORTS)
    kv_export_only(${name} ${D_EXPORTS})
  endif()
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
