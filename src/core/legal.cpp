/*
 * Keeps one process-wide list of licence entries in memory, in the order they were added. Readers
 * get a copy of the list, so an entry added later does not appear in a list already taken. Nothing
 * here takes a lock, so adding and reading must not overlap between threads.
 */
#include "core/legal.h"

#include <utility>

namespace qm {

namespace {

QList<LicenseEntry>& registry()
{
    // Built on first use, so an entry can be added even while the globals of other source files
    // are still being initialised.
    static QList<LicenseEntry> entries;
    return entries;
}

} // namespace

void LicenseRegistry::add(LicenseEntry entry)
{
    registry().push_back(std::move(entry));
}

QList<LicenseEntry> LicenseRegistry::entries()
{
    return registry();
}

void registerBrandMarkLicenses()
{
    static bool registered = false;
    // The exchange sets the flag and gives back its former value: false on the first call, which
    // goes on, and true on later ones, which return before adding the same entries again.
    if (std::exchange(registered, true)) {
        return;
    }
    // The inner braces make a list of one package string; the names inside it are not split.
    LicenseRegistry::add({
        {QStringLiteral("Brand marks: GitHub, Claude, OpenAI, Google Gemini")},
        QStringLiteral("CC0 1.0 Universal (CC0 1.0) Public Domain Dedication.\n"
                       "The icons of this set are dedicated to the public domain: "
                       "https://creativecommons.org/publicdomain/zero/1.0/"),
    });
    LicenseRegistry::add({
        {QStringLiteral("Brand marks: Z.ai, Codex, Claude Code")},
        QStringLiteral("MIT License\n"
                       "\n"
                       "Copyright (c) the authors of the icon set\n"
                       "\n"
                       "Permission is hereby granted, free of charge, to any person obtaining a copy of this software "
                       "and associated documentation files (the \"Software\"), to deal in the Software without "
                       "restriction, including without limitation the rights to use, copy, modify, merge, publish, "
                       "distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the "
                       "Software is furnished to do so, subject to the following conditions:\n"
                       "\n"
                       "The above copyright notice and this permission notice shall be included in all copies or "
                       "substantial portions of the Software.\n"
                       "\n"
                       "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
                       "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR "
                       "PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR "
                       "ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, "
                       "ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE "
                       "SOFTWARE."),
    });
}

} // namespace qm
