/*
 * Holds the URIs that the part writers print, so that each is spelled in one place. They are
 * identifiers that readers compare character by character, not addresses to fetch: a changed
 * letter or slash makes an element or part unrecognised. The first group names XML vocabularies,
 * the second fills the Type of relationship entries.
 */
#pragma once
// Namespace and relationship-type URIs of the workbook parts, as their standards spell them.

inline constexpr const char* kContentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
// Root namespace of the rels parts. It is easily confused with kRelationshipsNamespace, which
// qualifies the r:id attributes inside other parts.
inline constexpr const char* kPackageRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kCorePropertiesNamespace =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr const char* kExtendedPropertiesNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr const char* kVariantTypesNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
// Default namespace of the worksheet part, so its elements need no prefix.
inline constexpr const char* kSpreadsheetMlNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Bound to the r prefix; a drawing or tablePart element uses it to point at an entry of the
// sheet's relationships part.
inline constexpr const char* kRelationshipsNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Supplies mc:Ignorable, which lets a reader skip the extension prefixes it does not know.
inline constexpr const char* kMarkupCompatibilityNamespace = "http://schemas.openxmlformats.org/markup-compatibility/2006";
// The Dublin Core vocabularies, from which package core properties borrow elements such as the
// title and creator.
inline constexpr const char* kDcNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* kDcTermsNamespace = "http://purl.org/dc/terms/";
inline constexpr const char* kDcmiTypeNamespace = "http://purl.org/dc/dcmitype/";
inline constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kX14acNamespace = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac";
inline constexpr const char* kX15Namespace = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";
inline constexpr const char* kX15acNamespace = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac";
inline constexpr const char* kX16r2Namespace = "http://schemas.microsoft.com/office/spreadsheetml/2015/02/main";
// The worksheet root declares this one with xr2, xr3 and x14ac, and lists all four as ignorable.
inline constexpr const char* kXrNamespace = "http://schemas.microsoft.com/office/spreadsheetml/2014/revision";
inline constexpr const char* kXr2Namespace = "http://schemas.microsoft.com/office/spreadsheetml/2015/revision2";
inline constexpr const char* kXr3Namespace = "http://schemas.microsoft.com/office/spreadsheetml/2016/revision3";
inline constexpr const char* kXr6Namespace = "http://schemas.microsoft.com/office/spreadsheetml/2016/revision6";
inline constexpr const char* kXr10Namespace = "http://schemas.microsoft.com/office/spreadsheetml/2016/revision10";
inline constexpr const char* kXcalcfNamespace = "http://schemas.microsoft.com/office/spreadsheetml/2018/calcfeatures";

// From here on the values are relationship types, which tell a reader what role the target part
// plays.
inline constexpr const char* kOfficeDocumentRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr const char* kExtendedPropertiesRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
// Sits under the package path, unlike the extended properties type above, which sits under
// officeDocument.
inline constexpr const char* kCorePropertiesRelationship =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr const char* kWorksheetRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr const char* kStylesRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr const char* kSharedStringsRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr const char* kThemeRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
inline constexpr const char* kDrawingRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
inline constexpr const char* kTableRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/table";
