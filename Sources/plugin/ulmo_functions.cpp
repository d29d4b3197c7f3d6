/*
 * Connects FileMaker's calls to the codecs, parameter blocks, login and document transfer under
 * ulmo. A callback typically checks its parameter count, reads the parameters as UTF-8, calls one
 * function there and stores the answer as the result. Most work runs inside runCallbackFrame,
 * while the version, login and save functions use runWithoutSlot and leave the error slot alone.
 * Ulmo_GetDocument depends on state shared between calls: it refuses until serviceLogin holds a
 * user name.
 */
#include "plugin/ulmo_functions.h"

#include "common/plugin_version.h"
#include "plugin/builtin_functions.h"
#include "plugin/call_helpers.h"
#include "plugin/fm_objects.h"
#include "ulmo/document_transfer.h"
#include "ulmo/legacy_codecs.h"
#include "ulmo/parameter_blocks.h"
#include "ulmo/service_login.h"

#include <cstdio>

namespace {

uint32_t parameterCount(const FMDataVect* parameters) { return fmCall(FM_DataVect_Size, parameters); }

std::string parameter(const FMDataVect* parameters, uint32_t index) { return paramAsUtf8(parameters, index, ""); }

// The answer of setting a text result outside the frame: 0, or the code of the failure.
uint16_t setTextAnswer(const std::string& text, FMData* result) {
  // Running out of memory gives 7; any other failure gives -1, which is 65535 in the unsigned
  // 16-bit return type.
  try {
    setTextResult(text, result);
    return 0;
  } catch (const std::bad_alloc&) {
    return 7;
  } catch (...) {
    return static_cast<uint16_t>(-1);
  }
}

// The frame's handler without its slot steps, for the functions that leave the slot alone.
template <typename Work>
uint16_t runWithoutSlot(Work&& work) {
  // Turns exceptions into return codes so that none leaves the callback. An error code from
  // VUVavize_Exception is narrowed to 16 bits.
  try {
    work();
    return 0;
  } catch (const VUVavize_Exception& e) {
    return static_cast<uint16_t>(e.errorCode());
  } catch (const std::bad_alloc&) {
    return 7;
  } catch (...) {
    return static_cast<uint16_t>(-1);
  }
}

// A setting the call needs is missing: its text is the result, and the call fails (-1 through the frame).
template <typename Work>
void withSettingText(FMData* result, Work&& work) {
  try {
    work();
  } catch (const MissingSetting& missing) {
    // The text has to be set before the rethrow, because the enclosing frame then sees only the
    // exception and turns it into a code.
    setTextResult(missing.what(), result);
    throw;
  }
}

// Without a parameter the answer is string resource 3. Otherwise the first parameter selects the
// form, and an unknown word gives an empty string rather than an error.
std::string versionAnswer(const FMDataVect* parameters) {
  const std::string version = ZEV_VERSION_TEXT;
  if (parameterCount(parameters) == 0) return stringResourceUtf8(3);
  const FMText* format = fmCall(FM_Data_GetAsText, fmCall(FM_DataVect_At, parameters, 0u));
  auto is = [&](const char* candidate) {
    FmText text{std::string_view(candidate)};
    return fmCall(FM_Text_Equals, format, text.get());
  };
  if (is("")) return version;
  if (is("long")) return stringResourceUtf8(1) + " " + version;
  if (is("platform")) return "Linux";
  if (is("short")) return version;
  if (is("autoupdate")) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%02d%02d%02d%02d", ZEV_VERSION_MAJOR, ZEV_VERSION_MINOR,
                  ZEV_VERSION_PATCH, ZEV_VERSION_BUILD);
    return digits;
  }
  return std::string();
}

std::vector<char> bytesOf(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

}  // namespace

ZEV_ULMO_CALLBACK(Ulmo_Version) {
  return runWithoutSlot([&] { setTextResult(versionAnswer(parameters), result); });
}

// The count is checked before the frame is entered, so a usage text leaves the error slot
// untouched and is returned with code 0. The other callbacks that answer through setTextAnswer
// work the same way.
ZEV_ULMO_CALLBACK(Ulmo_SHA512_digestHex) {
  if (parameterCount(parameters) < 1)
    return setTextAnswer("Denne må kalles med minst 1 parameter !!\rUlmo_SHA512_digestHex( text )", result);
  return runCallbackFrame([&] {
    // The hex digits are copied into a byte vector because setBytesResult takes its data in that
    // form, unlike setTextResult.
    std::vector<char> digits = bytesOf(sha512_hex(parameter(parameters, 0)));
    setBytesResult(digits, result);
  });
}

