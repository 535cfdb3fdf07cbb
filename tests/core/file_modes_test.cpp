// How permission bits read and are typed.
#include "core/file_modes.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(FileModes, ModeText)
{
    struct Case {
        std::optional<quint32> mode;
        bool dir;
        bool link;
        const char* text;
    };
    // Special bits share the execute column: lower case when execute is set too, capital when it
    // is not. So 01777 ends in t, while 01644, whose last digit 4 lacks execute, ends in T. The
    // link flag beats the directory flag, and an unknown mode prints dashes after the type letter,
    // just as mode 0 does.
    for (const Case& c : {Case{0755, true, false, "drwxr-xr-x"}, Case{04754, false, false, "-rwsr-xr--"},
                          Case{01777, true, false, "drwxrwxrwt"}, Case{01644, false, false, "-rw-r--r-T"},
                          Case{02745, false, false, "-rwxr-Sr-x"}, Case{06711, false, false, "-rws--s--x"},
                          Case{04644, false, false, "-rwSr--r--"}, Case{0777, false, true, "lrwxrwxrwx"},
                          Case{std::nullopt, false, false, "----------"}, Case{std::nullopt, true, true, "l---------"},
                          Case{0, false, false, "----------"}}) {
        EXPECT_EQ(FileModes::modeText(c.mode, c.dir, c.link), QString::fromUtf8(c.text)) << c.text;
    }
}

TEST(FileModes, OctalTextAndItsParsing)
{
    struct Out {
        quint32 mode;
        const char* text;
    };
    // 010644 has a bit above 07777, which is dropped to leave 644. Short values are padded to
    // three digits, as 07 to 007.
    for (const Out& c : {Out{0644, "644"}, Out{07, "007"}, Out{0, "000"}, Out{01000, "1000"}, Out{04755, "4755"},
                         Out{010644, "644"}, Out{07777, "7777"}}) {
        EXPECT_EQ(FileModes::octalText(c.mode), QString::fromUtf8(c.text)) << c.text;
    }
    struct In {
        const char* text;
        std::optional<quint32> mode;
    };
    // Outer blanks are trimmed, then three or four octal digits must remain, so 64 and 00000 are
    // refused.
    for (const In& c : {In{"755", 0755}, In{"0755", 0755}, In{" 644 \t", 0644}, In{"7777", 07777}, In{"000", 0},
                        In{"64", std::nullopt}, In{"75a", std::nullopt}, In{"789", std::nullopt},
                        In{"0o755", std::nullopt}, In{"00000", std::nullopt}, In{"", std::nullopt},
                        In{"7 55", std::nullopt}}) {
        EXPECT_EQ(FileModes::parseOctalMode(QString::fromUtf8(c.text)), c.mode) << c.text;
    }
}

} // namespace
} // namespace qm
