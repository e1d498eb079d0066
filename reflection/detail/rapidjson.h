#pragma once

// RapidJSON, included the one way the engine uses it.
//
// RapidJSON's internal stacks start out as null pointers and compute `top + size` before their
// first allocation; clang's undefined-behaviour sanitizer reports that pointer arithmetic on
// null, inside the library's own headers, on every parse. The check is switched off for the
// library's functions only, so the sanitizers still watch the engine's code.
//
// Never compare rapidjson::Value objects with == or !=: with g++ 12 in C++20 that comparison
// recurses forever. Test kinds and contents through IsX()/GetX() instead.

#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#if defined(__clang__)
#pragma clang attribute pop
#endif
