#include "ui/kit/fonts.h"

#include <QDir>
#include <QHash>
#include <QFontDatabase>
#include <QResource>

#include <sys/mman.h>
#include <unistd.h>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void initThemeResources()
{
    Q_INIT_RESOURCE(fonts);
}

namespace qm {

const QList<QmFont>& uiFonts()
{
    static const QList<QmFont> fonts = {
        {QStringLiteral("Geist"), false, false, true},
        {QStringLiteral("Inter"), false, false, true},
        {QStringLiteral("IBM Plex Sans"), false, false, true},
        {QStringLiteral("Source Sans 3"), false, false, true},
    };
    return fonts;
}

const QList<QmFont>& monoFonts()
{
    static const QList<QmFont> fonts = {
        {QStringLiteral("JetBrains Mono"), true, true, true},
        {QStringLiteral("Fira Code"), true, true, true},
        {QStringLiteral("Source Code Pro"), true, false, true},
        {QStringLiteral("IBM Plex Mono"), true, false, true},
        {QStringLiteral("Hack"), true, false, true},
    };
    return fonts;
}

const QList<QmFont>& systemMonoFonts()
{
    static const QList<QmFont> fonts = {
        {QStringLiteral("Menlo"), true, false, false},
        {QStringLiteral("SF Mono"), true, false, false},
        {QStringLiteral("Consolas"), true, false, false},
        {QStringLiteral("Cascadia Mono"), true, false, false},
        {QStringLiteral("DejaVu Sans Mono"), true, false, false},
    };
    return fonts;
}

const QStringList& cjkFallbackFamilies()
{
    static const QStringList families = {
        QStringLiteral("PingFang SC"),       QStringLiteral("Hiragino Sans GB"),
        QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
        QStringLiteral("Noto Sans CJK SC"),  QStringLiteral("Noto Sans SC"),
        QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei"),
    };
    return families;
}

QList<QmFont> terminalFontChoices(bool touch)
{
    QList<QmFont> out = monoFonts();
    if (!touch) {
        out.append(systemMonoFonts());
    }
    return out;
}

QString resolveUiFamily(const QString& family)
{
    for (const QmFont& f : uiFonts()) {
        if (f.family == family) {
            return family;
        }
    }
    return uiFonts().front().family;
}

bool monoFontHasLigatures(const QString& family)
{
    for (const QmFont& f : monoFonts()) {
        if (f.family == family) {
            return f.ligatures;
        }
    }
    return false;
}

void registerThemeResources()
{
    static const bool done = [] {
        initThemeResources();
        return true;
    }();
    (void)done;
}

namespace {

// Lets the pages of the program's own file that hold `size` bytes at `data` go from this process:
// they come back from the page cache, unchanged, when read again.
void releaseMappedPages(const void* data, qint64 size)
{
    const auto page = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr first = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(page - 1);
    if (end > first) {
        madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    }
}

// Over the program's own bytes where the resource is stored as it is: the font database keeps no
// copy, and glyphs are read from there when they are drawn. A copy (as a file read gives) would
// hold every font in memory from the start. The font configuration's scan reads every glyph of the
// file once, though: those pages are let go after it, or the shipped fonts would keep 4 MB
// resident that the screens shown never draw.
int addShippedFont(const QString& path)
{
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
        const int id = QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size())));
        releaseMappedPages(resource.data(), resource.size());
        return id;
    }
    return QFontDatabase::addApplicationFont(path);
}

// The shipped files by folder, one folder a family ("JetBrains Mono" in "jetbrains_mono"), with
// the families each folder gave once registered.
struct ShippedFonts {
    QStringList folders;
    QHash<QString, QStringList> registered;
};

ShippedFonts& shippedFonts()
{
    static ShippedFonts fonts = [] {
        registerThemeResources();
        ShippedFonts out;
        out.folders = QDir(QStringLiteral(":/qm/fonts")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        return out;
    }();
    return fonts;
}

QString folderOfFamily(const QString& family)
{
    return family.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

const QStringList& registerFolder(const QString& folder)
{
    ShippedFonts& fonts = shippedFonts();
    const auto found = fonts.registered.constFind(folder);
    if (found != fonts.registered.constEnd()) {
        return *found;
    }
    QStringList families;
    const QDir dir(QStringLiteral(":/qm/fonts/") + folder);
    for (const QString& file : dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name)) {
        const int id = addShippedFont(dir.filePath(file));
        if (id < 0) {
            qWarning("Could not register font %s", qPrintable(dir.filePath(file)));
            continue;
        }
        for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
            if (!families.contains(family)) {
                families.append(family);
            }
        }
    }
    return *fonts.registered.insert(folder, families);
}

} // namespace

void registerShippedFamilies(const QStringList& families)
{
    for (const QString& family : families) {
        const QString folder = folderOfFamily(family);
        if (shippedFonts().folders.contains(folder)) {
            registerFolder(folder);
        }
    }
}

QStringList registerShippedFonts()
{
    QStringList out;
    for (const QString& folder : shippedFonts().folders) {
        for (const QString& family : registerFolder(folder)) {
            if (!out.contains(family)) {
                out.append(family);
            }
        }
    }
    return out;
}

} // namespace qm