ZEV_ULMO_CALLBACK(Ulmo_Text2Hex) {
  if (parameterCount(parameters) < 1)
    return setTextAnswer("Denne må kalles med minst 1 parameter !!\rUlmo_Text2Hex( text )", result);
  return runCallbackFrame([&] { setTextResult(text_to_hex(parameter(parameters, 0)), result); });
}

ZEV_ULMO_CALLBACK(Ulmo_Text2HexInv) {
  if (parameterCount(parameters) < 1)
    return setTextAnswer("Denne må kalles med minst 1 parameter !!\rUlmo_Text2HexInv( text )", result);
  return runCallbackFrame([&] { setTextResult(text_to_inverted_hex(parameter(parameters, 0)), result); });
}

// The message-queue functions of the old plug-in do nothing: no parameter read, the result left as it came.
ZEV_ULMO_CALLBACK(Ulmo_AMQP_Initialize) { return 0; }
ZEV_ULMO_CALLBACK(Ulmo_AMQP_SendOrListen) { return 0; }
ZEV_ULMO_CALLBACK(Ulmo_AMQP_Close) { return 0; }

// One parameter is enough to get past the check; the second is then taken as empty. A missing
// setting is shown as the result text and the call still fails, through withSettingText.
ZEV_ULMO_CALLBACK(Ulmo_EncryptParBlock2Base64) {
  const uint32_t count = parameterCount(parameters);
  if (count < 1) return setTextAnswer("Denne må kalles med minst 2 parametere !!", result);
  return runCallbackFrame([&] {
    withSettingText(result, [&] {
      const std::string description = count >= 3 ? parameter(parameters, 2) : std::string();
      // The description goes in by pointer, so that "not given" (null) stays distinct from "given
      // but empty". The string lives in the enclosing lambda and outlasts the call.
      setTextResult(writeParameterBlock(parameter(parameters, 0), count >= 2 ? parameter(parameters, 1) : "",
                                        count >= 3 ? &description : nullptr),
                    result);
    });
  });
}

ZEV_ULMO_CALLBACK(Ulmo_DecryptBase64_2ParBlock) {
  if (parameterCount(parameters) < 2) return setTextAnswer("Denne må kalles med minst 2 parametere !!", result);
  // Set inside the lambda and read after it, because the frame alone decides the code and the
  // invalid-block case has to override it.
  bool invalidBlock = false;
  const uint16_t code = runCallbackFrame([&] {
    const BlockBytes block = parameterBlockBytes(parameter(parameters, 0));
    if (!block.valid) {
      // Only a failed decoding records code 1 in the slot. A block that is invalid for another
      // reason gets the same result text without that code.
      if (block.decodeFailed) setLastError(1, true);
      invalidBlock = true;
      setTextResult(kInvalidBlockText, result);
      return;
    }
    // The key is derived only after the block has proved valid, so an invalid block costs no
    // derivation.
    const std::string key = derive_key_from_passphrase(parameter(parameters, 1)).key;
    std::vector<char> plain = bytesOf(aes_cbc_decrypt(key, block.ciphertext, block.iv));
    setBytesResult(plain, result);
  });
  // The invalid-block answer is a success; the decoder's code stays in the slot unreported.
  return invalidBlock ? 0 : code;
}

// Decrypts a parameter block and logs in with its content. The decrypted text is not returned; the
// result is what logInWithBlock answers.
ZEV_ULMO_CALLBACK(Ulmo_AuthBase64Encrypted) {
  const uint32_t count = parameterCount(parameters);
  if (count < 1)
    return setTextAnswer("Denne må kalles med minst 1 parameter !!\rUlmo_AuthBase64Encrypted( base64 {; key } )",
                         result);
  bool invalidBlock = false;
  const uint16_t code = runCallbackFrame([&] {
    const BlockBytes block = parameterBlockBytes(parameter(parameters, 0));
    if (!block.valid) {
      if (block.decodeFailed) setLastError(1, true);
      invalidBlock = true;
      setTextResult(kInvalidBlockText, result);
      return;
    }
    std::string key;
    withSettingText(result, [&] {
      // The default key is used only when the second parameter is absent. A second parameter that
      // is present but empty still goes through the derivation.
      key = count == 1 ? defaultParameterKey() : derive_key_from_passphrase(parameter(parameters, 1)).key;
    });
    const std::string plain = aes_cbc_decrypt(key, block.ciphertext, block.iv);
    setTextResult(logInWithBlock(plain), result);
  });
  return invalidBlock ? 0 : code;
}

