// The choice of trust anchors on its own: the environment, the system file, the embedded copy of the store.
#include <curl/curl.h>

#include <string>

#include "ca_bundle/ca_bundle.h"
#include "net_test_support.h"

extern const char embeddedCaBundle[];
extern const unsigned long embeddedCaBundle_size;

namespace {

TEST(CaBundle, EnvironmentThenSystemFileThenEmbeddedCopy) {
    const std::string present = nettest::scratch() + "present.crt";
    // One byte of content is enough: the rows using this path expect it to be chosen though it
    // holds no certificate.
    zevtest::writeFile(present, "x");
    const std::string saved = systemCaBundlePath;
    struct Case {
        const char* environment;
        std::string systemFile;
        CaBundleSource source;
        std::string path;
    };
    // The first row expects the environment's path back although the test never creates that file,
    // and ahead of a system file that exists. An empty variable counts as unset, so row two gives
    // the same choice as row three.
    const Case cases[] = {
        {"/some/ca.pem", present, CaBundleSource::environment, "/some/ca.pem"},
        {"", present, CaBundleSource::systemFile, present},
        {nullptr, present, CaBundleSource::systemFile, present},
        {nullptr, nettest::scratch() + "missing.crt", CaBundleSource::embedded, ""},
        {nullptr, nettest::scratch(), CaBundleSource::embedded, ""},  // a folder is no bundle
    };
    for (const Case& c : cases) {
        nettest::ScopedEnvironment environment("CURL_CA_BUNDLE", c.environment);
        systemCaBundlePath = c.systemFile;
        const CaBundleChoice choice = chooseCaBundle();
        EXPECT_EQ(choice.source, c.source) << c.systemFile;
        EXPECT_EQ(choice.path, c.path);
    }
    // The path is a global that other tests read; the checks above are EXPECT, not ASSERT, so a
    // failed row still reaches this line.
    systemCaBundlePath = saved;
}

TEST(CaBundle, TheEmbeddedCopyIsTheSystemStoreInPem) {
    const std::string embedded(embeddedCaBundle, embeddedCaBundle_size);
    EXPECT_EQ(embedded, zevtest::readFile("/etc/ssl/certs/ca-certificates.crt"));
    // Two empty texts would also compare equal, so size and marker are checked separately.
    EXPECT_GT(embedded.size(), 100000u);
    EXPECT_NE(embedded.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
}

}  // namespace
