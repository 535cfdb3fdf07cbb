#include "editor/language_detection.h"

#include <gtest/gtest.h>

#include <optional>

namespace qm {
namespace {

struct Case {
    const char* name;
    std::optional<const char*> head;
    const char* id;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name << (c.head ? " with head" : "");
}

class DetectLanguage : public ::testing::TestWithParam<Case> {};

TEST_P(DetectLanguage, GivesTheExpectedId)
{
    const Case& c = GetParam();
    const std::optional<QString> head = c.head ? std::optional<QString>(QString::fromUtf8(*c.head)) : std::nullopt;
    EXPECT_EQ(LanguageDetection::detect(QString::fromUtf8(c.name), head).id, QString::fromUtf8(c.id));
}

INSTANTIATE_TEST_SUITE_P(
    NamesPatternsAndExtensions, DetectLanguage,
    ::testing::Values(
        // Exact names, in any letter case, with only "/" as separator.
        Case{"/srv/app/Dockerfile", std::nullopt, "dockerfile"}, Case{"CMakeLists.txt", std::nullopt, "cmake"},
        Case{"Makefile", std::nullopt, "makefile"}, Case{".bashrc", std::nullopt, "bash"},
        Case{"README", std::nullopt, "markdown"}, Case{"go.sum", std::nullopt, "plaintext"},
        Case{"C:\\src\\main.py", std::nullopt, "python"},
        // Exact names beat the patterns and the extension; patterns beat the extension.
        Case{"cargo.lock", std::nullopt, "ini"}, Case{"package-lock.json", std::nullopt, "json"},
        Case{"other.lock", std::nullopt, "json"}, Case{"nginx.conf", std::nullopt, "nginx"},
        Case{"site.conf", std::nullopt, "ini"}, Case{"Dockerfile.dev", std::nullopt, "dockerfile"},
        Case{"dockerfile.prod", std::nullopt, "dockerfile"}, Case{"api.dockerfile", std::nullopt, "dockerfile"},
        Case{"Makefile.am", std::nullopt, "makefile"}, Case{".env.staging", std::nullopt, "properties"},
        Case{".env", std::nullopt, "properties"}, Case{"view.blade.php", std::nullopt, "php"},
        // Extensions: the text after the last dot, a leading dot included.
        Case{"main.RS", std::nullopt, "rust"}, Case{"App.tsx", std::nullopt, "typescript"},
        Case{"page.svelte", std::nullopt, "xml"}, Case{".vim", std::nullopt, "vim"},
        Case{"archive.tar.gz", std::nullopt, "plaintext"}, Case{"notes.", std::nullopt, "plaintext"},
        Case{"noextension", std::nullopt, "plaintext"}, Case{"", std::nullopt, "plaintext"},
        // An empty head is no head.
        Case{"main.go", "", "go"}));

INSTANTIATE_TEST_SUITE_P(
    HeadRules, DetectLanguage,
    ::testing::Values(
        Case{"deploy", "#!/usr/bin/env bash\necho hi", "bash"},
        Case{"tool", "#!/usr/bin/python3.11\n", "python"},
        Case{"tool", "#!/usr/local/bin/python3.12", "python"},
        Case{"tool", "  #!/bin/sh -e", "bash"},
        Case{"tool", "#!/usr/bin/env -S node --no-warnings", "javascript"},
        Case{"tool", "#!/usr/bin/env Rscript", "r"},
        // The interpreter name is looked up as written.
        Case{"tool", "#!/usr/bin/env rscript", "plaintext"},
        // env alone or with options only names no program; the name decides then.
        Case{"tool.rb", "#!/usr/bin/env", "ruby"}, Case{"tool.rb", "#!/usr/bin/env -i", "ruby"},
        Case{"tool.txt", "#!/usr/bin/unknown", "plaintext"},
        // The head wins over the extension.
        Case{"script.txt", "first\nsecond\n# vim: set ft=python :", "python"},
        Case{"script.txt", "a\r\nb\r\n/* vi: syntax=make */", "makefile"},
        Case{"notes.txt", "-*- mode: Ruby -*-", "ruby"}, Case{"notes.txt", "# -*- yaml -*-", "yaml"},
        // Only the first five lines count; an unknown mode falls through to the next form.
        Case{"script.txt", "1\n2\n3\n4\n5\n# vim: ft=python", "plaintext"},
        Case{"conf.txt", "# vim: ft=nosuchmode -*- lua -*-", "lua"},
        // Vim modelines are case-sensitive.
        Case{"script.txt", "# VIM: ft=python", "plaintext"},
        // Markup: only the first line.
        Case{"index", "<!DOCTYPE HTML>\n<html>", "xml"}, Case{"page", "<?xml version=\"1.0\"?>", "xml"},
        Case{"index", "<?php echo 1;", "php"}, Case{"index", "\n<?php echo 1;", "plaintext"},
        Case{"index", "   <html lang=\"en\">", "xml"}));

TEST(LanguageDetection, DisplayNames)
{
    EXPECT_EQ(LanguageDetection::of(QStringLiteral("ini")).name, QStringLiteral("INI / TOML"));
    EXPECT_EQ(LanguageDetection::of(QStringLiteral("plaintext")).name, QStringLiteral("Texte"));
    EXPECT_EQ(LanguageDetection::of(QStringLiteral("django")).name, QStringLiteral("Django"));
    // Ids without an entry are shown as themselves.
    EXPECT_EQ(LanguageDetection::of(QStringLiteral("erb")).name, QStringLiteral("erb"));
    EXPECT_EQ(LanguageDetection::of(QStringLiteral("brainfuck")).name, QStringLiteral("brainfuck"));
    EXPECT_TRUE(LanguageDetection::detect(QStringLiteral("a.log")).isPlainText());
    EXPECT_FALSE(LanguageDetection::detect(QStringLiteral("a.py")).isPlainText());
}

} // namespace
} // namespace qm
