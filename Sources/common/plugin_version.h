#pragma once
// The plug-in's version, defined once: the string table's version texts, Ulmo_Version's answers and its
// "autoupdate" digits all come from here.
#define ZEV_VERSION_MAJOR 1
#define ZEV_VERSION_MINOR 7
#define ZEV_VERSION_PATCH 8
#define ZEV_VERSION_BUILD 4

#define ZEV_VERSION_STRINGIZE_(x) #x
#define ZEV_VERSION_STRINGIZE(x) ZEV_VERSION_STRINGIZE_(x)
// "1.7.8.4"
#define ZEV_VERSION_TEXT                                                                        \
  ZEV_VERSION_STRINGIZE(ZEV_VERSION_MAJOR) "." ZEV_VERSION_STRINGIZE(ZEV_VERSION_MINOR) "." \
      ZEV_VERSION_STRINGIZE(ZEV_VERSION_PATCH) "." ZEV_VERSION_STRINGIZE(ZEV_VERSION_BUILD)
