#pragma once
// The records of a compiled package. Each is written as one boost.serialization record of class version 0;
// the member names are the archive names and the field order is the byte order of the package format.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include "core/runtime_value.h"

constexpr int32_t packageSignature = 0xFC580C;
constexpr int16_t packageFormatWithLinks = 2;  // ver1: the link table follows the description
constexpr size_t packageNameFieldSize = 100;
constexpr size_t packageNameMaxBytes = 98;
constexpr size_t packageChecksumFieldSize = 65;

struct file_header {
    int32_t signature = 0;
    char package_name[packageNameFieldSize] = {};
    int32_t length_binary = 0;
    int16_t length_labels = 0;
    int32_t length_string_literals = 0;
    int32_t length_num_literals = 0;
    int16_t length_globals = 0;
    int32_t length_package_info = 0;
    int16_t ver1 = 0;
    int16_t ver2 = 0;
    int16_t ver3 = 0;
    int32_t build_no = 0;
    int64_t build_timestamp = 0;
    char binary_checksum[packageChecksumFieldSize] = {};

    template <class Archive>
    void serialize(Archive& ar, unsigned /*version*/) {
        ar& BOOST_SERIALIZATION_NVP(signature);
        ar& BOOST_SERIALIZATION_NVP(package_name);
        ar& BOOST_SERIALIZATION_NVP(length_binary);
        ar& BOOST_SERIALIZATION_NVP(length_labels);
        ar& BOOST_SERIALIZATION_NVP(length_string_literals);
        ar& BOOST_SERIALIZATION_NVP(length_num_literals);
        ar& BOOST_SERIALIZATION_NVP(length_globals);
        ar& BOOST_SERIALIZATION_NVP(length_package_info);
        ar& BOOST_SERIALIZATION_NVP(ver1);
        ar& BOOST_SERIALIZATION_NVP(ver2);
        ar& BOOST_SERIALIZATION_NVP(ver3);
        ar& BOOST_SERIALIZATION_NVP(build_no);
        ar& BOOST_SERIALIZATION_NVP(build_timestamp);
        ar& BOOST_SERIALIZATION_NVP(binary_checksum);
    }
};

// One function of a package; also the installed package's function table.
struct label {
    std::string name;    // lower case: the lookup key
    std::string nameCS;  // as written in the source
    int32_t entry_point = 0;  // word index of the function's ENTER
    int16_t par_count = 0;
    var_types return_type = NOT_DEFINED;
    std::vector<var_types> parameter_types;
    std::vector<std::string> parameter_names;    // lower case
    std::vector<std::string> parameter_namesCS;  // as written
    bool has_return_value = false;
    int16_t FunctionID = 0;  // FileMaker function id; 0 = not offered to FileMaker

    template <class Archive>
    void serialize(Archive& ar, unsigned /*version*/) {
        ar& BOOST_SERIALIZATION_NVP(name);
        ar& BOOST_SERIALIZATION_NVP(nameCS);
        ar& BOOST_SERIALIZATION_NVP(entry_point);
        ar& BOOST_SERIALIZATION_NVP(par_count);
        ar& BOOST_SERIALIZATION_NVP(return_type);
        ar& BOOST_SERIALIZATION_NVP(parameter_types);
        ar& BOOST_SERIALIZATION_NVP(parameter_names);
        ar& BOOST_SERIALIZATION_NVP(parameter_namesCS);
        ar& BOOST_SERIALIZATION_NVP(has_return_value);
        ar& BOOST_SERIALIZATION_NVP(FunctionID);
    }
};

// One global of a package.
struct variable {
    std::string name;
    var_types _type = NOT_DEFINED;
    int16_t index = 0;
    int16_t array_number = 0;
    var_types array_type = NOT_DEFINED;

    template <class Archive>
    void serialize(Archive& ar, unsigned /*version*/) {
        ar& BOOST_SERIALIZATION_NVP(name);
        ar& BOOST_SERIALIZATION_NVP(_type);
        ar& BOOST_SERIALIZATION_NVP(index);
        ar& BOOST_SERIALIZATION_NVP(array_number);
        ar& BOOST_SERIALIZATION_NVP(array_type);
    }
};

// One called function of another package. The linker fills in PackageIndex and labelIndex.
struct linktable {
    std::string FunctionName;  // lower case
    std::string inPackage;
    int32_t labelIndex = 0;
    int32_t PackageIndex = 0;
    int16_t par_count = 0;
    var_types return_type = NOT_DEFINED;
    std::vector<var_types> parameter_types;
    bool has_return_value = false;

    // Not stored: true once the linker has pointed the indexes at an installed function. An unresolved link
    // holds the compile-time indexes, which must never be followed (see findLinkTarget).
    bool resolved = false;

    template <class Archive>
    void serialize(Archive& ar, unsigned /*version*/) {
        ar& BOOST_SERIALIZATION_NVP(FunctionName);
        ar& BOOST_SERIALIZATION_NVP(inPackage);
        ar& BOOST_SERIALIZATION_NVP(labelIndex);
        ar& BOOST_SERIALIZATION_NVP(PackageIndex);
        ar& BOOST_SERIALIZATION_NVP(par_count);
        ar& BOOST_SERIALIZATION_NVP(return_type);
        ar& BOOST_SERIALIZATION_NVP(parameter_types);
        ar& BOOST_SERIALIZATION_NVP(has_return_value);
    }
};