// The second parameter may be left out and is then "HEX".
ZEV_ULMO_CALLBACK(Ulmo_GetPHPSampleEncryptDecryptCode) {
  const uint32_t count = parameterCount(parameters);
  if (count < 1) return setTextAnswer("Denne må kalles med minst 2 parametere !!", result);
  return runCallbackFrame([&] {
    setTextResult(phpSampleForOption(parameter(parameters, 0), count >= 2 ? parameter(parameters, 1) : "HEX"),
                  result);
  });
}

// The second parameter may be left out and is then "STD".
ZEV_ULMO_CALLBACK(Ulmo_SetDocumentEncryptionKey) {
  const uint32_t count = parameterCount(parameters);
  if (count < 1) return setTextAnswer("Denne må kalles med minst 2 parametere !!", result);
  return runCallbackFrame([&] {
    setTextResult(setDocumentEncryptionKey(parameter(parameters, 0), count >= 2 ? parameter(parameters, 1) : "STD"),
                  result);
  });
}

ZEV_ULMO_CALLBACK(Ulmo_Auth) {
  if (parameterCount(parameters) < 4) return setTextAnswer("Denne må kalles med parametere !!", result);
  return runWithoutSlot([&] {
    // Four parameters are required but three are used: the one at index 2 is not read, and the one
    // at index 3 becomes the last argument of testLogIn.
    setTextResult(testLogIn(parameter(parameters, 0), parameter(parameters, 1), parameter(parameters, 3)), result);
  });
}

ZEV_ULMO_CALLBACK(Ulmo_GetDocument) {
  return runCallbackFrame([&] {
    // The login is checked before the parameter count, so a caller without a login gets this
    // message even when parameters are missing too. Both messages are ordinary results, not
    // exceptions.
    if (serviceLogin.user.empty()) {
      setTextResult("ERROR: Du må kalle 'Ulmo_Auth' før du kaller Ulmo_GetDocument!! ", result);
      return;
    }
    const uint32_t count = parameterCount(parameters);
    if (count < 2) {
      setTextResult(
          "This function has 4 parameters !!\rUlmo_GetDocument( FileName ; RemotePath {; LocalPath ; LocalName} )",
          result);
      return;
    }
    GetDocumentCall call;
    call.fileName = parameter(parameters, 0);
    call.remotePath = parameter(parameters, 1);
    call.localPath = count >= 3 ? parameter(parameters, 2) : "";
    call.localName = count >= 4 ? parameter(parameters, 3) : "";
    // The folders are passed as functions, so each is looked up only if getDocument asks for it.
    // They capture environment by reference and must not be kept beyond this call.
    call.desktopFolder = [&] { return getDesktopPath(environment); };
    call.temporaryFolder = [&] { return getTemporaryPath(environment); };
    setTextResult(getDocument(call), result);
  });
}

ZEV_ULMO_CALLBACK(Ulmo_SaveDocument) {
  const uint32_t count = parameterCount(parameters);
  if (count < 1)
    return setTextAnswer(
        "Denne må kalles med 2-4 parametere !!\rUlmo_SaveDocument( LocalPathName ; RemotePath { ; UpdateNew  ; "
        "RemoteName  }",
        result);
  return runWithoutSlot([&] {
    SaveDocumentCall call;
    call.localPathName = parameter(parameters, 0);
    call.remotePath = parameter(parameters, 1);
    // Left-out optional parameters reach saveDocument as empty strings, so it cannot tell them
    // from parameters given as empty.
    call.updateNew = count >= 3 ? parameter(parameters, 2) : "";
    call.remoteName = count >= 4 ? parameter(parameters, 3) : "";
    setTextResult(saveDocument(call), result);
  });
}
