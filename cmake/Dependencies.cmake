# Every library the tree uses, found once; the targets below link what they need.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS serialization locale regex filesystem system date_time thread)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(EXPAT REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
# Markdown: md4c parses (our own writer gives the HTML); md4c's HTML renderer is the tests' and benchmarks' peer.
pkg_check_modules(MD4C REQUIRED IMPORTED_TARGET md4c)
pkg_check_modules(MD4C_HTML REQUIRED IMPORTED_TARGET md4c-html)
# stb_image's information call for picture sizes; Debian ships the implementations as libstb.
find_library(STB_LIBRARY stb REQUIRED)
