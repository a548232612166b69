# One fuzz target per dataset unpacker. Also included from the fuzz build, which has no tests.
set(_kpl_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(name device_info storage_info object_info prop_desc_int prop_desc_str)
  kv_add_fuzzer(kpl_fuzz_${name} SOURCES ${_kpl_fuzz_dir}/fuzz_${name}.cpp LIBS kpldatasets
                CORPUS ${_kpl_fuzz_dir}/corpus/${name} SECONDS 15)
endforeach()
