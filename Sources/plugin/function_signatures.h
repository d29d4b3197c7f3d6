#pragma once
// The written forms of an installed package function: how to call it from FileMaker, its declaration in the
// language, and the two short forms of the preferences tree. Functions are addressed by package index and
// function index into loadedPackages.
#include <cstdint>
#include <string>

#include "core/runtime_value.h"

// "int", "long", "string" ... ("" beyond JSON).
std::string vmTypeName(int32_t type);
// "num", "text", "date" ... ("" for JSON and beyond).
std::string fmTypeName(int32_t type);

// "FM: ZUZO_add(num_a; num_b)\n", or "FM: ZEV_run(\"add\"; num_a; num_b)\n" for a function without id.
std::string fmCallPrototype(int32_t packageIndex, int32_t functionIndex);
// "ZEV: int res = add(int_a, int_b)\n"
std::string declarationPrototype(int32_t packageIndex, int32_t functionIndex);
// "add(int_a, int_b) ->int"
std::string languageSignature(int32_t packageIndex, int32_t functionIndex);
// "ZUZO_add(num_a; num_b) // ->int\n"
std::string fmSignature(int32_t packageIndex, int32_t functionIndex);
