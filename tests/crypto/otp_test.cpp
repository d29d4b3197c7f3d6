// One-time passwords against oathtool and RFC 4226's values.
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ZEV_Crypto/codecs.h"
#include "ZEV_Crypto/otp.h"
#include "core/global_tables.h"
#include "crypto_test_support.h"

namespace {

using cryptotest::shell;
using cryptotest::withoutFinalLineFeed;

// RFC 4226's key "12345678901234567890" in base32.
const std::string rfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string oathTotp(const std::string& secret, int64_t seconds) {
    return withoutFinalLineFeed(shell("oathtool --totp -b -N @" + std::to_string(seconds) + " " + secret));
}

// Runs the check while the clock stays within one 30-second step, so both sides see the same step.
template <typename Check>
void withinOneStep(Check check) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int64_t before = nowSeconds();
        check(before);
        if (nowSeconds() / 30 == before / 30) return;
    }
    ADD_FAILURE() << "the clock kept crossing a step";
}

TEST(OneTimePasswords, CounterCodesEqualOathtool) {
    EXPECT_EQ(totpCode(rfcSecret, 0, 1), "287082");
    EXPECT_EQ(totpCode(rfcSecret, 0, 2), "359152");
    for (int64_t counter : {1, 2, 3, 9, 1000, 56666666, 2147483647}) {
        EXPECT_EQ(totpCode(rfcSecret, 0, counter),
                  withoutFinalLineFeed(shell("oathtool --hotp -b -c " + std::to_string(counter) + " " + rfcSecret)))
            << counter;
    }
    EXPECT_EQ(totpCode(rfcSecret, 5, 4), totpCode(rfcSecret, 0, 9)) << "the offset adds to the counter";
}

TEST(OneTimePasswords, CurrentCodeAndOffsetsEqualOathtool) {
    const std::string secret = generateOtpSecret(20);
    withinOneStep([&](int64_t now) {
        EXPECT_EQ(totpCode(secret, 0, 0), oathTotp(secret, now));
        EXPECT_EQ(totpCode(secret, -1, 0), oathTotp(secret, now - 30));
        EXPECT_EQ(totpCode(secret, 1, 0), oathTotp(secret, now + 30));
    });
}

TEST(OneTimePasswords, WindowChecks) {
    const std::string secret = generateOtpSecret(20);
    withinOneStep([&](int64_t) {
        const std::string previous = totpCode(secret, -1, 0), current = totpCode(secret, 0, 0),
                          next = totpCode(secret, 1, 0), later = totpCode(secret, 2, 0);
        EXPECT_TRUE(checkOtpCode(secret, current, 0));
        for (const std::string& code : {previous, current, next}) EXPECT_TRUE(checkOtpCode(secret, code, 1));
        if (previous != current) {
            EXPECT_FALSE(checkOtpCode(secret, previous, 0));
        }
        if (later != current && later != previous && later != next) {
            EXPECT_FALSE(checkOtpCode(secret, later, 1));
        }
        EXPECT_FALSE(checkOtpCode(secret, current, -1));
        EXPECT_FALSE(checkOtpCode(secret, current + " ", 1));
    });
}

