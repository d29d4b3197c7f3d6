#pragma once
// Fetching documents from the document service into local files and storing local files in it, with the
// log-in state's values; encrypted with the document key (IV in front, name ending "_encrypted") when one
// is set. Paths are UTF-8 with "/" separators, taken whole.
#include <functional>
#include <string>

// Ulmo_SetDocumentEncryptionKey: "OK", an error text, or "" for an unknown option (the key unchanged).
std::string setDocumentEncryptionKey(const std::string& keyText, const std::string& option);

struct GetDocumentCall {
    std::string fileName;
    std::string remotePath;
    std::string localPath;
    std::string localName;
    // FileMaker's desktop and temporary folders, asked only when needed.
    std::function<std::string()> desktopFolder;
    std::function<std::string()> temporaryFolder;
};
// Ulmo_GetDocument from its third step: the report text. Failures that arise as exceptions (a key that is
// not hex, a "File" that is not base64, bad padding, "Encrypted file is empty") write nothing.
std::string getDocument(const GetDocumentCall& call);

struct SaveDocumentCall {
    std::string localPathName;
    std::string remotePath;
    std::string updateNew;  // absent: empty
    std::string remoteName;
};
// Ulmo_SaveDocument from its second step: the report text.
std::string saveDocument(const SaveDocumentCall& call);
