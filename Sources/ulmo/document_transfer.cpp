/*
 * Moves documents between a SOAP service and local files and answers with report texts whose parts
 * are separated by carriage returns. Fetching sends the request, parses the reply, decrypts the
 * bytes if they are marked as encrypted and then writes the file; storing reads the file, encrypts
 * it when a key is set and sends it. Both directions read the shared serviceLogin, whose document
 * key setDocumentEncryptionKey fills, so that call has to come before the transfers it should
 * affect. Exceptions from the key, cipher and random steps are not caught here.
 */
#include "ulmo/document_transfer.h"
#include "common/files/file_layer.h"

#include "ulmo/legacy_codecs.h"
#include "ulmo/parameter_blocks.h"
#include "ulmo/service_login.h"
#include "ulmo/soap_messages.h"

#include <openssl/rand.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

constexpr const char* kEncryptedMarker = "_encrypted";

// The name without its last "_encrypted" and all after it; unchanged when it holds none.
std::string withoutEncryptedMarker(const std::string& name) {
    // The last marker counts, and what follows it goes too: "a.pdf_encrypted" gives "a.pdf",
    // "a_encrypted.pdf" gives "a".
    const size_t at = name.rfind(kEncryptedMarker);
    return at == std::string::npos ? name : name.substr(0, at);
}

// Only the file-name part of a path is cut, never a folder whose name holds the marker.
std::string pathWithoutEncryptedMarker(const std::string& path) {
    // "/x_encrypted/a.pdf_encrypted" becomes "/x_encrypted/a.pdf"; without a slash the whole path
    // is the name.
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameStart) + withoutEncryptedMarker(path.substr(nameStart));
}

// Replaced whole through the file layer: a document that fails to arrive leaves the old file as it was.
bool writeWholeFile(const std::string& path, const std::string& content, bool& opened) {
    files::ReplacingFile out;
    // The file layer's calls give a true value on failure, hence the negations. The commit runs
    // only after a successful write.
    opened = !out.begin(path);
    if (!opened) return false;
    return !out.write(content) && !out.commit();
}

}  // namespace

std::string setDocumentEncryptionKey(const std::string& keyText, const std::string& option) {
    if (keyText.empty()) return "ERROR: Key cannot be blank";
    const std::string wanted = upperCasedAscii(option);
    if (wanted == "STD") {
        // The 32 key bytes become 64 hex digits, the length both transfers test for. A failed
        // derivation throws before the assignment, so the former key stays.
        serviceLogin.documentKey = hexEncode(derive_key_from_passphrase(keyText).key);
        return "OK";
    }
    if (wanted == "HEX") return "ERROR: HEX Keys has to be 64 characters";
    return std::string();
}

