/*
 * Fills the language's word lists and constant tables at program start. The included header
 * declares these const objects extern; without it they would be private to this translation unit
 * and the linker would not find them. A predefined constant is listed twice: "md5" gets its token
 * kind from constantNames and its text "0" from optionCodes, while a few, such as last_error, have
 * no value here. Option codes repeat between families (base64enc, md5 and aes128cbc are all "0"),
 * so a code has meaning only for the built-in that receives it. Every blockKeywords entry also has
 * its joined form, such as "endif", in reservedWords.
 */
#include "core/vocabulary.h"

// Reserved words: token kind TOK_RESERVEDWORD.
const WordSet reservedWords = {
    "package", "function", "end", "return", "use", "macro", "endmacro", "for", "endfor", "in", "if", "endif",
    "elseif", "else", "then", "do", "while", "endwhile", "repeat", "until", "case", "endcase", "default", "break",
    "or", "xor", "and", "not", "throw", "print", "functionid", "print_debugg", "set_markdown_css_path",
    "set_markdown_html_root", "set_standard_date_format", "set_decimal_point", "set_locale", "try", "catch",
    "endtry", "tryagain", "xmlattributes", "clear", "sort_array",
};

// Built-in function names: TOK_STDFUNCTION. Many are written as statements; the statement compiler decides.
const WordSet builtinFunctionNames = {
    "sqrt", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "fact", "logln", "log10", "open", "close",
    "read", "readline", "write", "mod", "floor", "length", "bytes", "left", "right", "mid", "pos", "between",
    "substring", "substitute", "round", "abs", "eval", "format", "valuecount", "getvalue", "patterncount",
    "sizeof", "systemcommand", "jsonarray", "file_exists", "directory_exists", "delete_file", "create_directory",
    "list_files", "delete_directory", "temporary_directory", "desktop_directory", "documents_directory",
    "home_directory", "applicationsupport_directory", "file_size", "modified_date", "move_file", "copy_file",
    "select_file", "select_directory", "save_file_dialogue", "confirm", "alert", "request", "absolute_path",
    "lower", "upper", "proper", "from_utf", "to_utf", "trimboth", "trimleft", "trimright", "now", "usec", "char",
    "ascii", "explode", "implode", "markdown2html", "mdsnippet", "regex_match", "regex_search", "regex_extract",
    "regex_replace", "sql_query", "sql_getrow", "executesql", "sql_getrowcount", "sql_getcolumncount", "sql_close",
    "mysql_connect", "executemysql", "mysql_close", "mysql_query", "mysql_getrow", "mysql_getrowcount",
    "mysql_getcolumncount", "_", "_n", "zev_clear_translation", "zev_updatepot", "zev_load_translationpo",
    "http_get", "http_post", "http_basic_auth", "http_put", "http_delete", "http_patch", "url_encode",
    "url_decode", "create_httpform", "add_httpform_object", "list_httpform_objects", "get_httpform_object",
    "open_zip", "close_zip", "signwithcert", "signwithsecret", "extractcertchainbase64", "base64_encode",
    "base64_decode", "base32_encode", "base32_decode", "generate_otp_secret", "get_otp_code", "check_otp_code",
    "create_hash", "create_hmac", "sign_rsa", "pem_from_p12", "encrypt", "decrypt", "create_key", "create_iv",
    "verify_rsa", "list_keys", "find", "findelement", "xmlattributes", "has_xmlattributes", "node_exists",
    "remove_node", "node_isarray", "node_isobject", "send_email", "connect_imap", "set_imap_folder", "findinarray",
    "getjsonarray", "container_loadfile", "getcontainer", "container_getdata", "container_getfilename",
    "get_imagesize", "excel_open", "excel_create", "excel_setmetadata", "excel_close", "excel_add_worksheet",
    "excel_setcolumnwidth", "excel_setrowheights", "excel_setcell", "excel_setcolumns", "excel_setrows",
    "excel_setcellformula", "excel_getcellformula", "excel_addstyle", "excel_setstyleoptions",
    "excel_getstyleoptions", "excel_liststyles", "excel_getrowcount", "excel_getcolcount", "excel_getcell",
    "excel_getrows", "excel_getcolumns", "excel_countsheets", "excel_getsheetid", "excel_getsheetname",
    "excel_sheetaddress", "excel_mergecells", "excel_setconditionalformatting", "excel_saveasworkbook",
    "excel_getcellstyle", "excel_cleanunusedstyles", "excel_insertrows", "excel_insertcolumns", "excel_deleterows",
    "excel_deletecolumns", "excel_shiftright", "excel_shiftleft", "excel_setgridlines", "excel_addimage",
    "excel_placeimage", "excel_definetable", "excel_counttables", "excel_gettableinfo", "excel_settableoptions",
    "excel_sheetprotection", "excel_placechart", "min_", "max_",
};

