#pragma once
// The records of pictures and of the anchors that place pictures and charts on a sheet. Plain records: the
// row and column operations move an anchor by its row and column fields alone.
#include <cstdint>
#include <memory>
#include <string>

namespace tinyxml2 {
class XMLDocument;
}

// One picture of a workbook; its position in Workbook::images is the low half of its ImageID.
struct WorkbookImage {
    std::string path;         // file to copy in; for a picture the package holds, the target read ("../media/...")
    bool inPackage = false;   // read from a drawing's relationships: the save copies only pictures without it
    int32_t width = 0;        // pixels; 0 when no size was found
    int32_t height = 0;
    bool temporary = false;   // a file of the private folder of container pictures, removed when the workbook goes
};

enum AnchorKind : int32_t { ANCHOR_PICTURE = 0, ANCHOR_CHART = 1, ANCHOR_CUSTOM_XML = 2, ANCHOR_OTHER = 3 };

// One anchor of a sheet's drawing: placed since the workbook was made or opened, or read from its drawing.
struct DrawingAnchor {
    int32_t kind = ANCHOR_PICTURE;
    int32_t index = -1;                // picture: position in images; chart: position in charts; else -1
    std::string relationshipId;        // in the drawing's relationships part
    std::string target;                // relative to the drawing part
    std::string relationshipType;      // as read; empty for placed anchors
    std::string targetMode;            // as read ("External" for a hyperlink); empty for parts
    bool relationshipOnly = false;     // a relationship of the drawing that no anchor element names
    int32_t row = 0;                   // placed: 1-based top row; read: the from row as read (0-based)
    int32_t column = 0;                // placed: 1-based left column; read: the from column as read
    double width = 0.0;                // placed: anchor units (0 = derive); read: columns spanned
    double height = 0.0;               // placed: anchor units (0 = derive); read: rows spanned
    double offsetX = 0.0;              // anchor units
    double offsetY = 0.0;
    // A read anchor's element, copied into a document of its own (its root element); written back as read.
    std::shared_ptr<const tinyxml2::XMLDocument> kept;
    double scaleX = 1.0;
    double scaleY = 1.0;
};
