// The Ulmo_ callbacks called directly with fewer parameters than they need (FileMaker itself refuses such
// counts): each answers its usage text and nothing else happens; the AMQP functions leave the result alone.
#include "plugin_test_support.h"

#include "plugin/call_helpers.h"
#include "plugin/fm_objects.h"
#include "plugin/ulmo_functions.h"
#include "ulmo/service_login.h"

namespace {

using UlmoCallbacks = PluginTest;

// What one direct call left behind: the callback's return code, the native type name of the result
// and its text, copied out so that they outlive the FileMaker objects made for the call.
struct Called {
  FMErrorCode code;
  std::string type;
  std::string text;
};

// Turns each argument into a text parameter and calls the callback as FileMaker would, but with 0
// and a null pointer for its first two arguments. It therefore suits only paths that answer
// without using that pointer.
Called callDirectly(FMExternalFunction callback, const std::vector<std::string>& arguments,
                    const char* resultBefore = nullptr) {
  FmDataVect parameters;
  for (const std::string& argument : arguments) {
    FmData data;
    FmText text(argument);
    FmLocale locale;
    fmCall(FM_Data_SetAsText, data.get(), text.get(), locale.get(), kFMTypeText);
    parameters.push(data.get());
  }
  FmData result;
  // Filling the result beforehand lets a test tell a callback that left the result alone from one
  // that set it to empty text.
  if (resultBefore) setTextResult(resultBefore, result.get());
  Called called;
  called.code = callback(0, nullptr, parameters.get(), result.get());
  called.type = fmhost::nativeTypeName(fmCall(FM_Data_GetNativeType, result.get()));
  called.text = fmhost::dataText(result.get());
  return called;
}

TEST_F(UlmoCallbacks, TooFewParametersAnswerTheUsageText) {
  // count is how many "x" parameters the callback gets. It is not 0 throughout: Ulmo_Auth must
  // still refuse three, and Ulmo_DecryptBase64_2ParBlock one.
  struct Case {
    FMExternalFunction callback;
    size_t count;
    const char* text;
  } cases[] = {
      {Ulmo_SHA512_digestHex, 0, "Denne må kalles med minst 1 parameter !!\rUlmo_SHA512_digestHex( text )"},
      {Ulmo_Text2Hex, 0, "Denne må kalles med minst 1 parameter !!\rUlmo_Text2Hex( text )"},
      {Ulmo_Text2HexInv, 0, "Denne må kalles med minst 1 parameter !!\rUlmo_Text2HexInv( text )"},
      {Ulmo_Auth, 3, "Denne må kalles med parametere !!"},
      {Ulmo_AuthBase64Encrypted, 0,
       "Denne må kalles med minst 1 parameter !!\rUlmo_AuthBase64Encrypted( base64 {; key } )"},
      {Ulmo_DecryptBase64_2ParBlock, 1, "Denne må kalles med minst 2 parametere !!"},
      {Ulmo_EncryptParBlock2Base64, 0, "Denne må kalles med minst 2 parametere !!"},
      {Ulmo_GetPHPSampleEncryptDecryptCode, 0, "Denne må kalles med minst 2 parametere !!"},
      {Ulmo_SetDocumentEncryptionKey, 0, "Denne må kalles med minst 2 parametere !!"},
      {Ulmo_SaveDocument, 0,
       "Denne må kalles med 2-4 parametere !!\rUlmo_SaveDocument( LocalPathName ; RemotePath { ; UpdateNew  ; "
       "RemoteName  }"},
  };
  for (const Case& c : cases) {
    // Set again in each round, so that one callback that changes the slot does not make the later
    // cases fail too.
    setLastError(5, true);  // the usage answer leaves the slot alone
    const Called called = callDirectly(c.callback, std::vector<std::string>(c.count, "x"));
    EXPECT_EQ(called.code, 0) << c.text;
    EXPECT_EQ(called.text, c.text);
    EXPECT_EQ(lastErrorCode, 5) << c.text;
  }
  clearLastError();
}

// Ulmo_GetDocument asks for a log-in first, and only then counts its parameters.
TEST_F(UlmoCallbacks, GetDocumentWantsALogInFirst) {
  EXPECT_EQ(callDirectly(Ulmo_GetDocument, {"x"}).text,
            "ERROR: Du må kalle 'Ulmo_Auth' før du kaller Ulmo_GetDocument!! ");
  // Only the user changes between the two calls, and the parameters stay the same, so the
  // different answer comes from the log-in check. A user name alone is enough to pass it.
  serviceLogin.user = "someone";
  EXPECT_EQ(callDirectly(Ulmo_GetDocument, {"x"}).text,
            "This function has 4 parameters !!\rUlmo_GetDocument( FileName ; RemotePath {; LocalPath ; LocalName} )");
  // The log-in is shared state. The checks above are EXPECTs, so this reset is reached even when
  // one fails.
  serviceLogin = ServiceLogin();
}

TEST_F(UlmoCallbacks, MessageQueueFunctionsDoNothing) {
  for (FMExternalFunction callback : {Ulmo_AMQP_Initialize, Ulmo_AMQP_SendOrListen, Ulmo_AMQP_Close}) {
    const Called called = callDirectly(callback, {"broker", "q"}, "untouched");
    EXPECT_EQ(called.code, 0);
    EXPECT_EQ(called.text, "untouched");
  }
}

TEST_F(UlmoCallbacks, TextEqualityIgnoresLetterCase) {
  // The Norwegian letters show that case folding goes beyond ASCII. A common beginning is not
  // enough ("long" and "longer" differ), and empty text equals only empty text here.
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {{"Long", "long", true}, {"ÆØÅ", "æøå", true}, {"long", "longer", false}, {"", "", true},
               {"a", "", false}};
  for (const Case& c : cases) {
    FmText a(c.a), b(c.b);
    EXPECT_EQ(fmCall(FM_Text_Equals, a.get(), b.get()), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