std::string getDocument(const GetDocumentCall& call) {
    const ServiceLogin& login = serviceLogin;
    std::string remoteName = call.fileName, remoteFolder = call.remotePath;
    // Without a file name the remote path supplies both parts: "in/b/a.pdf" splits into "a.pdf"
    // and "in/b/", the folder keeping its slash.
    if (call.fileName.empty()) {
        const size_t slash = call.remotePath.rfind('/');
        if (slash == std::string::npos) {
            remoteName = call.remotePath;
            remoteFolder.clear();
        } else {
            remoteName = call.remotePath.substr(slash + 1);
            remoteFolder = call.remotePath.substr(0, slash + 1);
        }
    }

    // The third credential is the request key here, whereas saveDocument puts its "NEW" or
    // "UPDATE" there.
    const SoapCredentials credentials{login.user, login.password, login.requestKey, login.otpSecret};
    HttpResponse response = sendSoapRequest(
        login.endpointUrl, "GetDocument",
        [&] { return buildGetDocumentRequest(credentials, remoteName, remoteFolder); }, login.basicAuthUser,
        login.basicAuthPassword);
    if (response.code != 200) return "ERR:" + std::to_string(response.code) + ", " + response.text;

    // A document may be hundreds of megabytes: each step hands its bytes on and lets them go.
    GetDocumentReply reply = parseGetDocumentResponse(std::move(response.text));
    const std::string summary = reply.status + "\r" + reply.message;

    // fileMakerFolder is filled only for the desktop and temporary folders; with a folder of the
    // caller's own it stays empty, and so does its line in the decrypted report.
    std::string folder = call.localPath, fileMakerFolder;
    if (folder.empty()) {
        folder = call.desktopFolder();
        fileMakerFolder = "filelinux:" + folder;
    }
    if (folder == "[TEMP]") {
        folder = call.temporaryFolder();
        fileMakerFolder = "filelinux:" + folder;
    }
    // Folder and name are joined as they are, so the folder must bring its final slash: "/tmp/"
    // and "a.pdf" give "/tmp/a.pdf".
    const std::string shownPath = folder + (call.localName.empty() ? remoteName : call.localName);
    std::string filePath = shownPath;

    bool decrypted = false;
    std::string content;
    // The name in the reply decides, not the requested one. Without a 64-digit key or without the
    // marker the bytes are stored as they came.
    if (login.documentKey.size() == 64 && reply.fileName.find(kEncryptedMarker) != std::string::npos) {
        // The first 16 bytes are the IV. A file of exactly 16 bytes passes, decrypts to nothing
        // and ends at the "No content in file" report.
        if (reply.file.size() < 16) throw std::runtime_error("Encrypted file is empty");
        // A view spares copies of a large document, but it points into reply.file, which must
        // therefore stay alive until decryption is done.
        const std::string_view kept = reply.file;
        content = aes_cbc_decrypt(hexDecode(login.documentKey), kept.substr(16), kept.substr(0, 16));
        // Swapping with an empty string gives the buffer back, which clear() need not do.
        std::string().swap(reply.file);
        filePath = pathWithoutEncryptedMarker(filePath);
        decrypted = true;
    } else {
        content = std::move(reply.file);
    }
    // Returning before the write leaves an existing local file untouched.
    if (content.empty()) return summary + "\r" + shownPath + "\rNo content in file";

    bool opened = false;
    if (!writeWholeFile(filePath, content, opened)) {
        if (!opened)
            return reply.status + "ERROR LOCAL:\r" + reply.message + "/ERROR: Problems opening the file" + "\r" + filePath;
        return "ERROR: Problems writing the file: " + filePath;
    }
    if (decrypted) return summary + "\r" + shownPath + "\r" + fileMakerFolder + "\rDecrypted file";
    return summary + "\r" + shownPath;
}

std::string saveDocument(const SaveDocumentCall& call) {
    const ServiceLogin& login = serviceLogin;
    const std::string updateNew = lowerCasedAscii(call.updateNew);
    // An empty value or "new" in any letter case gives NEW; every other text gives UPDATE.
    const std::string mode = updateNew.empty() || updateNew == "new" ? "NEW" : "UPDATE";
    const std::string& filePath = call.localPathName;
    std::string remoteName = call.remoteName;
    if (remoteName.empty()) {
        const size_t slash = filePath.rfind('/');
        remoteName = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    }

    // A regular file only: a FIFO or a device at the name is refused at once, never waited on.
    files::Descriptor in;
    if (files::openForReading(filePath, in)) return "ERROR: The document could not be opened: Filename: " + filePath;
    std::string content;
    if (files::readAll(in.get(), content)) return "ERROR: Problems reading this file";

    bool encrypted = false;
    if (login.documentKey.size() == 64) {
        // A fresh IV for each save makes equal documents encrypt differently. It travels
        // unencrypted in front, where getDocument cuts it off: 100 bytes are padded to 112 and
        // sent as 128.
        std::string iv(16, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16) != 1)
            throw std::runtime_error("No random bytes for the document's IV");
        content = iv + aes_cbc_encrypt(hexDecode(login.documentKey), content, iv);
        remoteName += kEncryptedMarker;
        encrypted = true;
    } else if (!login.documentKey.empty()) {
        // A key of another length stops the save before anything is sent, so the document does not
        // go out unencrypted although a key is set.
        return "ERROR: Wrong size of Doc encryption key";
    }

    const SoapCredentials credentials{login.user, login.password, mode, login.otpSecret};
    HttpResponse response = sendSoapRequest(
        login.endpointUrl, "SaveDocument",
        [&] { return buildSaveDocumentRequest(credentials, remoteName, call.remotePath, content); },
        login.basicAuthUser, login.basicAuthPassword);
    if (response.code != 200)
        return "SOAP ERROR\rError code:" + std::to_string(response.code) + "\r" + response.text;
    const SaveDocumentReply reply = parseSaveDocumentResponse(std::move(response.text));
    // The marker is cut from the name the service returned, so the caller sees the document's name
    // without it.
    if (encrypted)
        return reply.status + "\r" + reply.message + "\r" + withoutEncryptedMarker(reply.fileName) + "\rEncrypted file";
    return reply.status + "\r" + reply.message + "\r" + reply.fileName + "\rFile NOT encrypted";
}
