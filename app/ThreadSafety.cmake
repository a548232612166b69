# The locks are annotated and what they guard says so: the sanitized clang build refuses a
# guarded field used without its lock. Included by every folder of the application.
if(KV_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wthread-safety -Werror=thread-safety)
endif()
