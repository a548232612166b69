#pragma once
// Row marks of the lists that serve every build: KV_IN_<builds>(rows) keeps the rows in those
// builds only (13 KV0013API, 00 KV0000API, 08 KV0008API). The build's Model.h comes first.
#if !defined(KV_BUILD)
#error "the build's Model.h must be included first"
#endif

#define KV_ROWS_KEEP(...) __VA_ARGS__
#define KV_ROWS_DROP(...)

#if KV_BUILD == 13
#define KV_IN_13 KV_ROWS_KEEP
#define KV_IN_13_00 KV_ROWS_KEEP
#define KV_IN_13_08 KV_ROWS_KEEP
#define KV_IN_08 KV_ROWS_DROP
#elif KV_BUILD == 0
#define KV_IN_13 KV_ROWS_DROP
#define KV_IN_13_00 KV_ROWS_KEEP
#define KV_IN_13_08 KV_ROWS_DROP
#define KV_IN_08 KV_ROWS_DROP
#elif KV_BUILD == 8
#define KV_IN_13 KV_ROWS_DROP
#define KV_IN_13_00 KV_ROWS_DROP
#define KV_IN_13_08 KV_ROWS_KEEP
#define KV_IN_08 KV_ROWS_KEEP
#else
#error "unknown build"
#endif
