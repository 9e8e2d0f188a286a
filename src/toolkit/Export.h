#pragma once
// Symbols of libmorvane-toolkit that the program and the plug-ins link against.
#if defined(_WIN32)
#  if defined(MORVANE_TOOLKIT_BUILD)
#    define TK_EXPORT __declspec(dllexport)
#  else
#    define TK_EXPORT __declspec(dllimport)
#  endif
#else
#  define TK_EXPORT __attribute__((visibility("default")))
#endif