// Type words: TOK_TYPEDEF.
const WordSet typeKeywords = {
    "int", "long", "double", "float", "string", "date", "time", "bool", "timestamp", "container", "array", "void",
    "json", "xml", "jsonref", "xmlref",
};

// Unit converters: TOK_CONVERTER. "leage" is spelt without a u.
const WordSet converterNames = {
    "in2cm", "cm2in", "chain2m", "fathom2m", "furlong2m", "leage2m", "lighty2m", "m2chain", "m2fathom",
    "m2furlong", "m2leage", "m2lighty", "angstrom2m", "m2angstrom", "au2m", "m2au", "fldr2ml", "floz2l",
    "ukfloz2l", "gal2l", "ukgal2l", "gill2l", "usdrypk2l", "pt2l", "ukpt2l", "usdrypt2l", "qt2l", "ukqt2l",
    "usdryqt2l", "ml2fldr", "l2floz", "l2ukfloz", "l2gal", "l2ukgal", "l2gill", "l2usdrypk", "l2pt", "l2ukpt",
    "l2usdrypt", "l2qt", "l2ukqt", "l2usdryqt", "c2f", "f2c", "c2k", "f2k", "k2c", "k2f", "amu2g", "carat2g",
    "cental2kg", "dram2g", "grain2g", "hundredwt2kg", "n2kg", "oz2g", "dwt2g", "lb2kg", "quarter2kg", "stone2kg",
    "troyoz2g", "g2amu", "g2carat", "kg2cental", "g2dram", "g2grain", "kg2hundredwt", "kg2n", "g2oz", "g2dwt",
    "kg2lb", "kg2quarter", "kg2stone", "g2troyoz",
};

// Predefined constants: TOK_CONSTANT; their values come from the tables below.
const WordSet constantNames = {
    "pi", "e", "iswindows", "ismac", "islinux", "isserver", "false", "true", "last_error", "base64enc", "hexenc",
    "binary", "md5", "sha1", "sha256", "sha384", "sha512", "aes128cbc", "aes192cbc", "aes256cbc",
    "http_status_code", "http_headers", "appversion", "pluginversion", "linetype_hair", "linetype_dotted",
    "linetype_dashdot", "linetype_dashdotdot", "linetype_dashed", "linetype_double", "linetype_medium",
    "linetype_mediumdashed", "linetype_mediumdashdot", "linetype_mediumdashdotdot", "linetype_slantdashdot",
    "linetype_thick", "linetype_thin",
};

// "end" followed by one of these is one token ("endif").
const std::set<std::string, std::less<>> blockKeywords = {
    "if", "for", "while", "case", "try", "macro",
};

// "array" followed by one of these is one type token ("arraystring").
const std::set<std::string, std::less<>> arrayElementTypeWords = {
    "string", "int", "long", "float", "bool", "date", "time", "timestamp", "json",
};

// Number constants, compiled as number literals (DOUBLE).
const WordMap<std::string> numberConstants = {{"pi", "3.141592654"}, {"e", "2.718281828459"}};

// Method numbers of the encoding, digest and cipher built-ins, compiled as INTEGER literals.
const WordMap<std::string> optionCodes = {
    {"base64enc", "0"}, {"hexenc", "1"}, {"binary", "2"},
    {"md5", "0"}, {"sha1", "1"}, {"sha256", "2"}, {"sha384", "3"}, {"sha512", "4"},
    {"aes128cbc", "0"}, {"aes192cbc", "1"}, {"aes256cbc", "2"},
};

// Line-type constants: the spreadsheet format's border style names, compiled as string literals.
const WordMap<std::string> borderStyleNames = {
    {"linetype_hair", "hair"}, {"linetype_dotted", "dotted"}, {"linetype_dashdot", "dashDot"},
    {"linetype_dashdotdot", "dashDotDot"}, {"linetype_dashed", "dashed"}, {"linetype_double", "double"},
    {"linetype_medium", "medium"}, {"linetype_mediumdashed", "mediumDashed"},
    {"linetype_mediumdashdot", "mediumDashDot"}, {"linetype_mediumdashdotdot", "mediumDashDotDot"},
    {"linetype_slantdashdot", "slantDashDot"}, {"linetype_thick", "thick"}, {"linetype_thin", "thin"},
};

// Platform tests: FILEINFO selectors answered by the machine.
const WordMap<int32_t> platformSelectors = {{"ismac", 300}, {"iswindows", 301}, {"islinux", 302}, {"isserver", 303}};

// Keyed by the opening bracket only: looking up "(" gives ")", while looking up ")" finds nothing,
// so a lookup also tells whether a token opens a bracket. The transparent comparison lets a
// string_view be looked up without building a string.
const std::map<std::string, std::string, std::less<>> bracketPairs = {{"(", ")"}, {"{", "}"}, {"[", "]"}};
