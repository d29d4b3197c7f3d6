/*
 * Connects the machine to FileMaker: calculations, container streams, SQL and dialogs go out
 * through fmCall or the dialog functions, and the answers come back as standard strings,
 * HostContainer objects or rows. FmHostContainer wraps one binary-data object, and FileMakerHost
 * implements the HostServices interface on top of it. The machine reaches the single host object
 * through the hostServices pointer, which must be installed before a package function needs the
 * host.
 */
#include "plugin/host_services_fm.h"

#include <stdexcept>

#include "net/file_sql.h"
#include "plugin/call_helpers.h"
#include "plugin/dialog_services.h"

std::string evaluateExpression(const FMExprEnv* environment, const std::string& calculation) {
    // The expression and result objects belong to this call; the answer is turned into a
    // std::string before they are released.
    FmText expression;
    fmCall(FM_Text_Assign, expression.get(), calculation.c_str(), kFMEncodingUTF8);
    FmData value;
    fmCall(FM_ExprEnv_Evaluate, environment, expression.get(), value.get());  // its answer code is not examined
    return fmTextToUtf8(fmCall(FM_Data_GetAsText, value.get()));
}

std::unique_ptr<HostContainer> FmHostContainer::clone() const {
    return std::make_unique<FmHostContainer>(binary.get());
}

bool FmHostContainer::fileName(std::string& name) const {
    FmText text;
    // A non-zero answer means no name could be read, and the caller's string is then left as it
    // was.
    if (fmCall(FM_BinaryData_GetFNAMData, binary.get(), text.get()) != 0) return false;
    name = fmTextToUtf8(text.get());
    return true;
}

void FmHostContainer::addFileName(const std::string& name) {
    FmText text;
    fmCall(FM_Text_Assign, text.get(), name.c_str(), kFMEncodingUTF8);
    fmCall(FM_BinaryData_AddFNAMData, binary.get(), text.get());
}

bool FmHostContainer::streamData(const std::string& type, std::string& bytes) const {
    const FmQuadChar code(type);
    const int32_t index = fmCall(FM_BinaryData_GetIndex, binary.get(), code.get());
    // A negative index means the container has no stream of this type; bytes is not touched in
    // that case.
    if (index < 0) return false;
    const uint32_t size = fmCall(FM_BinaryData_GetSize, binary.get(), index);
    // The buffer gets its full size first because FileMaker writes straight into it. If the read
    // then fails, bytes already holds zero bytes of that length, so its content counts only when
    // the result is true. An empty stream skips the read and succeeds with empty bytes.
    bytes.assign(size, '\0');
    if (size > 0 && fmCall(FM_BinaryData_GetData, binary.get(), index, 0u, size, bytes.data()) != 0) return false;
    return true;
}

void FmHostContainer::addStream(const std::string& type, const std::string& bytes) {
    const FmQuadChar code(type);
    // The size is passed on as 32 bits, so it is checked before the cast: 4294967301 bytes would
    // otherwise be announced as 5.
    if (bytes.size() > UINT32_MAX) throw std::length_error("Container stream too large");
    if (fmCall(FM_BinaryData_Add, binary.get(), code.get(), static_cast<uint32_t>(bytes.size()), bytes.data()) != 0)
        throw std::runtime_error("Stream '" + type + "' already exists in the container");
}

bool FmHostContainer::imageSize(int16_t& width, int16_t& height) const {
    // The two sizes mean something only when this returns true, that is, when FileMaker answers 0.
    return fmCall(FM_BinaryData_GetSIZEData, binary.get(), width, height) == 0;
}

void FmHostContainer::addImageSize(int16_t width, int16_t height) {
    fmCall(FM_BinaryData_AddSIZEData, binary.get(), width, height);
}

namespace {

// Holds no state of its own. The interface passes the environment as const void*, which keeps
// FileMaker types out of its signatures; each method that uses it casts it back, so callers must
// hand in the FMExprEnv of the current call.
class FileMakerHost : public HostServices {
public:
    std::string evaluate(const void* environment, const std::string& calculation) override {
        return evaluateExpression(static_cast<const FMExprEnv*>(environment), calculation);
    }

