#pragma once
// Switches off, around a few marked statements, a warning that GCC gives wrongly there. Other compilers see
// nothing.
//
// GCC 12's -Wrestrict is a false positive on some std::string assignments and concatenations after inlining
// (GCC bugs 105329 and 105651): ZEV_RESTRICT_FALSE_POSITIVE_BEGIN and _END go around each such statement.
#if defined(__GNUC__) && !defined(__clang__)
#define ZEV_RESTRICT_FALSE_POSITIVE_BEGIN \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define ZEV_RESTRICT_FALSE_POSITIVE_END _Pragma("GCC diagnostic pop")
#else
#define ZEV_RESTRICT_FALSE_POSITIVE_BEGIN
#define ZEV_RESTRICT_FALSE_POSITIVE_END
#endif
