#pragma once
// The Excel built-ins on plain values: each takes what the script passed (handles, numbers, texts, values,
// JSON) with the checks and texts the dispatcher reports, and answers its result. The run loop's EXCEL_OP
// case (vm/excel_cases.inc) reads the stack and calls these.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/loaded_package.h"
#include "core/runtime_value.h"
#include "excel/workbook_model.h"

// The package whose function is running: its name and its archive table.
struct RunningPackage {
    std::string name;
    std::vector<ZipArchiveEntry>* archives = nullptr;
};

namespace excel {

int32_t create(const RunningPackage& package, const std::string& path, const std::string& sheetName);
void close(const RunningPackage& package, int32_t excelId);
// excel_saveasworkbook: the whole package into a new archive at the path (an old file there is replaced);
// the workbook stays open on its own file. A failed copy leaves the file at the path as it was.
void saveAs(const RunningPackage& package, int32_t excelId, const std::string& path);
void setMetadata(int32_t excelId, const nlohmann::json& options);
int32_t addWorksheet(int32_t excelId, const std::string& name);
// A text key (isName) is a sheet name, the last match winning; else the 1-based sheet number. -1 for none.
int32_t getSheetId(int32_t excelId, bool isName, const std::string& name, int32_t number);
int32_t countSheets(int32_t excelId);
std::string getSheetName(int32_t sheetId);
// By count: 3 sheet, row, column; 4 two corners; 5 sheet and two corners; else row, column.
std::string sheetAddress(const std::string& sheetName, int32_t row, int32_t column, int32_t row2, int32_t column2,
                         int32_t count);

void setCell(int32_t sheetId, int32_t row, int32_t column, const RuntimeValue& value, const std::string& style);
// Values along a row (setColumns) or down a column (setRows).
void setColumns(int32_t sheetId, int32_t row, int32_t column, const std::vector<RuntimeValue>& values, const std::string& style);
void setRows(int32_t sheetId, int32_t row, int32_t column, const std::vector<RuntimeValue>& values, const std::string& style);
void setCellFormula(int32_t sheetId, int32_t row, int32_t column, const std::string& formula, const std::string& style);
std::string getCell(int32_t sheetId, int32_t row, int32_t column);
// Texts of (first .. last, column) and of (row, first .. last).
std::vector<std::string> getRows(int32_t sheetId, int32_t column, int32_t firstRow, int32_t lastRow);
std::vector<std::string> getColumns(int32_t sheetId, int32_t row, int32_t firstColumn, int32_t lastColumn);
std::string getCellFormula(int32_t sheetId, int32_t row, int32_t column);
std::string getCellStyle(int32_t sheetId, int32_t row, int32_t column);
int32_t getRowCount(int32_t sheetId);
int32_t getColCount(int32_t sheetId);

// Widths: (handle, column, width) and (handle, widths of columns 1..n).
void setColumnWidth(const RuntimeValue& handle, const RuntimeValue& column, const RuntimeValue& width);
void setColumnWidths(const RuntimeValue& handle, const std::vector<RuntimeValue>& widths);
void setRowHeight(const RuntimeValue& handle, const RuntimeValue& row, const RuntimeValue& height);
void setRowHeightRange(const RuntimeValue& handle, const RuntimeValue& firstRow, const RuntimeValue& lastRow,
                       const RuntimeValue& height);
void setRowHeights(const RuntimeValue& handle, const RuntimeValue& firstRow, const std::vector<RuntimeValue>& heights);

void mergeCells(int32_t sheetId, int32_t row, int32_t column, int32_t rows, int32_t columns);
void setGridLines(int32_t sheetId, int32_t show);
void sheetProtection(int32_t sheetId, const std::string& newPassword, const std::string& oldPassword, int32_t spinCount);

void addStyle(int32_t excelId, const std::string& name, const std::string& baseName);
void addStyleWithOptions(int32_t excelId, const std::string& name, const nlohmann::json& options);
void setStyleOptions(int32_t excelId, const std::string& name, const nlohmann::json& options);
nlohmann::json getStyleOptions(int32_t excelId, const std::string& name);
std::vector<std::string> listStyles(int32_t excelId);
void cleanUnusedStyles(int32_t excelId);

}  // namespace excel
