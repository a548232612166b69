#pragma once
// Symbols of libkvplatform.so that its users may call. Everything else stays hidden.
#define KVP_API __attribute__((visibility("default")))