// RFC 6238's SHA-1 times, their codes made by oathtool, checked around each time's own step.
TEST(OneTimePasswords, RfcTimesAreAcceptedWithinTheirWindow) {
    const std::vector<std::pair<int64_t, std::string>> vectors = {
        {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
        {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"},
    };
    for (const auto& [seconds, expected] : vectors) {
        const std::string code = oathTotp(rfcSecret, seconds);
        ASSERT_EQ(code, expected) << seconds;
        const int64_t step = seconds / 30;
        for (int32_t window : {0, 1, 3}) {
            for (int64_t distance = -window - 1; distance <= window + 1; ++distance) {
                const bool inside = distance >= -window && distance <= window;
                // a neighbouring step may share the code by chance
                if (!inside && totpCode(rfcSecret, static_cast<int32_t>(distance), step) == code) continue;
                EXPECT_EQ(checkOtpCodeAtStep(rfcSecret, code, window, step + distance), inside)
                    << seconds << " window " << window << " distance " << distance;
            }
        }
    }
}

// A window costs one HMAC a step: up to 10,000 steps are searched (and the search ends at a match), more are
// refused, however the code would compare.
TEST(OneTimePasswords, WindowsAboveTenThousandStepsAreRefused) {
    const int64_t step = 1234567890 / 30;
    const std::string far = totpCode(rfcSecret, 0, step - 10000);
    EXPECT_TRUE(checkOtpCodeAtStep(rfcSecret, far, 10000, step));
    EXPECT_TRUE(checkOtpCodeAtStep(rfcSecret, "005924", 10000, step));
    for (int32_t window : {10001, 1000000, 2147483647}) {
        const auto started = std::chrono::steady_clock::now();
        try {
            checkOtpCodeAtStep(rfcSecret, "005924", window, step);
            ADD_FAILURE() << window << " was searched";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), "check_otp_code window " + std::to_string(window) + " is above the limit of 10000 steps");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500)) << window;
    }
    EXPECT_THROW(checkOtpCode(rfcSecret, totpCode(rfcSecret, 0, 0), 10001), std::invalid_argument);
}

TEST(OneTimePasswords, LeadingZerosCount) {
    // A secret whose current code is below 100000 (one in ten is).
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::string secret = generateOtpSecret(20);
        const std::string code = totpCode(secret, 0, 0);
        if (code[0] != '0') continue;
        EXPECT_EQ(code.size(), 6u);
        EXPECT_TRUE(checkOtpCode(secret, code, 1));
        EXPECT_FALSE(checkOtpCode(secret, code.substr(code.find_first_not_of('0')), 1));
        return;
    }
    ADD_FAILURE() << "no code below 100000 found";
}

TEST(OneTimePasswords, SecretsWithoutKeyBytes) {
    withinOneStep([&](int64_t) {
        // get_otp_code still answers the empty key's code; check_otp_code refuses it.
        for (const std::string& secret : {std::string(""), std::string("  "), std::string("-"), std::string("====")}) {
            EXPECT_EQ(totpCode(secret, 0, 0), totpCode("", 0, 0)) << secret;
            EXPECT_FALSE(checkOtpCode(secret, totpCode("", 0, 0), 2)) << secret;
        }
    });
}

// Authenticator apps and services show secrets in lower case, in groups split by blanks or "-", with or
// without padding: each spelling is the same key, and its codes are oathtool's for that secret (oathtool
// itself reads case and blanks as the machine does; "-" is taken out for it).
TEST(OneTimePasswords, SecretsAsPeopleWriteThemAreTheWholeKey) {
    const auto lower = [](std::string text) {
        for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return text;
    };
    const auto grouped = [](const std::string& text, const std::string& separator) {
        std::string out;
        for (size_t i = 0; i < text.size(); i += 4) out += (i > 0 ? separator : "") + text.substr(i, 4);
        return out;
    };
    for (const std::string& secret : {std::string("JBSWY3DPEHPK3PXP"), generateOtpSecret(20), generateOtpSecret(10)}) {
        const std::vector<std::pair<std::string, std::string>> spellings = {
            {secret, secret},
            {lower(secret), lower(secret)},
            {grouped(secret, " "), grouped(secret, " ")},
            {grouped(lower(secret), " "), grouped(lower(secret), " ")},
            {grouped(secret, "-"), secret},
            {" " + grouped(lower(secret), "-") + " ", secret},
            {secret + "========", secret},
        };
        for (int64_t counter : {1, 56666666}) {
            for (const auto& [spelling, forOathtool] : spellings) {
                const std::string expected = withoutFinalLineFeed(
                    shell("oathtool --hotp -b -c " + std::to_string(counter) + " " + cryptotest::quoted(forOathtool)));
                EXPECT_EQ(totpCode(spelling, 0, counter), expected) << spelling;
                EXPECT_EQ(totpCode(spelling, 0, counter), totpCode(secret, 0, counter)) << spelling;
            }
        }
        withinOneStep([&](int64_t) {
            for (const auto& [spelling, unused] : spellings)
                EXPECT_TRUE(checkOtpCode(spelling, totpCode(secret, 0, 0), 0)) << spelling;
        });
    }
    // The code of the two bytes before the first blank is no code of the whole key.
    withinOneStep([&](int64_t) {
        const std::string cut = totpCode("JBSW", 0, 0);
        if (cut != totpCode("JBSWY3DPEHPK3PXP", 0, 0)) {
            EXPECT_FALSE(checkOtpCode("JBSW Y3DP EHPK 3PXP", cut, 0));
        }
    });
}