    HostAnswer evaluateData(const void* environment, const std::string& calculation) override {
        FmText expression;
        fmCall(FM_Text_Assign, expression.get(), calculation.c_str(), kFMEncodingUTF8);
        FmData value;
        fmCall(FM_ExprEnv_Evaluate, static_cast<const FMExprEnv*>(environment), expression.get(), value.get());
        HostAnswer answer;
        // Unlike evaluate, this keeps the kind of the answer. Only containers and texts carry
        // their value along: a calculation that yields the number 7 comes back as isOther with no
        // text filled in.
        switch (fmCall(FM_Data_GetNativeType, value.get())) {
        case kFMTypeBinary:
            answer.kind = HostAnswer::isContainer;
            answer.binary = std::make_unique<FmHostContainer>(fmCall(FM_Data_GetBinaryData, value.get()));
            break;
        case kFMTypeText:
            answer.kind = HostAnswer::isText;
            answer.text = fmTextToUtf8(fmCall(FM_Data_GetAsText, value.get()));
            break;
        default:
            answer.kind = HostAnswer::isOther;
            break;
        }
        return answer;
    }

    std::unique_ptr<HostContainer> newContainer() override { return std::make_unique<FmHostContainer>(); }

    // The rows are read out as texts at once, each cell's text straight into where the rows go, and every
    // FileMaker object of the call is released before it returns, so kept queries hold no FileMaker object
    // between calls.
    int executeFileSql(const void* environment, const std::string& statement, const std::string& fileName,
                       FileSqlRows& rows) override {
        FmText sql;
        sql.assignUtf8(statement);
        FmText file;
        file.assignUtf8(fileName);
        // Stays empty: the statement is run without bound arguments, so its values must already be
        // written into the SQL text.
        FmDataVect parameters;
        FmRowVect result;
        const int code = fmCall(FM_ExprEnv_ExecuteFileSQL, static_cast<const FMExprEnv*>(environment), sql.get(),
                                file.get(), parameters.get(), result.get());
        // The rows are read whatever the code says, and the code is returned unchanged, so it is
        // for the caller to tell a failure from an empty result.
        const uint32_t rowCount = result.size();
        for (uint32_t r = 0; r < rowCount; ++r) {
            const FMDataVect* row = result.at(r);
            const uint32_t columns = fmCall(FM_DataVect_Size, row);
            // The row is opened before its cells, so each startCell belongs to it, and a row
            // without columns still counts as a row. The column count is asked for each row
            // separately.
            rows.startRow();
            for (uint32_t c = 0; c < columns; ++c)
                fmTextAppendUtf8(fmCall(FM_Data_GetAsText, fmCall(FM_DataVect_At, row, c)), rows.startCell());
        }
        return code;
    }

    int messageBox(const std::u16string& caption, const std::u16string& text, const std::u16string& first,
                   const std::u16string& second, const std::u16string& third) override {
        return showMessageBox(caption, text, first, second, third);
    }
    std::string inputRequest(const std::u16string& prompt, const std::u16string& defaultText,
                             const std::u16string& okText, const std::u16string& cancelText) override {
        return showInputRequest(prompt, defaultText, okText, cancelText);
    }
    std::u16string chooseFolder(const std::u16string& title, const std::u16string& startFolder) override {
        // The leading :: is needed: without it the name would find this method, which would call
        // itself without end.
        return ::chooseFolder(title, startFolder);
    }
    std::u16string openFileDialog(const std::u16string& title, const std::u16string& startFolder) override {
        return showOpenFileDialog(title, startFolder);
    }
    std::u16string saveFileDialog(const std::u16string& title, const std::u16string& fileName,
                                  const std::u16string& startFolder) override {
        return showSaveFileDialog(title, fileName, startFolder);
    }
};

// The one host object, with static lifetime. hostServices only points at it and must not delete
// it.
FileMakerHost fileMakerHost;

}  // namespace

void installFileMakerHost() { hostServices = &fileMakerHost; }

void removeFileMakerHost() {
    // Clears the pointer only while it still points at this host, so a different host set since
    // stays in place and a second call does nothing. shutdownCleanup calls this after the runtime
    // tables are cleared and the call slots released.
    if (hostServices == &fileMakerHost) hostServices = nullptr;
}
