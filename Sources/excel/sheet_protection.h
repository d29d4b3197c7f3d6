#pragma once
// Sheet protection as Excel keeps it: a salted, iterated SHA-512 hash of the password in the sheet's
// sheetProtection element; the engine refuses changes to a protected sheet.
#include <cstdint>
#include <string>

#include "excel/workbook_model.h"

class XmlPartWriter;

// base64 of SHA-512 over salt + UTF-16LE password, then spinCount rounds over hash + little-endian counter.
std::string protectionHash(const std::string& password, const std::string& salt, int32_t spinCount);
// Protects, re-protects (old password checked) or, with an empty new password, unprotects.
void setSheetProtection(Worksheet& sheet, const std::string& newPassword, const std::string& oldPassword, int32_t spinCount);
void checkSheetNotProtected(const Worksheet& sheet);
void writeSheetProtection(XmlPartWriter& out, const Worksheet& sheet);