// A character that is no base32 letter, blank, "-" or "=" is refused, named by its place, never with the
// secret itself; base32_decode keeps its stop at the first such character.
TEST(OneTimePasswords, OtherCharactersInASecretAreRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"JBSWY3DPEHPK3PX1", "character '1' at position 16"},
        {"JBSWY3DPEHPK3PX8", "character '8' at position 16"},
        {"0BSWY3DPEHPK3PXP", "character '0' at position 1"},
        {"JBSW_Y3DP", "character '_' at position 5"},
        {"JBSW\tY3DP", "byte 0x09 at position 5"},
        {"JBSWY3DP\n", "byte 0x0A at position 9"},
        {"JBSW\xC3\xA9", "byte 0xC3 at position 5"},
        {"JBSW.Y3DP", "character '.' at position 5"},
        // a count of letters that no base32 text has, blanks, "-" and "=" not counted
        {"JBSWY3DPEHPK3P", "its length (14 letters) is no base32 length"},
        {"ABC", "its length (3 letters) is no base32 length"},
        {"A", "its length (1 letter) is no base32 length"},
        {"jbsw y3dp e", "its length (9 letters) is no base32 length"},
        {"JBSW-Y3DP-EHPK-3PXP-JBSWY3======", "its length (22 letters) is no base32 length"},
    };
    for (const auto& [secret, what] : cases) {
        for (int which = 0; which < 2; ++which) {
            try {
                if (which == 0) totpCode(secret, 0, 1);
                else checkOtpCode(secret, "123456", 1);
                ADD_FAILURE() << secret << " was taken";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), "Invalid base32 secret: " + what) << secret;
            }
        }
        EXPECT_NE(shell("oathtool --hotp -b -c 1 " + cryptotest::quoted(secret) + " 2>&1 || echo refused", "", false)
                      .find("refused"),
                  std::string::npos)
            << secret;
    }
    // The lengths every encoder writes (0, 2, 4, 5 or 7 letters past a multiple of 8) are read as oathtool reads them.
    for (const std::string secret : {"AB", "ABCD", "ABCDE", "ABCDEFG", "JBSWY3DPEHPK3PX", "JBSWY3DPEHPK3PXP"})
        EXPECT_EQ(totpCode(secret, 0, 1), withoutFinalLineFeed(shell("oathtool --hotp -b -c 1 " + secret))) << secret;
    EXPECT_EQ(base32Decode("JBSW Y3DP"), "He");
    EXPECT_EQ(base32Decode("jbswy3dp"), "");
}

TEST(OneTimePasswords, GeneratedSecrets) {
    std::set<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        const std::string secret = generateOtpSecret(20);
        EXPECT_EQ(secret.size(), 32u);
        EXPECT_EQ(secret.find_first_not_of(base32Alphabet), std::string::npos);
        seen.insert(secret);
    }
    EXPECT_EQ(seen.size(), 5u);
    for (int length : {0, -3})
        EXPECT_THROW(
            try { generateOtpSecret(length); } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "length must be > 0");
                throw;
            },
            std::invalid_argument);
}

}  // namespace
